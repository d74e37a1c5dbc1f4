#pragma once

#include <memory>

class QTimer;

namespace velmaro {

// Gives memory that the allocator keeps after it was freed back to the
// system, once things have been quiet for a second. Every channel change
// frees a stream's buffers and decoder on other threads; glibc keeps what
// they freed in its per-thread arenas, so the resident size would otherwise
// climb by hundreds of megabytes over an evening of zapping.
class MemoryTrim {
 public:
  MemoryTrim();
  ~MemoryTrim();
  MemoryTrim(const MemoryTrim&) = delete;
  MemoryTrim& operator=(const MemoryTrim&) = delete;

  void soon();

 private:
  std::unique_ptr<QTimer> timer_;
};

}  // namespace velmaro
