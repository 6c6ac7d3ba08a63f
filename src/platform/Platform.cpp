// The parts of the platform layer every system shares: which platform is in use.
#include "platform/Platform.h"

#include <atomic>

namespace rv::platform {

namespace {

std::atomic<Platform*> g_replacement{nullptr};  // null: the system's own

}  // namespace

Platform& Platform::Default() {
  Platform* replacement = g_replacement.load(std::memory_order_acquire);
  return replacement ? *replacement : System();
}

ScopedPlatform::ScopedPlatform(Platform& replacement)
    : m_previous(g_replacement.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedPlatform::~ScopedPlatform() { g_replacement.store(m_previous, std::memory_order_release); }

}  // namespace rv::platform
