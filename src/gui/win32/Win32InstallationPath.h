// InstallationPath from the registry: the value "InstallationPath" of
// HKEY_CURRENT_USER\Software\Sorvelta\Quorvantelle, read with RegGetValueW.
#pragma once

#include "gui/InstallationPath.h"

namespace rv::win32 {

class RegistryInstallationPath : public InstallationPathReader {
 public:
  // REG_SZ gives the text as stored, REG_EXPAND_SZ with its %VARIABLES%
  // expanded (ExpandEnvironmentStringsW: a variable the environment lacks stays
  // as written); any other type kOtherType; no key, no value or no access
  // kMissing.
  InstallationPathValue Read() override;
};

// The key below HKEY_CURRENT_USER.
inline constexpr wchar_t kQuorvantelleKey[] = L"Software\\Sorvelta\\Quorvantelle";

// The program's own settings: the support address "Invia" writes to, which
// the MSI's property SUPPORTEMAIL puts under HKEY_LOCAL_MACHINE (a user's
// value under HKEY_CURRENT_USER comes first). "" when none is set.
inline constexpr wchar_t kRuVizizivKey[] = L"Software\\Sorvelta\\RuViziziv";
inline constexpr wchar_t kSupportEmailValue[] = L"SupportEmail";
std::string RegistrySupportAddress();

}  // namespace rv::win32
