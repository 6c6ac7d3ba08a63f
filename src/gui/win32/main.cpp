// ruviziziv.exe: the window of RuViziziv on the Win32 API. The exit status is
// 0 however the window ends.
//
// --report-test (not shown anywhere): opens the error report window for a test
// error once the main window is up, so that support staff and the Wine tests
// can see the report window without a real failure.
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/ExceptMessage.h"
#include "gui/Texts.h"
#include "gui/VaVazaduMain.h"
#include "gui/win32/Win32Dialogs.h"
#include "gui/win32/Win32ExceptMessage.h"
#include "gui/win32/Win32InstallationPath.h"
#include "gui/win32/Win32UiThread.h"
#include "gui/win32/Win32VaVazaduMain.h"

namespace {

bool HasSwitch(const wchar_t* name) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!arguments) return false;
  bool found = false;
  for (int i = 1; i < count && !found; ++i) found = std::wcscmp(arguments[i], name) == 0;
  ::LocalFree(arguments);
  return found;
}

// A report of level 0, as a catch handler of the program would make it.
void ReportTestError() {
  try {
    rv::Raise<rv::Exception>(rv::texts::kReportTestError);
  } catch (const rv::Exception& error) {
    rv::ReportException(
        rv::MakeReportRequest("", error, "ReportTestError", __LINE__, "main.cpp", rv::DialogLevel));
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // The shell's dialogs and ShellExecute want COM on the windows' thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool reportTest = HasSwitch(L"--report-test");

  const rv::Scoped title(rv::ApplicationTitleSeam, std::string(rv::texts::kProgramName));
  rv::win32::Win32UiThread ui;
  rv::win32::Win32Dialogs dialogs;
  const rv::Scoped dialogsScope(rv::DialogsSeam, dialogs);
  rv::DialogsMessagePresenter presenter(ui);
  const rv::Scoped presenterScope(rv::MessageBoxSeam, presenter);
  HWND mainWindow = nullptr;
  const rv::Scoped reporter(
      rv::ReportWindowSeam,
      rv::MakeReportWindowRunner(ui, rv::win32::MakeReportWindowFactory([&mainWindow] {
                                   return ::IsWindow(mainWindow) ? mainWindow : nullptr;
                                 })));
  try {
    rv::win32::RegistryInstallationPath settings;
    rv::win32::MainWindow window(ui, settings);
    mainWindow = window.Handle();
    window.Show(showCommand);
    if (reportTest) ui.Post(&ReportTestError);
    rv::win32::RunMessageLoopUntil([] { return false; });
    mainWindow = nullptr;
  } catch (const rv::Exception& error) {
    rv::ShowException(error.what());
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}
