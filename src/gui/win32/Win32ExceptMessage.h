// The error report window of the Win32 front end: the controls of
// layout::ReportLayout at the monitor's DPI, placed again at every resize,
// forwarding the user's clicks to TFormExceptMessage (gui/ExceptMessage.h).
// Modal over its owner: the owner is disabled and the window runs its own
// message loop until it is closed. Minimising it minimises the program.
#pragma once

#include <functional>
#include <memory>

#include "gui/ExceptMessage.h"
#include "gui/win32/Win32HintBox.h"
#include "gui/win32/Win32ScreenCapture.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

// Identifiers of the report window's controls (GetDlgItem).
enum ReportControlId : int {
  kIdChiudi = 2001,
  kIdInvia,
  kIdSalva,
  kIdMemoErrore,
  kIdAllegaImmagine,
  kIdFileImmagine,
  kIdMostraImmagine,
  kIdTitoloErrore,
  kIdAiuto,
};

class ReportWindow : public ReportView {
 public:
  // A hidden window owned by `owner` (may be null), whose model captures the
  // desktop through `grabber`.
  ReportWindow(HWND owner, DesktopGrabber& grabber);
  ~ReportWindow() override;
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;

  HWND Handle() const { return m_window; }
  HWND Control(int id) const { return ::GetDlgItem(m_window, id); }
  TFormExceptMessage& Form() { return m_form; }
  HintBoxControl& Aiuto() { return *m_aiuto; }
  int Dpi() const { return m_dpi; }

  // Called inside ShowModal once the window is on the screen, before its loop
  // runs (tests drive the window from here). Must not throw.
  std::function<void(ReportWindow&)> onShown;

  // ReportView.
  void SetMemoLines(const std::vector<std::string>& lines) override;
  void SetImagePath(const std::string& path) override;
  bool ImageExcluded() const override;
  void ShowModal() override;
  void Close() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void ApplyDpi(int dpi);
  // The largest of the form's font and the dialogs' face down to 7 pt in which
  // the help text is whole at the design size.
  HFONT FitAiutoFont();
  void Arrange();  // places every control for the client size
  void Paint();
  SIZE MinimumClientSize() const;

  HWND m_owner;
  HWND m_window = nullptr;
  int m_dpi = kDesignDpi;
  Font m_font;
  Font m_boldFont;
  Font m_aiutoFont;  // the help text's, when the form's is too large for it
  std::unique_ptr<HintBoxControl> m_aiuto;
  bool m_closed = false;  // ends the modal loop
  TFormExceptMessage m_form;
};

// The front end's part of a report (install it with MakeReportWindowRunner):
// a new window owned by `owner()` for each report, freed when it is closed.
ReportWindowFactory MakeReportWindowFactory(std::function<HWND()> owner);

}  // namespace rv::win32
