// The main window of the Win32 front end: the controls of gui/Layout.h at the
// monitor's DPI, forwarding what the user does to TFormVaVazaduMain, which
// decides everything (gui/VaVazaduMain.h).
//
// It is a dialog-like window: its class runs on DefDlgProc, so Tab, the
// arrow keys in the radio group and Enter on the default button "Aggiorna!"
// behave as in every Windows dialog (the message loop hands keys to
// IsDialogMessage, TranslateDialogKeys).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/VaVazaduMain.h"
#include "gui/win32/Win32Controls.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

// Identifiers of the main window's controls (GetDlgItem); tests/wine/gui-e2e.sh
// reads some of them by number.
enum MainControlId : int {
  kIdAggiorna = 1001,
  kIdPercorsoOrigine,
  kIdUtente,  // the three radio items, in order
  kIdTutti,
  kIdPersonalizzato,
  kIdPercorsoPersonalizzato,
  kIdDenominazioneBreve,
  kIdProgresso,
  kIdLabel1,
  kIdLabel2,
  kIdInstallazione,  // the group box around the radio items
  kIdBrowseOrigine,  // the "..." buttons of the folder fields
  kIdBrowsePersonalizzato,
  kIdLabelProgresso,  // 1014: the words under the bar: what the run does
  kIdLabelCartella,   // 1015: and the folder it copies
};
static_assert(kIdPercorsoPersonalizzato == 1006 && kIdProgresso == 1008 &&
              kIdLabelProgresso == 1014 && kIdLabelCartella == 1015);

class MainWindow : public MainView {
 public:
  // Makes the window's model; tests give one whose run they pace.
  using FormFactory = std::function<std::unique_ptr<TFormVaVazaduMain>(
      MainView& view, InstallationPathReader& settings)>;

  // Creates the window, hidden, centred on the primary monitor's work area.
  MainWindow(UiThread& ui, InstallationPathReader& settings, FormFactory makeForm = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window; FormShow runs once it is on the screen (posted).
  void Show(int showCommand = SW_SHOWNORMAL);
  HWND Handle() const { return m_window; }
  HWND Control(int id) const { return ::GetDlgItem(m_window, id); }
  // The "..." button of a folder field (kIdPercorsoOrigine, kIdPercorsoPersonalizzato).
  HWND BrowseButton(int id) const;
  TFormVaVazaduMain& Form() { return *m_form; }
  // The window's DPI and its font (for tests of the layout).
  int Dpi() const { return m_dpi; }
  HFONT FormFont() const { return m_font.get(); }

  // Closing the window ends the thread's message loop (PostQuitMessage);
  // tests that pump the loop themselves switch it off.
  bool quitOnDestroy = true;

  // MainView.
  std::string Text(MainControl edit) const override;
  void SetText(MainControl edit, const std::string& text) override;
  int ItemIndex() const override;
  void SetEnabled(MainControl control, bool enabled) override;
  void SetFocus(MainControl control) override;
  void SetProgress(int percent) override;
  void SetProgressText(const std::string& status, const std::string& folder) override;
  void SetBusy(bool busy) override;
  void Close() override;
  UiThread& Ui() override { return m_ui; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  // Fonts and places for the window's DPI.
  void ApplyDpi(int dpi);
  void Paint();
  HWND EditOf(MainControl edit) const;
  // Before a control is disabled: the keyboard focus goes to the window, to
  // come back when the run ends.
  void KeepFocusFrom(HWND control);

  UiThread& m_ui;
  HWND m_window = nullptr;
  int m_dpi = kDesignDpi;
  Font m_font;      // the form's font at m_dpi
  Font m_boldFont;  // "Aggiorna!"
  std::unique_ptr<FolderEdit> m_origine;
  std::unique_ptr<FolderEdit> m_personalizzato;
  bool m_busy = false;
  HWND m_focusBeforeBusy = nullptr;           // where the focus was when a run took it
  std::unique_ptr<TFormVaVazaduMain> m_form;  // made last: it calls the view at once
};

}  // namespace rv::win32
