// Large pages where the system offers them.
#include "orvenna/text/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace orvenna::text {
namespace {

// Whether memory asked for large pages gets them without the asking thread compacting memory
// first: the kernel's setting shows the mode in force in brackets.
bool HugePagesWithoutWaiting() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::ifstream defrag("/sys/kernel/mm/transparent_hugepage/defrag");
  std::string modes, defragModes;
  if (!std::getline(enabled, modes) || !std::getline(defrag, defragModes)) return false;
  if (modes.find("[never]") != std::string::npos) return false;
  return defragModes.find("[defer]") != std::string::npos ||
         defragModes.find("[never]") != std::string::npos;
}

}  // namespace

void AskForHugePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  static const bool offered = HugePagesWithoutWaiting();
  if (!offered || size < 2 * kHuge) return;
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (at + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace orvenna::text
