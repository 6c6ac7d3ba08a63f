// Why a file or folder of a run failed, kept as a kind rather than as words:
// the window, the JSON and the tests read the kind, and CauseText() words it
// once, in Italian.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace rv {

struct Cause {
  // What the run found out itself, beyond the system's error.
  enum class Found : std::uint8_t {
    kNone,          // nothing: the system's cause says it, if it said
    kStillInUse,    // another program still held the file after the waits
    kChanged,       // the source changed while it was copied
    kDiffers,       // the copy read back is not what was read from the source
    kDataRootLink,  // a link in the data root, not followed
    kOutsideLink,   // a link leading out of the old installation, not followed
  };

  // A kind converts to its cause: where a cause is known, the kind is all
  // that is written.
  Cause() = default;
  Cause(platform::ErrorCause aSystem, Found aFound = Found::kNone)
      : system(aSystem), found(aFound) {}
  Cause(Found aFound) : found(aFound) {}

  platform::ErrorCause system = platform::ErrorCause::kOther;
  Found found = Found::kNone;
  // The system's own words, for an error none of the common causes names,
  // where the cause is the only explanation given (the data root's stop).
  std::string systemText;

  // The common cause of a system error code (errno, GetLastError()).
  static Cause OfError(int error) { return platform::ErrorCauseOf(error); }
  // The same, with the system's own words when it is none of the common ones.
  static Cause DescribingError(int error);

  bool Known() const {
    return found != Found::kNone || system != platform::ErrorCause::kOther || !systemText.empty();
  }
  bool operator==(const Cause&) const = default;
};

// The cause in a few Italian words ("permesso negato", "disco pieno"); a file
// still in use gets the next step with it. "" when nothing is known.
std::string CauseText(const Cause& cause);

}  // namespace rv
