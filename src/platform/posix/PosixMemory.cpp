/*
 * Page-granular anonymous memory and the machine's RAM size, from mmap, munmap, madvise and
 * sysconf. ReleasePages must be given the same byte count AllocatePages was.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Memory.h"

namespace rv::platform {

void* AllocatePages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void ReleasePages(void* pages, std::size_t bytes) {
  if (pages) ::munmap(pages, bytes);
}

void AdviseLargePages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(start, bytes, MADV_HUGEPAGE);  // failure changes nothing
#else
  (void)start;
  (void)bytes;
#endif
}

std::size_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGE_SIZE);
  // When either value is unknown the result is 0, meaning no size.
  if (pages <= 0 || pageBytes <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageBytes);
}

}  // namespace rv::platform
