#include "model/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace velmaro {

void adviseHugePages(void* data, size_t size, size_t populate) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  constexpr uintptr_t kPage = 4096;
  if (size < kHuge) return;
  // Also the huge pages that the buffer only partly covers: a large block from
  // malloc starts a few bytes into a 2 MiB-aligned mapping, and leaving its
  // first huge page out would cost 512 small page faults. The advice is only
  // a hint, so covering a neighbour's memory as well does no harm.
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = start & ~(kHuge - 1);
  const uintptr_t end = (start + size + kHuge - 1) & ~(kHuge - 1);
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  if (populate == 0) return;
  // Prefaulting leaves the contents as they are; it fails harmlessly on
  // kernels before 5.14.
  const uintptr_t pageBegin = start & ~(kPage - 1);
  const uintptr_t pageEnd = (start + std::min(populate, size) + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
}

}  // namespace velmaro
