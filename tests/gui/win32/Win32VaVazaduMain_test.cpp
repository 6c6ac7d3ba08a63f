// The Win32 main window driven through its controls: what it shows is what
// the layer says, what the user does reaches the model, and a whole run
// through the window leaves the company in Ditta.dat.
#include "gui/win32/Win32VaVazaduMain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "TestSupport.h"
#include "Win32TestSupport.h"
#include "base/CodePage.h"
#include "gui/Layout.h"
#include "gui/Texts.h"
#include "gui/win32/Win32Dialogs.h"
#include "gui/win32/Win32HintBox.h"
#include "gui/win32/Win32ScreenCapture.h"
#include "image/SupportGraphics.h"
#include "platform/FaultPlatform.h"
#include "platform/Path.h"
#include "prepare/DataModule.h"

namespace rv::win32 {
namespace {

namespace fs = std::filesystem;
using test::PlaceOf;
using test::PumpUntil;

// A model whose run (not its plan) waits until the test lets it go.
class PacedForm : public TFormVaVazaduMain {
 public:
  using TFormVaVazaduMain::TFormVaVazaduMain;

  void WaitUntilRunning() {
    ASSERT_TRUE(PumpUntil([this] {
      std::lock_guard lock(m_mutex);
      return m_running;
    }));
  }
  void Release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 protected:
  PreparationSummary Esegui(const PreparationRequest& request, bool dryRun,
                            const ProgressCallback& progress) override {
    if (!dryRun) {
      std::unique_lock lock(m_mutex);
      m_running = true;
      m_changed.wait(lock, [this] { return m_released; });
    }
    return TFormVaVazaduMain::Esegui(request, dryRun, progress);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_running = false;
  bool m_released = false;
};

class MainWindowTest : public test::ScriptedTest {
 protected:
  // The origin the window shows at first exists (the window refuses one that does not).
  MainWindowTest() { settings.value = {InstallationPathValue::Kind::kString, dir.path().string()}; }

  // The window, shown; `paced` makes its run wait for Release().
  void Open(bool paced = false) {
    MainWindow::FormFactory factory;
    if (paced) {
      factory = [this](MainView& view, InstallationPathReader& reader) {
        auto form = std::make_unique<PacedForm>(view, reader);
        m_paced = form.get();
        return std::unique_ptr<TFormVaVazaduMain>(std::move(form));
      };
    }
    m_window = std::make_unique<MainWindow>(ui, settings, factory);
    ASSERT_TRUE(m_window->Handle());
    m_window->quitOnDestroy = false;
    m_window->Form().onRunEnded = [this](RunStatus status) { m_status = static_cast<int>(status); };
    m_window->Show();
    test::PumpFor(std::chrono::milliseconds(100));  // FormShow
  }
  MainWindow& Window() { return *m_window; }
  HWND Control(int id) { return m_window->Control(id); }
  void Click(int id) { ::SendMessageW(Control(id), BM_CLICK, 0, 0); }
  void Type(int id, const std::string& text) {
    ::SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
  }
  bool Enabled(int id) { return ::IsWindowEnabled(Control(id)) != FALSE; }
  bool Checked(int id) { return ::SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // The fields of a run of the example installation into the custom root.
  void FillForCustomRun(const std::string& shortName) {
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / "old-installation", origin,
             fs::copy_options::recursive);
    Type(kIdPercorsoOrigine, origin.string());
    Click(kIdPersonalizzato);
    Type(kIdPercorsoPersonalizzato, custom.string());
    Type(kIdDenominazioneBreve, shortName);
  }
  fs::path CompanyTable() const { return custom / "AppData" / kCompanyTableFile; }

  FixedInstallationPath settings;
  rv::test::TempDir dir;
  const fs::path origin = dir / "Vecchia";
  const fs::path custom = dir / "Nuovo";
  PacedForm* m_paced = nullptr;
  std::optional<int> m_status;

