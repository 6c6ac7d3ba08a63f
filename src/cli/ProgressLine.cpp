/*
 * Draws one status line on a terminal stream and redraws it in place with a carriage return.
 * Update limits redraws to one per interval, except when the phase changes, and works out the byte
 * rate from the time since the phase began. It then hands the report to Describe, which builds the
 * text and fits it to the width, counting UTF-8 characters rather than bytes. m_shown holds the
 * widest line drawn since the last Clear, so a shorter redraw is padded with blanks; Clear, also
 * run by the destructor, erases that width.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <utility>

#include "base/SupportFiles.h"

namespace rv::cli {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts code points, not bytes: "città" is 6 bytes but 5 characters; a wide or combining
// character still counts as one.
std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The last `count` characters of `text`.
std::string LastCharacters(const std::string& text, std::size_t count) {
  // Walks back from the end and counts each lead byte, so start always lands on a lead byte and a
  // multi-byte character is never split; count 0 gives "", and a count at or above the text's
  // length gives the whole text.
  std::size_t start = text.size();
  for (std::size_t kept = 0; start > 0 && kept < count;) {
    --start;
    if (!IsContinuationByte(text[start])) ++kept;
  }
  return text.substr(start);
}

// Divides by 1024 until below it or at the last unit: 1536 gives "1.5 KiB", 500 gives "500 B"
// without decimals, and anything larger than TiB stays in TiB.
std::string Bytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Folder(const std::string& path) { return FolderPart(path); }

// "about 2 minutes left", rounded as a person says it.
std::string TimeLeft(std::int64_t seconds) {
  if (seconds < 60) return "under a minute left";
  // Adding 30 rounds to the nearest minute: 89 s gives 1 minute and 150 s gives 3.
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 90)
    return "about " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " left";
  // Reached from 90 minutes up, which round to at least (90+30)/60 = 2 hours, so the plural always
  // fits.
  return "about " + std::to_string((minutes + 30) / 60) + " hours left";
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, Clock clock, std::chrono::milliseconds interval,
                           std::size_t width)
    : m_out(out), m_clock(std::move(clock)), m_interval(interval), m_width(width) {}

ProgressLine::~ProgressLine() { Clear(); }

std::string ProgressLine::Describe(const CopyProgress& progress, double bytesPerSecond,
                                   std::size_t width) {
  std::string text;
  std::string folder;
  if (!progress.waitingFor.empty()) {
    // A file in use or a share that dropped a request: said while it lasts.
    const std::int64_t tenths = (progress.waitMilliseconds + 50) / 100;
    text = "Waiting " + std::to_string(tenths / 10) +
           (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " s to try again: " + NamePart(progress.waitingFor);
    // The waiting line gets neither the run totals nor the folder; when too long it keeps its end,
    // where the file name is.
    return Characters(text) > width ? LastCharacters(text, width) : text;
  }
  switch (progress.phase) {
    case CopyProgress::Phase::kCopyingShared:
      text = "Copying Shared: " + std::to_string(progress.done) + "/" +
             std::to_string(progress.total) + " files, " +
             Bytes(static_cast<double>(progress.bytes)) + ", " + Bytes(bytesPerSecond) + "/s";
      folder = Folder(progress.current);
      break;
    case CopyProgress::Phase::kRegrouping:
      text = "Regrouping the company's files: " + std::to_string(progress.done) + "/" +
             std::to_string(progress.total);
      folder = Folder(progress.current);
      break;
    case CopyProgress::Phase::kRegistering:
      text = "Registering the company in Ditta.dat";
      break;
    case CopyProgress::Phase::kDone:
      return {};
  }
  // The run's share is added only when a plan exists, and never while registering.
  if (progress.planFiles > 0 && progress.phase != CopyProgress::Phase::kRegistering) {
    text += " (" + std::to_string(progress.runFiles) + "/" + std::to_string(progress.planFiles) +
            " of the run";
    if (progress.secondsLeft >= 0) text += ", " + TimeLeft(progress.secondsLeft);
    text += ")";
  }
  const std::size_t used = Characters(text);
  if (used > width) return LastCharacters(text, width);  // a very narrow line
  // The folder goes after two spaces only if at least one column is left. Width 79 with 60 used
  // leaves room 17, so a 30-character folder becomes "..." and its last 14 characters. With room 3
  // or less, only the two spaces are added.
  if (!folder.empty() && used + 2 < width) {
    const std::size_t room = width - used - 2;
    text += "  " + (Characters(folder) <= room
                        ? folder
                        : (room > 3 ? "..." + LastCharacters(folder, room - 3) : std::string()));
  }
  return text;
}

void ProgressLine::Update(const CopyProgress& progress) {
  // The end of the run erases the line instead of drawing; Describe would give "" for it anyway.
  if (progress.phase == CopyProgress::Phase::kDone) {
    Clear();
    return;
  }
  const auto now = m_clock();
  // The first drawing after a Clear, or a new phase, restarts the rate's clock and skips the
  // throttle, so a phase change is always shown at once.
  if (!m_drawn || progress.phase != m_phase) {
    m_phase = progress.phase;
    m_phaseStart = now;
  } else if (now - m_lastDraw < m_interval) {
    return;
  }
  const double seconds = std::chrono::duration<double>(now - m_phaseStart).count();
  // The report's byte count over the time since the phase began; the first drawing of a phase has
  // zero elapsed time and shows rate 0.
  const double rate = seconds > 0 ? static_cast<double>(progress.bytes) / seconds : 0;
  const std::string text = Describe(progress, rate, m_width);
  const std::size_t shown = Characters(text);
  // Back to the start of the line; blanks cover what a longer line left.
  m_out << '\r' << text;
  // Blanks cover the rest of any longer line drawn earlier, since '\r' only moves the cursor back.
  if (m_shown > shown) m_out << std::string(m_shown - shown, ' ');
  m_out.flush();
  // Keeping the maximum rather than the last width means a later padding still reaches the end of
  // the longest line drawn since Clear.
  m_shown = std::max(shown, m_shown);
  m_drawn = true;
  m_lastDraw = now;
}

void ProgressLine::Clear() {
  if (m_shown > 0) {
    // Blanks over the widest line, then '\r' again so the cursor is left at the start of an empty
    // line.
    m_out << '\r' << std::string(m_shown, ' ') << '\r';
    m_out.flush();
  }
  m_shown = 0;
  // With m_drawn false, the next Update starts a new phase timing and draws without waiting for
  // the interval.
  m_drawn = false;
}

}  // namespace rv::cli
