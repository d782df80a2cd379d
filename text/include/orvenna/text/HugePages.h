// Large pages for large blocks of memory, where the system gives them without a wait.
#pragma once

#include <cstddef>

namespace orvenna::text {

// Asks for large pages for the whole large pages inside [data, data + size). Only where the
// system hands them out as it has them: where it would first stop the program to make them
// (compacting memory), faulting in small pages costs less. Does nothing on other systems.
void AskForHugePages(void* data, size_t size);

}  // namespace orvenna::text