 private:
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, ShowsTheLayersTextsInAFixedDialogFrame) {
  settings.value = {InstallationPathValue::Kind::kString, "C:\\Quorvantelle"};
  Open();
  EXPECT_EQ(GetText(Window().Handle()), texts::kMainTitle);
  const std::pair<int, const char*> texts[] = {
      {kIdAggiorna, texts::kBtnAggiornaKey},
      {kIdLabel1, texts::kLabelOrigineKey},
      {kIdLabel2, texts::kLabelDenominazioneKey},
      {kIdInstallazione, texts::kGroupInstallazione},
      {kIdUtente, texts::kItemUtenteKey},
      {kIdTutti, texts::kItemTuttiKey},
      {kIdPersonalizzato, texts::kItemPersonalizzatoKey},
      {kIdLabelProgresso, ""},
      {kIdLabelCartella, ""},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(GetText(Control(id)), text) << id;
  EXPECT_EQ(GetText(Window().BrowseButton(kIdPercorsoOrigine)), texts::kBrowseButton);
  EXPECT_EQ(GetText(Control(kIdPercorsoOrigine)), "C:\\Quorvantelle");  // FormShow ran

  // A fixed frame that can be minimised (during a run, say), not maximised.
  const LONG style = ::GetWindowLongW(Window().Handle(), GWL_STYLE);
  EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME)) << std::hex << style;
  EXPECT_TRUE(style & WS_MINIMIZEBOX) << std::hex << style;
  EXPECT_TRUE(style & WS_SYSMENU);
  // "Aggiorna!" is bold and the default button; the short name takes 32 characters.
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Control(kIdAggiorna), WM_GETFONT, 0, 0)),
               sizeof font, &font);
  EXPECT_GE(font.lfWeight, FW_BOLD);
  EXPECT_EQ(LOWORD(::SendMessageW(Window().Handle(), DM_GETDEFID, 0, 0)), kIdAggiorna);
  EXPECT_EQ(::SendMessageW(Control(kIdDenominazioneBreve), EM_GETLIMITTEXT, 0, 0),
            layout::kShortNameMaxLength);
  EXPECT_EQ(::SendMessageW(Control(kIdProgresso), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(::SendMessageW(Control(kIdProgresso), PBM_GETPOS, 0, 0), 0);
  // At the start: item 0, the custom folder off, the focus on the short name.
  EXPECT_TRUE(Checked(kIdUtente));
  EXPECT_FALSE(Enabled(kIdPercorsoPersonalizzato));
  EXPECT_EQ(::GetFocus(), Control(kIdDenominazioneBreve));
}

TEST_F(MainWindowTest, PlacesEveryControlWhereTheLayoutSaysAtTheWindowsDpi) {
  Open();
  const int dpi = Window().Dpi();
  RECT client;
  ::GetClientRect(Window().Handle(), &client);
  EXPECT_EQ(client.right, Scale(layout::kMainClientWidth, dpi));
  EXPECT_EQ(client.bottom, Scale(layout::kMainClientHeight, dpi));

  const std::pair<int, const char*> places[] = {
      {kIdAggiorna, "BtnAggiorna"},
      {kIdProgresso, "Progresso"},
      {kIdInstallazione, "Check_Installazione"},
      {kIdDenominazioneBreve, "EditS_DenominazioneBreve"},
      {kIdLabelProgresso, "LabelProgresso"},
      {kIdLabelCartella, "LabelCartella"},
  };
  for (const auto& [id, name] : places)
    EXPECT_EQ(PlaceOf(Control(id)), Scale(layout::MainPlaceInWindow(name), dpi)) << name;
  // A folder field's place holds its edit and, at its right, its "..." button.
  for (const auto& [id, name] :
       {std::pair{kIdPercorsoOrigine, "EditS_PercorsoOrigine"},
        std::pair{kIdPercorsoPersonalizzato, "EditS_PercorsoPersonalizzato"}}) {
    const layout::Rect field = Scale(layout::MainPlaceInWindow(name), dpi);
    const layout::Rect edit = PlaceOf(Control(id));
    const layout::Rect button = PlaceOf(Window().BrowseButton(id));
    EXPECT_EQ(edit.x, field.x) << name;
    EXPECT_EQ(edit.y, field.y) << name;
    EXPECT_EQ(edit.height, field.height) << name;
    EXPECT_EQ(button.x, edit.Right()) << name;
    EXPECT_EQ(button.Right(), field.Right()) << name;
    EXPECT_EQ(button.y, field.y) << name;
    EXPECT_EQ(button.width, Scale(layout::kBrowseButtonWidth, dpi)) << name;
  }
  // Labels are as large as their text, from the drawn corner, and end before the fields.
  for (const auto& [id, name, field] : {std::tuple{kIdLabel1, "Label1", kIdPercorsoOrigine},
                                        std::tuple{kIdLabel2, "Label2", kIdDenominazioneBreve}}) {
    const layout::Rect drawn = Scale(layout::MainPlaceInWindow(name), dpi);
    const layout::Rect label = PlaceOf(Control(id));
    EXPECT_EQ(label.x, drawn.x) << name;
    EXPECT_EQ(label.y, drawn.y) << name;
    EXPECT_LT(label.Right(), PlaceOf(Control(field)).x) << name;
  }
  // The radio items where the layer puts them; the last one stops at the custom field.
  const layout::Rect group = layout::MainPlaceInWindow("Check_Installazione");
  const int items[] = {kIdUtente, kIdTutti, kIdPersonalizzato};
  for (int i = 0; i < 3; ++i) {
    layout::Rect expected = layout::RadioItemPlace(i, 3, group);
    expected.x += group.x;
    expected.y += group.y;
    if (i == 2)
      expected.width = layout::MainPlaceInWindow("EditS_PercorsoPersonalizzato").x - expected.x;
    EXPECT_EQ(PlaceOf(Control(items[i])), Scale(expected, dpi)) << i;
  }
}

// What the screen shows at the fields' right: a button's outline and its
// dots, not the field's plain white.
TEST_F(MainWindowTest, TheBrowseButtonsAreDrawnBesideTheirFields) {
  Open();
  test::PumpFor(std::chrono::milliseconds(200));
  GdiDesktopGrabber grabber;
  const DesktopImage screen = grabber.GrabDesktop();
  ASSERT_FALSE(screen.Empty());
  const Rgb field = RgbOf(::GetSysColor(COLOR_WINDOW));
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  for (const int id : {kIdPercorsoOrigine, kIdPercorsoPersonalizzato}) {
    RECT button;
    ::GetWindowRect(Window().BrowseButton(id), &button);
    int drawn = 0;
    for (int y = button.top; y < button.bottom; ++y) {
      for (int x = button.left; x < button.right; ++x) {
        drawn += screen.pixels[static_cast<size_t>(y - top) * screen.width + (x - left)] != field;
      }
    }
    // At least half the outline.
    EXPECT_GT(drawn, (button.right - button.left) + (button.bottom - button.top)) << id;
  }
}

TEST_F(MainWindowTest, TabFollowsTheQtWindowsOrderAndSkipsWhatIsOff) {
  Open();
  const auto order = [&] {
    std::vector<int> ids;
    HWND first = Control(kIdAggiorna);
    for (HWND at = ::GetNextDlgTabItem(Window().Handle(), first, FALSE); at && at != first;
         at = ::GetNextDlgTabItem(Window().Handle(), at, FALSE)) {
      ids.push_back(::GetDlgCtrlID(at));
      if (ids.size() > 10) break;
    }
    return ids;
  };
  // Each "..." button after its field.
  EXPECT_EQ(order(), (std::vector<int>{kIdPercorsoOrigine, kIdBrowseOrigine, kIdUtente,
                                       kIdDenominazioneBreve}));
  Click(kIdPersonalizzato);
  // One stop for the radio group: its selected item.
  EXPECT_EQ(order(), (std::vector<int>{kIdPercorsoOrigine, kIdBrowseOrigine, kIdPersonalizzato,
                                       kIdPercorsoPersonalizzato, kIdBrowsePersonalizzato,
                                       kIdDenominazioneBreve}));
}

// Alt+letter as the keyboard sends it, through the window's loop: the field
// after a label takes the focus, a radio item is chosen, "Aggiorna!" pressed.
TEST_F(MainWindowTest, AltAndTheUnderlinedLetterReachEachControl) {
  Open();
  const auto alt = [&](char letter) {
    ::PostMessageW(::GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(letter), 1 << 29);
    test::PumpFor(std::chrono::milliseconds(50));
  };
  ::SetFocus(Control(kIdAggiorna));
  alt('p');
  EXPECT_EQ(::GetFocus(), Control(kIdPercorsoOrigine));
  alt('d');
  EXPECT_EQ(::GetFocus(), Control(kIdDenominazioneBreve));
  alt('e');
  EXPECT_TRUE(Checked(kIdPersonalizzato));
  EXPECT_TRUE(Enabled(kIdPercorsoPersonalizzato));  // the radio rule ran
  alt('t');
  EXPECT_TRUE(Checked(kIdTutti));
  EXPECT_FALSE(Enabled(kIdPercorsoPersonalizzato));
  alt('u');
  EXPECT_TRUE(Checked(kIdUtente));
  Type(kIdDenominazioneBreve, "PROVA");
  bool confirmationEnded = false;
  Window().Form().onConfirmationEnded = [&] { confirmationEnded = true; };
  alt('a');
  ASSERT_TRUE(PumpUntil([&] { return confirmationEnded; })) << Captions();
  EXPECT_EQ(script.Boxes()[0].caption, texts::kConfirmCaption);
}

// A refused field gets the focus back once the refusal's box is gone, its
// text selected, so the user types the correction at once.
TEST_F(MainWindowTest, ARefusalGivesTheFocusToTheFieldAtFault) {
  Open();
  Click(kIdPersonalizzato);
  Type(kIdDenominazioneBreve, "PROVA");
  ::SetFocus(Control(kIdAggiorna));
  Click(kIdAggiorna);  // the custom folder left empty
  test::PumpFor(std::chrono::milliseconds(100));
  ASSERT_EQ(script.Boxes().size(), 1u) << Captions();
  EXPECT_TRUE(script.Boxes()[0].text.starts_with("Cartella personalizzata non indicata"));
  EXPECT_EQ(::GetFocus(), Control(kIdPercorsoPersonalizzato));
}

// While the run goes on, the words under the bar say what it does.
TEST_F(MainWindowTest, TheWordsUnderTheBarFollowTheRun) {
  Open(true);
  FillForCustomRun("PROVA");
  script.SetNextAnswer(kIdYes);
  script.SetNextAnswer(kIdOk);
  Click(kIdAggiorna);
  m_paced->WaitUntilRunning();
  // Before the run reports anything: nothing under the bar.
  EXPECT_EQ(GetText(Control(kIdLabelProgresso)), "");
  m_paced->Release();
  std::vector<std::string> seen;
  ASSERT_TRUE(PumpUntil([&] {
    const std::string text = GetText(Control(kIdLabelProgresso));
    if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(text);
    return m_status.has_value();
  }));
  EXPECT_EQ(*m_status, 0) << Captions();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& text) {
    return text.starts_with("Copia di Shared: ") || text.starts_with("Documenti della ditta: ") ||
           text.starts_with("Aggiornamento della tabella");
  })) << seen.front();
}

