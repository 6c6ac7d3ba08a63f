// Helpers of the Win32 front end's tests: a message pump with a deadline, the
// registry value the main window reads, and a fixture in which every box and
// dialog is answered by a DialogScript.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/win32/Win32InstallationPath.h"
#include "gui/win32/Win32UiThread.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32::test {

// Runs the thread's messages as the program's loop does (dialog keys
// included) until `done` holds or `timeout` has passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateDialogKeys(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return true;
}

// Handles what is waiting now and what that posts, for a short while.
inline void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, time * 2);
}

// A control's rectangle in its parent's client coordinates.
inline layout::Rect PlaceOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

inline void PrintTo(const layout::Rect& rect, std::ostream* out) {
  *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height << "}";
}

// HKEY_CURRENT_USER\Software\Sorvelta\Quorvantelle for one test: the value
// InstallationPath as the test sets it, and afterwards as it was before.
class ScopedInstallationPath {
 public:
  ScopedInstallationPath() {
    m_keyExisted = Open(KEY_READ, &m_key);
    if (m_keyExisted) {
      DWORD size = 0;
      if (::RegQueryValueExW(m_key, kName, nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
        m_saved.assign(size, 0);
        ::RegQueryValueExW(m_key, kName, nullptr, &m_type, m_saved.data(), &size);
        m_hadValue = true;
      }
      ::RegCloseKey(m_key);
    }
    RemoveKey();
  }
  ~ScopedInstallationPath() {
    RemoveKey();
    if (m_hadValue) Set(m_type, m_saved);
    if (m_keyExisted && !m_hadValue) CreateKey();
  }
  ScopedInstallationPath(const ScopedInstallationPath&) = delete;
  ScopedInstallationPath& operator=(const ScopedInstallationPath&) = delete;

  void Set(DWORD type, const std::vector<unsigned char>& data) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kQuorvantelleKey, kName, type, data.data(),
                                static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  // A string value with its terminating null (two for REG_MULTI_SZ).
  void SetString(DWORD type, const std::wstring& text) {
    std::wstring data = text + L'\0';
    if (type == REG_MULTI_SZ) data += L'\0';
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    Set(type, std::vector<unsigned char>(bytes, bytes + data.size() * sizeof(wchar_t)));
  }
  // The key without the value.
  void CreateKey() {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kQuorvantelleKey, 0, nullptr, 0, KEY_WRITE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void RemoveKey() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kQuorvantelleKey, kName);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kQuorvantelleKey);
  }

 private:
  static constexpr wchar_t kName[] = L"InstallationPath";
  static bool Open(REGSAM access, HKEY* key) {
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, kQuorvantelleKey, 0, access, key) == ERROR_SUCCESS;
  }

  HKEY m_key = nullptr;
  bool m_keyExisted = false;
  bool m_hadValue = false;
  DWORD m_type = REG_NONE;
  std::vector<unsigned char> m_saved;
};

// A UI thread, the core's boxes on the layer's dialogs, and a script that
// answers them: nothing is shown, everything is recorded.
class ScriptedTest : public ::testing::Test {
 protected:
  // The boxes' captions so far, to read in a failure message.
  std::string Captions() const {
    std::string all;
    for (const auto& box : script.Boxes()) all += "[" + box.caption + ": " + box.text + "] ";
    return all;
  }

  Win32UiThread ui;
  DialogsMessagePresenter presenter{ui};
  Scoped<MessagePresenter> presenterScope{MessageBoxSeam, presenter};
  DialogScript script;
};

}  // namespace rv::win32::test
