// Whole zeroed pages straight from the system's virtual memory.
#include "platform/Memory.h"
#include "platform/win32/Win32Support.h"

namespace rv::platform {

void* AllocatePages(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleasePages(void* pages, std::size_t bytes) {
  (void)bytes;  // MEM_RELEASE frees the whole reservation
  if (pages) ::VirtualFree(pages, 0, MEM_RELEASE);
}

void AdviseLargePages(void* start, std::size_t bytes) {
  // Large pages need a privilege ordinary users lack and cannot be asked for
  // after the allocation: the hint is not taken.
  (void)start;
  (void)bytes;
}

std::size_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::size_t>(status.ullTotalPhys);
}

}  // namespace rv::platform
