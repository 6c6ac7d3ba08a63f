// InstallationPath as RegGetValueW reads it, for every kind of value a
// registry may hold there.
#include "gui/win32/Win32InstallationPath.h"

#include <gtest/gtest.h>

#include <optional>

#include "Win32TestSupport.h"

namespace rv::win32 {
namespace {

using Kind = InstallationPathValue::Kind;

// Turns a brace list into a vector, so a case's raw bytes fit as one argument in the table below.
std::vector<unsigned char> Bytes(std::initializer_list<unsigned char> bytes) { return bytes; }

// Sets two environment variables first: RV_TEST_DRIVE expands to X:, and RV_TEST_LONG, used twice,
// turns a stored text of 28 characters into 1200.
TEST(RegistryInstallationPathTest, ReadsStringsExpandsExpandableOnesAndTellsOtherTypesApart) {
  ::SetEnvironmentVariableW(L"RV_TEST_DRIVE", L"X:");
  ::SetEnvironmentVariableW(L"RV_TEST_LONG", std::wstring(600, L'y').c_str());
  struct Case {
    const char* name;
    std::optional<DWORD> type;  // none: the key without the value
    std::wstring text;          // for the string types
    // When not empty, written as it stands through Set, so a case can store a string without its
    // null or with one inside; text is then ignored.
    std::vector<unsigned char> raw;
    Kind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"plain string", REG_SZ, L"C:\\Quorvantelle", {}, Kind::kString, "C:\\Quorvantelle"},
      {"expandable string, expanded",
       REG_EXPAND_SZ,
       L"%RV_TEST_DRIVE%\\Quorvantelle\\%RV_TEST_DRIVE%",
       {},
       Kind::kString,
       "X:\\Quorvantelle\\X:"},
      {"expandable string, unknown variable kept",
       REG_EXPAND_SZ,
       L"%RV_NO_SUCH_VARIABLE%\\Quorvantelle",
       {},
       Kind::kString,
       "%RV_NO_SUCH_VARIABLE%\\Quorvantelle"},
      {"expandable string, long when expanded",
       REG_EXPAND_SZ,
       L"%RV_TEST_LONG%%RV_TEST_LONG%",
       {},
       Kind::kString,
       std::string(1200, 'y')},
      {"plain string, not expanded",
       REG_SZ,
       L"%RV_TEST_DRIVE%",
       {},
       Kind::kString,
       "%RV_TEST_DRIVE%"},
      {"empty string", REG_SZ, L"", {}, Kind::kString, ""},
      {"outside the ANSI code page, as UTF-8",
       REG_SZ,
       L"D:\\Societ\u00e0 \u0141\u00f3d\u017a",
       {},
       Kind::kString,
       "D:\\Societ\u00e0 \u0141\u00f3d\u017a"},
      {"a long path", REG_SZ, std::wstring(600, L'x'), {}, Kind::kString, std::string(600, 'x')},
      {"string stored without its null", REG_SZ, L"", Bytes({'C', 0, ':', 0}), Kind::kString, "C:"},
      {"string with a null inside ends there", REG_SZ, L"", Bytes({'C', 0, 0, 0, 'X', 0, 0, 0}),
       Kind::kString, "C"},
      {"number", REG_DWORD, L"", Bytes({1, 0, 0, 0}), Kind::kOtherType, ""},
      {"64-bit number", REG_QWORD, L"", Bytes({1, 0, 0, 0, 0, 0, 0, 0}), Kind::kOtherType, ""},
      {"binary data", REG_BINARY, L"", Bytes({'C', 0, ':', 0, 0, 0}), Kind::kOtherType, ""},
      {"list of strings", REG_MULTI_SZ, L"C:\\Quorvantelle", {}, Kind::kOtherType, ""},
      {"no value in the key", std::nullopt, L"", {}, Kind::kMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scoped value per case: it removes the key on entry and puts back whatever was there
    // when the iteration ends.
    test::ScopedInstallationPath registry;
    // No type means only the key; raw bytes come before text; otherwise SetString adds the
    // terminating null.
    if (!c.type) {
      registry.CreateKey();
    } else if (!c.raw.empty()) {
      registry.Set(*c.type, c.raw);
    } else {
      registry.SetString(*c.type, c.text);
    }
    // A new reader for each case, reading the value just written.
    const InstallationPathValue value = RegistryInstallationPath().Read();
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.text, c.expected);
  }
}

TEST(RegistryInstallationPathTest, NoKeyIsAMissingValue) {
  test::ScopedInstallationPath registry;  // removes the key for the test
  HKEY key = nullptr;
  // Checks the precondition: the scoped object removed the key, so Read finds no key at all,
  // unlike the last case above, where the key exists without the value.
  ASSERT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, kQuorvantelleKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  const InstallationPathValue value = RegistryInstallationPath().Read();
  EXPECT_EQ(value.kind, Kind::kMissing);
  EXPECT_EQ(value.text, "");
}

}  // namespace
}  // namespace rv::win32
