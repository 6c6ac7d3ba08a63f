#include "gui/win32/Win32InstallationPath.h"

#include <cwchar>
#include <string>

#include "gui/win32/Win32Window.h"

namespace rv::win32 {

namespace {

// %SystemDrive%\Quorvantelle as the user's environment says.
std::wstring Expanded(const std::wstring& text) {
  std::wstring expanded(text.size() + 1, L'\0');
  for (;;) {
    const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                     static_cast<DWORD>(expanded.size()));
    if (needed == 0) return text;
    if (needed <= expanded.size()) {
      expanded.resize(needed - 1);  // without the null
      return expanded;
    }
    expanded.assign(needed, L'\0');
  }
}

}  // namespace

InstallationPathValue RegistryInstallationPath::Read() {
  const std::wstring name = Widen(kInstallationPathValue);
  // RRF_NOEXPAND: the value as stored, expanded below (RegGetValueW's own
  // expansion differs between Windows and Wine in the type it reports).
  constexpr DWORD kFlags = RRF_RT_ANY | RRF_NOEXPAND;
  DWORD type = REG_NONE;
  DWORD size = 0;
  LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kQuorvantelleKey, name.c_str(), kFlags, &type,
                                  nullptr, &size);
  std::wstring text;
  // The value may grow between the two calls: ask again until it fits.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      return {InstallationPathValue::Kind::kOtherType, {}};
    }
    text.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegGetValueW(HKEY_CURRENT_USER, kQuorvantelleKey, name.c_str(), kFlags, &type,
                            text.data(), &bytes);
    if (status == ERROR_SUCCESS) {
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      // A string ends at its first null, as every reader of the value sees it.
      text.resize(::wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
      if (type == REG_EXPAND_SZ) text = Expanded(text);
      return {InstallationPathValue::Kind::kString, Narrow(text)};
    }
    size = bytes;
  }
  // No key, no value, or a key we may not read: as the old program, an empty field.
  return {InstallationPathValue::Kind::kMissing, {}};
}

std::string RegistrySupportAddress() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t text[512] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (::RegGetValueW(root, kRuVizizivKey, kSupportEmailValue, RRF_RT_REG_SZ, nullptr, text,
                       &bytes) == ERROR_SUCCESS &&
        text[0] != L'\0') {
      return Narrow(text);
    }
  }
  return {};
}

}  // namespace rv::win32
