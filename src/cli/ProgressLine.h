// The status line of `ruviziziv-cli prepare` on a terminal: one line redrawn
// in place with the files and bytes copied, the rate and the folder being
// copied, a few times a second, and erased at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "prepare/Preparazione.h"

namespace rv::cli {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on `out`, which must outlive the object. `width` is the most
  // characters a line may take (a longer one would wrap and not be redrawn).
  explicit ProgressLine(std::ostream& out, Clock clock = &std::chrono::steady_clock::now,
                        std::chrono::milliseconds interval = std::chrono::milliseconds(200),
                        std::size_t width = 79);
  ~ProgressLine();  // Clear()
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Takes a progress report; redraws when the phase changed or `interval` has
  // passed since the last drawing. The end of the run erases the line.
  void Update(const CopyProgress& progress);
  // Erases the line if one is shown.
  void Clear();

  // The line for a report: at most `width` characters (UTF-8 counted by
  // character), the folder shortened from the left when it must.
  static std::string Describe(const CopyProgress& progress, double bytesPerSecond,
                              std::size_t width);

 private:
  std::ostream& m_out;
  Clock m_clock;
  std::chrono::steady_clock::duration m_interval;
  std::size_t m_width;
  bool m_drawn = false;     // a drawing has been made in this phase
  std::size_t m_shown = 0;  // characters of the line now on screen
  CopyProgress::Phase m_phase = CopyProgress::Phase::kCopyingShared;
  std::chrono::steady_clock::time_point m_phaseStart;  // for the rate
  std::chrono::steady_clock::time_point m_lastDraw;
};

}  // namespace rv::cli
