// The old installation's folder as Quorvantelle registered it: the value
// "InstallationPath" of HKEY_CURRENT_USER\Software\Sorvelta\Quorvantelle on
// Windows (read with RegGetValueW), QSettings("Sorvelta", "Quorvantelle") on
// Linux ($XDG_CONFIG_HOME/Sorvelta/Quorvantelle.conf). Each front end
// implements the reader; the main window decides what the result means.
#pragma once

#include <string>
#include <utility>

namespace rv {

inline constexpr char kInstallationPathValue[] = "InstallationPath";

struct InstallationPathValue {
  enum class Kind {
    kMissing,    // no key or no value
    kString,     // a plain string as stored, or an expandable one expanded
    kOtherType,  // a number, a list, binary data, ...
  };
  Kind kind = Kind::kMissing;
  std::string text;  // UTF-8, for kString
};

class InstallationPathReader {
 public:
  virtual ~InstallationPathReader() = default;
  virtual InstallationPathValue Read() = 0;
};

// A reader that answers a fixed value (tests, and a front end without a store).
class FixedInstallationPath : public InstallationPathReader {
 public:
  explicit FixedInstallationPath(InstallationPathValue initial = {}) : value(std::move(initial)) {}
  InstallationPathValue Read() override { return value; }
  InstallationPathValue value;
};

}  // namespace rv
