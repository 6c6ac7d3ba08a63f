// Memory straight from the operating system, for allocators that want whole
// zeroed pages rather than the heap's blocks. No OS header leaks into this file;
// posix/PosixMemory.cpp implements it for POSIX systems.
#pragma once

#include <cstddef>

namespace rv::platform {

// `bytes` of zeroed memory that no heap keeps after ReleasePages; nullptr when
// the system has none.
void* AllocatePages(std::size_t bytes);
// Gives back what AllocatePages returned; `bytes` as asked for then.
void ReleasePages(void* pages, std::size_t bytes);
// Asks for large pages for `bytes` from `start` (aligned to 2 MB). A hint:
// nothing changes when the system does not take it.
void AdviseLargePages(void* start, std::size_t bytes);
// Bytes of physical memory the machine has; 0 when the system does not say.
std::size_t PhysicalMemoryBytes();

}  // namespace rv::platform