TEST_F(MainWindowTest, TheCustomFolderIsOnOnlyForPersonalizzatoAndClearedWhenLeft) {
  struct Case {
    const char* name;
    std::vector<int> clicks;  // radio items, in order; text typed after a click on Personalizzato
    bool enabled;
    std::string text;
  };
  const Case cases[] = {
      {"custom on, text kept", {kIdPersonalizzato}, true, "C:\\Dati"},
      {"back to the user's: off and empty", {kIdPersonalizzato, kIdUtente}, false, ""},
      {"all users: off and empty", {kIdPersonalizzato, kIdTutti}, false, ""},
      {"custom again: on and empty", {kIdPersonalizzato, kIdUtente, kIdPersonalizzato}, true, ""},
      {"custom clicked twice: text kept", {kIdPersonalizzato, kIdPersonalizzato}, true, "C:\\Dati"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Click(kIdUtente);
    for (size_t i = 0; i < c.clicks.size(); ++i) {
      Click(c.clicks[i]);
      if (i == 0) Type(kIdPercorsoPersonalizzato, "C:\\Dati");
    }
    EXPECT_TRUE(Checked(c.clicks.back()));
    EXPECT_EQ(Enabled(kIdPercorsoPersonalizzato), c.enabled);
    EXPECT_EQ(::IsWindowEnabled(Window().BrowseButton(kIdPercorsoPersonalizzato)) != FALSE,
              c.enabled);
    EXPECT_EQ(GetText(Control(kIdPercorsoPersonalizzato)), c.text);
  }
}

TEST_F(MainWindowTest, BrowseButtonsAskTheirFolderAndFillTheField) {
  Open();
  Type(kIdPercorsoOrigine, "C:\\Prima");
  script.SetNextPath("C:\\Vecchia");
  ::SendMessageW(Window().BrowseButton(kIdPercorsoOrigine), BM_CLICK, 0, 0);
  EXPECT_EQ(GetText(Control(kIdPercorsoOrigine)), "C:\\Vecchia");

  Click(kIdPersonalizzato);
  script.SetNextPath("");  // cancelled: the field keeps its text
  Type(kIdPercorsoPersonalizzato, "C:\\Dati");
  ::SendMessageW(Window().BrowseButton(kIdPercorsoPersonalizzato), BM_CLICK, 0, 0);
  EXPECT_EQ(GetText(Control(kIdPercorsoPersonalizzato)), "C:\\Dati");
  // From the keyboard: F4 in the field.
  script.SetNextPath("C:\\Nuovo");
  ::SendMessageW(Control(kIdPercorsoPersonalizzato), WM_KEYDOWN, VK_F4, 0);
  EXPECT_EQ(GetText(Control(kIdPercorsoPersonalizzato)), "C:\\Nuovo");

  const auto& dialogs = script.FileDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].folder.caption, texts::kBrowseOrigineCaption);
  EXPECT_EQ(dialogs[0].folder.start, "C:\\Prima");
  EXPECT_EQ(dialogs[0].folder.kind, FolderDialogKind::kNative);
  EXPECT_EQ(dialogs[1].folder.caption, texts::kBrowsePersonalizzatoCaption);
  EXPECT_EQ(dialogs[1].folder.kind, FolderDialogKind::kOwn);
  EXPECT_EQ(dialogs[2].folder.start, "C:\\Dati");
}

