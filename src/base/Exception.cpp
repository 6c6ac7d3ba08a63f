/*
 * Keeps the throw record that Raise fills through SetThrowRecord and the report reads back through
 * LastThrowRecord, and fills %s and %d in message patterns.
 */
#include "base/Exception.h"

namespace rv {

namespace {
// The record is thread_local, so a throw on one thread never overwrites what another thread's
// handler reads. It holds only the latest throw.
thread_local ThrowRecord t_lastThrow;
}

const ThrowRecord& LastThrowRecord() { return t_lastThrow; }

void SetThrowRecord(std::string_view className, const std::source_location& where,
                    const void* address) {
  t_lastThrow.className = className;
  t_lastThrow.file = where.file_name();
  t_lastThrow.line = where.line();
  t_lastThrow.address = address;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char spec = pattern[i + 1];
      if (spec == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Arguments are inserted verbatim, so %d takes text already formatted. A trailing '%',
      // another specifier, or a specifier past the last argument is copied as written. Example:
      // "%s of %d" with {"a", "3"} gives "a of 3".
      if ((spec == 's' || spec == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace rv
