/*
 * Converts day counts (whole days since 1899-12-30, plus a fraction for the time of day) to and
 * from ISO-ordered text. For output, Split first sanitises the value and splits it into a day
 * number and milliseconds of the day. FormatDate then shifts the day number by kUnixEpochDays and
 * maps it through CivilFromDays. Parsing runs the other way: Number reads fixed-width digit
 * groups, and ParseDate and ParseTime check ranges and advance a shared position. The public Text*
 * functions accept the text only when that position reaches its end.
 */
#include "table/DateTimeText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace rv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 counted from 1899-12-30

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so the leap day falls last. For 1970-01-01 this gives y=1969, era
  // 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: day 0 gives 1970-01-01, and each era spans 400 years, or 146097 days.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Whole days and milliseconds of the time of day; the time of a negative value
// is its fraction's magnitude, as the date part counts backwards.
void Split(double value, int64_t& days, int64_t& ms) {
  // Non-finite values and magnitudes above 3.0e6 are treated as 0, which formats as 1899-12-30
  // 00:00:00.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) value = 0;
  days = static_cast<int64_t>(std::trunc(value));
  // For example, -1.25 gives days -1 and ms 21600000, that is 1899-12-29 06:00:00.
  ms = std::llround(std::fabs(value - static_cast<double>(days)) * kMsPerDay);
  // Rounding can reach a full day: a fraction of 0.9999999999 rounds to 86400000 ms. It is held at
  // 23:59:59.999 instead of printing 24:00:00.
  if (ms >= kMsPerDay) ms = kMsPerDay - 1;
}

std::string FormatTime(int64_t ms) {
  char text[32];
  const int h = static_cast<int>(ms / 3600000), m = static_cast<int>(ms / 60000 % 60),
            s = static_cast<int>(ms / 1000 % 60), z = static_cast<int>(ms % 1000);
  // For example, 45296789 ms prints 12:34:56.789, while a whole second drops the millisecond part.
  if (z)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", h, m, s, z);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  return text;
}

std::string FormatDate(int64_t days) {
  int y, m, d;
  CivilFromDays(days - kUnixEpochDays, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// Reads exactly `digits` decimal digits at `pos`.
bool Number(std::string_view text, size_t& pos, size_t digits, int& out) {
  if (pos + digits > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool ParseDate(std::string_view text, size_t& pos, double& days) {
  int y, m, d;
  if (!Number(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-' ||
      !Number(text, pos, 2, m) || pos >= text.size() || text[pos++] != '-' ||
      !Number(text, pos, 2, d))
    return false;
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Each group has an exact width, so 2024-5-31 fails. February allows day 29 only in leap years,
  // so 2023-02-29 is refused and 2024-02-29 is accepted.
  if (d > kMonthDays[m - 1] + (m == 2 && leap)) return false;
  days = static_cast<double>(DaysFromCivil(y, m, d) + kUnixEpochDays);
  return true;
}

bool ParseTime(std::string_view text, size_t& pos, double& fraction) {
  int h, m, s = 0, z = 0;
  if (!Number(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':' ||
      !Number(text, pos, 2, m))
    return false;
  // Seconds are optional, and milliseconds need seconds and exactly three digits: 13:45, 13:45:07
  // and 13:45:07.250 parse, but 13:45:07.25 does not.
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!Number(text, pos, 2, s)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!Number(text, pos, 3, z)) return false;
    }
  }
  if (h > 23 || m > 59 || s > 59) return false;
  // For example, 12:00 gives 43200000 / 86400000 = 0.5.
  fraction = static_cast<double>(((h * 60 + m) * 60 + s) * 1000 + z) / kMsPerDay;
  return true;
}

}  // namespace

std::string DateToText(double value) {
  int64_t days, ms;
  Split(value, days, ms);
  return FormatDate(days);
}

std::string TimeToText(double value) {
  int64_t days, ms;
  Split(value, days, ms);
  return FormatTime(ms);
}

std::string DateTimeToText(double value) {
  int64_t days, ms;
  Split(value, days, ms);
  return ms ? FormatDate(days) + " " + FormatTime(ms) : FormatDate(days);
}

std::optional<double> TextToDate(std::string_view text) {
  size_t pos = 0;
  double days;
  if (!ParseDate(text, pos, days) || pos != text.size()) return std::nullopt;
  return days;
}

std::optional<double> TextToTime(std::string_view text) {
  size_t pos = 0;
  double fraction;
  if (!ParseTime(text, pos, fraction) || pos != text.size()) return std::nullopt;
  return fraction;
}

std::optional<double> TextToDateTime(std::string_view text) {
  size_t pos = 0;
  double days, fraction = 0;
  if (!ParseDate(text, pos, days)) return std::nullopt;
  if (pos < text.size()) {
    // Only a single space may separate the date from the time.
    if (text[pos++] != ' ' || !ParseTime(text, pos, fraction)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A negative day count has the time subtracted, mirroring Split: 1899-12-29 06:00 becomes -1 -
  // 0.25 = -1.25.
  return days < 0 ? days - fraction : days + fraction;
}

}  // namespace rv