TEST_F(MainWindowTest, ARunThroughTheWindowRegistersTheCompanyAndCloses) {
  Open();
  FillForCustomRun("PROVA");
  script.SetNextAnswer(kIdYes);  // the confirmation
  script.SetNextAnswer(kIdOk);   // the success box
  Click(kIdAggiorna);
  ASSERT_TRUE(PumpUntil([&] { return m_status.has_value(); })) << Captions();
  EXPECT_EQ(*m_status, 0) << Captions();
  EXPECT_FALSE(::IsWindow(Window().Handle()));  // success closes the window

  ASSERT_EQ(script.Boxes().size(), 2u) << Captions();
  EXPECT_EQ(script.Boxes()[0].caption, texts::kConfirmCaption);
  EXPECT_EQ(script.Boxes()[0].text.rfind(
                std::string(texts::kConfirmQuestion) + texts::kItemPersonalizzato + "'", 0),
            0u);
  EXPECT_EQ(script.Boxes()[1].caption, texts::kSuccessCaption);

  // The company is the last record of the upgraded table.
  ASSERT_TRUE(fs::exists(CompanyTable())) << CompanyTable();
  TDC dc;
  TqrmMemTable table;
  table.LoadFromFileViaFormat(CompanyTable().string(), &dc.SaveFormat);
  for (const char* column : {"DenominazioneBreve", "IBAN", "CndDiciture"})
    EXPECT_NO_THROW(table.FieldByName(column)) << column;
  table.Last();
  EXPECT_EQ(Windows1252ToUtf8(table.FieldByName("DenominazioneBreve").AsString()), "PROVA");
  // The old installation is only read.
  EXPECT_TRUE(fs::exists(origin / "Shared"));
}

