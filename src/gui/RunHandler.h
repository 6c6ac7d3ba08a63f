// Event handlers run through RunHandler: an exception that escapes a handler
// is shown by the default error display (ShowException) and goes no further,
// so none ever crosses Qt's event loop.
#pragma once

#include <exception>
#include <utility>

#include "base/SupportMsg.h"

namespace rv {

template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("Errore imprevisto");
  }
}

}  // namespace rv
