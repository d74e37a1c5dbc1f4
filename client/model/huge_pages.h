#pragma once

#include <cstddef>

namespace velmaro {

// Asks for transparent huge pages on a large buffer, and maps its first
// populate bytes at once. Here every first touch of a fresh 4 KiB page costs
// about 10 us, while mapping huge pages in one call costs a small fraction
// of that per megabyte; a buffer that is about to be filled should say how
// much of it will be.
void adviseHugePages(void* data, size_t size, size_t populate = 0);

}  // namespace velmaro