TEST_F(MainWindowTest, AnsweringNoTouchesNothingAndLeavesTheFieldsAsTheyWere) {
  Open();
  FillForCustomRun("PROVA");
  bool confirmationEnded = false;
  Window().Form().onConfirmationEnded = [&] { confirmationEnded = true; };
  script.SetNextAnswer(kIdNo);
  Click(kIdAggiorna);
  ASSERT_TRUE(PumpUntil([&] { return confirmationEnded; })) << Captions();
  EXPECT_FALSE(fs::exists(custom));
  EXPECT_EQ(GetText(Control(kIdDenominazioneBreve)), "PROVA");
  EXPECT_EQ(GetText(Control(kIdPercorsoPersonalizzato)), custom.string());
  for (const int id : {kIdAggiorna, kIdPercorsoOrigine, kIdUtente, kIdPercorsoPersonalizzato,
                       kIdDenominazioneBreve})
    EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(MainWindowTest, EnterInTheShortNamePressesAggiorna) {
  Open();
  Type(kIdDenominazioneBreve, "PROVA");
  bool confirmationEnded = false;
  Window().Form().onConfirmationEnded = [&] { confirmationEnded = true; };
  ::SetFocus(Control(kIdDenominazioneBreve));
  // As the keyboard sends it: through the loop, which gives it to the dialog manager.
  ::PostMessageW(Control(kIdDenominazioneBreve), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ASSERT_TRUE(PumpUntil([&] { return confirmationEnded; })) << Captions();
  ASSERT_FALSE(script.Boxes().empty());
  EXPECT_EQ(script.Boxes()[0].caption, texts::kConfirmCaption);
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileTheRunGoesOnAndTheControlsAreOff) {
  Open(true);
  FillForCustomRun("PROVA");
  script.SetNextAnswer(kIdYes);
  script.SetNextAnswer(kIdOk);  // the busy box
  script.SetNextAnswer(kIdOk);  // the success box
  Click(kIdAggiorna);
  m_paced->WaitUntilRunning();

  ::SendMessageW(Window().Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(Window().Handle()));
  ASSERT_EQ(script.Boxes().size(), 2u) << Captions();
  EXPECT_EQ(script.Boxes()[1].text, texts::kBusyText);
  for (const int id : {kIdAggiorna, kIdPercorsoOrigine, kIdUtente, kIdTutti, kIdPersonalizzato,
                       kIdPercorsoPersonalizzato, kIdDenominazioneBreve})
    EXPECT_FALSE(Enabled(id)) << id;
  // The busy pointer over the window.
  EXPECT_TRUE(::SendMessageW(Window().Handle(), WM_SETCURSOR,
                             reinterpret_cast<WPARAM>(Window().Handle()),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));

  m_paced->Release();
  ASSERT_TRUE(PumpUntil([&] { return m_status.has_value(); })) << Captions();
  EXPECT_EQ(*m_status, 0) << Captions();
  EXPECT_TRUE(fs::exists(CompanyTable()));
}

// InstallationPath fills the origin when the window is shown, expanded when
// it is an expandable string; a value that is not a string is an Italian
// warning, and the field stays empty.
TEST_F(MainWindowTest, ShowingTheWindowReadsInstallationPathFromTheRegistry) {
  struct Case {
    const char* name;
    std::optional<DWORD> type;  // none: no value
    std::wstring value;
    std::string field;
    bool errorBox;
  };
  const Case cases[] = {
      {"string", REG_SZ, L"C:\\Quorvantelle", "C:\\Quorvantelle", false},
      {"expandable string, expanded", REG_EXPAND_SZ, L"%RV_TEST_FOLDER%\\Quorvantelle",
       "C:\\Dati\\Quorvantelle", false},
      {"no value", std::nullopt, L"", "", false},
      {"list of strings", REG_MULTI_SZ, L"C:\\Quorvantelle", "", true},
  };
  ::SetEnvironmentVariableW(L"RV_TEST_FOLDER", L"C:\\Dati");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedInstallationPath registry;
    if (c.type) registry.SetString(*c.type, c.value);
    script.Clear();
    RegistryInstallationPath reader;
    MainWindow window(ui, reader);
    window.quitOnDestroy = false;
    window.Show();
    ASSERT_TRUE(PumpUntil([&] { return !c.errorBox || !script.Boxes().empty(); }));
    test::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(GetText(window.Control(kIdPercorsoOrigine)), c.field);
    ASSERT_EQ(script.Boxes().size(), c.errorBox ? 1u : 0u) << Captions();
    if (c.errorBox) {
      EXPECT_EQ(script.Boxes()[0].text, texts::kInstallationPathNotText);
      EXPECT_EQ(script.Boxes()[0].flags & kMbIconMask, kMbIconWarning);
      EXPECT_EQ(::GetFocus(), window.Control(kIdPercorsoOrigine));
      EXPECT_TRUE(::IsWindowVisible(window.Handle()));
    }
  }
}

// The text of a real box (its controls' texts), read while it is up.
BOOL CALLBACK AppendText(HWND child, LPARAM text) {
  *reinterpret_cast<std::string*>(text) += GetText(child) + "\n";
  return TRUE;
}

// Where pictures of the windows go: RV_WINE_PICTURES (a Linux folder seen
// through drive Z:), else nowhere.
std::string PictureFolder() {
  const char* folder = std::getenv("RV_WINE_PICTURES");
  if (!folder || !*folder) return {};
  const std::string path = folder;
  return (path.front() == '/' ? "Z:" + path : path) + "\\";
}

// The part of the screen a window covers, as a PNG file.
void SaveWindowPicture(HWND window, const std::string& file) {
  GdiDesktopGrabber grabber;
  const DesktopImage screen = grabber.GrabDesktop();
  RECT rect{};
  ::GetWindowRect(window, &rect);
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN),
            top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  DesktopImage part;
  part.width = rect.right - rect.left;
  part.height = rect.bottom - rect.top;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x)
      part.pixels.push_back(
          screen.pixels[static_cast<size_t>(y - top) * screen.width + (x - left)]);
  SaveBitmapFile(part, file + ".bmp");
  ConvertBmpToPng(file + ".bmp", file);
  std::filesystem::remove(platform::PathOf(file + ".bmp"));
}

