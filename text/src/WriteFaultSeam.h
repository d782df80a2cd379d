// The tests' seam that makes a chosen file operation fail.
#pragma once

namespace orvenna::text::testing {

// Makes the n-th (1-based) low-level create or write of staged files from now on fail with
// errno err; 0 switches the seam off. Tests use it to simulate a full disk.
void FailNthFileOperation(int n, int err);

// Makes every change of a staged file's permissions fail with errno err, as on a file system
// that keeps none; 0 switches it off.
void FailPermissionChanges(int err);

}  // namespace orvenna::text::testing
