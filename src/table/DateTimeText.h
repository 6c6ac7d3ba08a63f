// Text forms of date and time values held as days since 30 December 1899, the
// fraction being the time of day. ISO order: "2024-05-31", "13:45:00",
// "2024-05-31 13:45:00" (milliseconds appear only when not zero).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rv {

std::string DateToText(double days);
std::string TimeToText(double days);
std::string DateTimeToText(double days);  // the time only when it is not midnight

std::optional<double> TextToDate(std::string_view text);
std::optional<double> TextToTime(std::string_view text);
std::optional<double> TextToDateTime(std::string_view text);  // a date, optionally a time

}  // namespace rv