// A full disk at the company table's save, with the program's real boxes: the
// stop names the cause and what to do, in Italian, and the box stands over the
// window. (Wine's disk cannot be filled: the platform seam fails the writes.)
TEST(MainWindowRunTest, AFullDiskStopsTheRunWithItsCauseAndWhatToDo) {
  Win32UiThread ui;
  Win32Dialogs dialogs;
  std::optional<Scoped<Dialogs>> dialogsScope(std::in_place, DialogsSeam, dialogs);
  DialogsMessagePresenter presenter(ui);
  Scoped presenterScope(MessageBoxSeam, presenter);
  rv::test::TempDir dir;
  fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / "old-installation", dir / "Vecchia",
           fs::copy_options::recursive);
  FixedInstallationPath settings(
      {InstallationPathValue::Kind::kString, (dir / "Vecchia").string()});
  MainWindow window(ui, settings);
  ASSERT_TRUE(window.Handle());
  window.quitOnDestroy = false;
  std::optional<int> status;
  window.Form().onRunEnded = [&](RunStatus ended) { status = static_cast<int>(ended); };
  window.Show();
  test::PumpFor(std::chrono::milliseconds(100));
  ::SendMessageW(window.Control(kIdPersonalizzato), BM_CLICK, 0, 0);
  // A folder as a user names it, for the picture.
  const fs::path custom = fs::temp_directory_path() / "Nuovo";
  fs::remove_all(custom);
  SetText(window.Control(kIdPercorsoPersonalizzato), custom.string());
  SetText(window.Control(kIdDenominazioneBreve), "ROSSI");

  std::vector<std::string> captions;
  std::string stopText;
  RECT stopRect{}, mainRect{};
  std::optional<rv::test::InstallFaults> faults;
  // The stop box is read and pictured once it is on the screen, a moment after
  // it is made; then its OK is pressed.
  std::function<void(HWND)> whenUp = [&](HWND box) {
    ::EnumChildWindows(box, &AppendText, reinterpret_cast<LPARAM>(&stopText));
    ::GetWindowRect(box, &stopRect);
    ::GetWindowRect(window.Handle(), &mainRect);
    try {
      if (const std::string folder = PictureFolder(); !folder.empty())
        SaveWindowPicture(box, folder + "windows-stop-disk-full.png");
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    ::PostMessageW(box, TDM_CLICK_BUTTON, kIdOk, 0);
  };
  struct Later {
    static void CALLBACK Run(HWND box, UINT, UINT_PTR id, DWORD) {
      ::KillTimer(box, id);
      if (auto* task = static_cast<std::function<void(HWND)>*>(::GetPropW(box, L"RvLater")))
        (*task)(box);
      ::RemovePropW(box, L"RvLater");
    }
  };
  dialogs.onBoxShown = [&](HWND box) {
    captions.push_back(GetText(box));
    if (captions.back() == texts::kConfirmCaption) {
      ::PostMessageW(box, TDM_CLICK_BUTTON, kIdYes, 0);
      return;
    }
    faults.reset();  // the disk has room again for the picture
    ::SetPropW(box, L"RvLater", &whenUp);
    ::SetTimer(box, 1, 700, &Later::Run);
  };
  faults.emplace();
  (*faults)->FailWritesFrom(1, ENOSPC);  // the disk fills up: the first write of the save
  ::SendMessageW(window.Control(kIdAggiorna), BM_CLICK, 0, 0);
  ASSERT_TRUE(test::PumpUntil([&] { return status.has_value(); }))
      << ::testing::PrintToString(captions) << "\n"
      << stopText;
  dialogsScope.reset();
  EXPECT_EQ(*status, 2);
  EXPECT_EQ(captions, (std::vector<std::string>{texts::kConfirmCaption, texts::kStoppedCaption}));
  for (const char* part : {"non si pu\u00f2 salvare: disco pieno.", "Cosa fare: liberare spazio",
                           "Crea rapporto per l'assistenza",
                           "Il riepilogo non \u00e8 stato scritto nel registro (disco pieno)."})
    EXPECT_NE(stopText.find(part), std::string::npos) << part << "\n" << stopText;
  for (const char* english : {"Disk full", "No space", "inatteso"})
    EXPECT_EQ(stopText.find(english), std::string::npos) << english << "\n" << stopText;
  // Over the middle of the main window.
  EXPECT_LE(std::abs((stopRect.left + stopRect.right) - (mainRect.left + mainRect.right)), 4);
  EXPECT_LE(std::abs((stopRect.top + stopRect.bottom) - (mainRect.top + mainRect.bottom)), 4);
  // The copied table stays whole, the old installation untouched.
  EXPECT_TRUE(fs::exists(custom / "AppData/Shared/Data/Ditta.dat"));
  fs::remove_all(custom);
  EXPECT_EQ(::SendMessageW(window.Control(kIdProgresso), PBM_GETPOS, 0, 0), 0);
}

}  // namespace
}  // namespace rv::win32
