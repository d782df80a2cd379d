#pragma once

namespace orvenna::text::testing {

// Makes the n-th (1-based) low-level create or write of staged files from now on fail with
// errno err; 0 switches the seam off. Tests use it to simulate a full disk.
void FailNthFileOperation(int n, int err);

}  // namespace orvenna::text::testing
