// The Win32 report window driven through its controls: placed by
// ReportLayout at every size, modal over its owner, "Salva" writing the
// archive where the save dialog says, minimising taking the program along.
#include "gui/win32/Win32ExceptMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "Win32TestSupport.h"
#include "base/Exception.h"
#include "base/SharedModule.h"
#include "gui/Layout.h"
#include "gui/Texts.h"

namespace rv::win32 {
namespace {

namespace fs = std::filesystem;
using test::PlaceOf;

// A desktop of one colour, so that no test depends on the screen.
class FlatDesktop : public DesktopGrabber {
 public:
  // Returns a fixed 64 by 48 image, 3072 pixels all set to one value, so the pixel count always
  // matches width times height.
  DesktopImage GrabDesktop() override {
    DesktopImage image;
    image.width = 64;
    image.height = 48;
    image.pixels.assign(64 * 48, 0x336699);
    return image;
  }
  // These do nothing, so whatever the window minimises, restores or copies never goes through this
  // grabber.
  void MinimizeApplication() override {}
  void RestoreApplication() override {}
  void ProcessEvents() override {}
  void SetClipboard(const DesktopImage&) override {}
};

// A top-level window standing for the main window.
class OwnerWindow {
 public:
  // The owner is a plain visible static window at 50,50, 300 by 200, so the report window has a
  // real top-level window to disable while it is modal.
  OwnerWindow() {
    m_window =
        ::CreateWindowExW(0, WC_STATICW, L"Proprietario", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                          300, 200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ~OwnerWindow() { ::DestroyWindow(m_window); }
  HWND get() const { return m_window; }

 private:
  // Destroyed with the fixture; gtest builds a new fixture for each test, so every test gets its
  // own owner.
  HWND m_window;
};

// Each test builds the report window over `owner` and reads what the scripted dialogs and document
// openings recorded through `script`.
class ReportWindowTest : public test::ScriptedTest {
 protected:
  // Shows a report in a new window and runs `drive` on it while it is up;
  // `drive` ends by closing it.
  void ShowReport(const std::function<void(ReportWindow&)>& drive) {
    // Both the desktop and the window live only for this call: ShowReport returns only after
    // `drive` has closed the window.
    FlatDesktop desktop;
    ReportWindow window(owner.get(), desktop);
    ASSERT_TRUE(window.Handle());
    window.Form().ScreenCapture.Delay = 0;
    // onShown first checks that the owner is disabled, so every test also checks modality before
    // its own steps.
    window.onShown = [&](ReportWindow& shown) {
      EXPECT_FALSE(::IsWindowEnabled(owner.get()));  // modal over the owner
      drive(shown);
    };
    // A real Exception is raised and caught so that MakeReportRequest gets one to describe.
    try {
      Raise<Exception>("Errore di prova");
    } catch (const Exception& error) {
      window.Form().ShowReport(
          MakeReportRequest("", error, "ReportWindowTest", __LINE__, "test.cpp", DialogLevel),
          "Errore di prova");
    }
    // Once the window has closed, the owner must be enabled again.
    EXPECT_TRUE(::IsWindowEnabled(owner.get()));
  }
  // SendMessageW waits until the click has been handled, so the next line already sees what the
  // button did.
  static void Press(ReportWindow& window, int id) {
    ::SendMessageW(window.Control(id), BM_CLICK, 0, 0);
  }
  // The client size in device pixels is converted to design units with MulDiv(size, kDesignDpi,
  // dpi). ReportLayout places the controls in those units, and Scale converts each place back. For
  // example, if kDesignDpi is 96 and dpi is 144, a 690 pixel client width is asked for as 460.
  static void ExpectPlacedFor(ReportWindow& window) {
    RECT client;
    ::GetClientRect(window.Handle(), &client);
    const int dpi = window.Dpi();
    const layout::ReportPlaces p = layout::ReportLayout(::MulDiv(client.right, kDesignDpi, dpi),
                                                        ::MulDiv(client.bottom, kDesignDpi, dpi));
    const std::pair<int, layout::Rect> places[] = {
        {kIdChiudi, p.BtnChiudi},
        {kIdInvia, p.BtnInvia},
        {kIdSalva, p.BtnSalva},
        {kIdMemoErrore, p.MemoErrore},
        {kIdAllegaImmagine, p.ChkAllegaImmagine},
        {kIdFileImmagine, p.EditS_FileImmagine},
        {kIdMostraImmagine, p.BtnMostraImmagine},
        {kIdAiuto, p.Aiuto},
    };
    // Each control must sit exactly on its scaled place; client.right in the message tells which
    // size failed.
    for (const auto& [id, rect] : places)
      EXPECT_EQ(PlaceOf(window.Control(id)), Scale(rect, dpi)) << id << " at " << client.right;
    // The "..." button stays 3 pixels (at 96 dpi) right of the path field;
    // edges are scaled one by one, so a pixel either way above 96 dpi.
    EXPECT_NEAR(PlaceOf(window.Control(kIdMostraImmagine)).x -
                    PlaceOf(window.Control(kIdFileImmagine)).Right(),
                Scale(3, dpi), 1);
  }

  OwnerWindow owner;
  rv::test::TempDir dir;
};

TEST_F(ReportWindowTest, ShowsTheReportWithTheLayersTextsAndControlsPlacedAtEverySize) {
  ShowReport([&](ReportWindow& window) {
    EXPECT_EQ(GetText(window.Handle()), texts::kReportTitle);
    const std::pair<int, const char*> texts[] = {
        {kIdChiudi, texts::kBtnChiudi},
        {kIdInvia, texts::kBtnInvia},
        {kIdSalva, texts::kBtnSalva},
        {kIdAllegaImmagine, texts::kChkAllegaImmagine},
        {kIdMostraImmagine, texts::kBtnMostraImmagine},
        {kIdTitoloErrore, texts::kTitoloErrore},
    };
    // Each button, the check box and the error title show the text layer's strings.
    for (const auto& [id, text] : texts) EXPECT_EQ(GetText(window.Control(id)), text) << id;
    // The memo holds the report lines, the path field the screenshot.
    const std::string memo = GetText(window.Control(kIdMemoErrore));
    ASSERT_FALSE(window.Form().Lines().empty());
    EXPECT_NE(memo.find(window.Form().Lines().front()), std::string::npos);
    EXPECT_NE(memo.find("Errore di prova"), std::string::npos);
    const std::string image = GetText(window.Control(kIdFileImmagine));
    EXPECT_NE(image.find("ExcpScreen.png"), std::string::npos) << image;
    // The screenshot path can be read but not typed into.
    EXPECT_TRUE(::GetWindowLongW(window.Control(kIdFileImmagine), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(window.Aiuto().Box().Lines().size(), std::size(texts::kAiutoLines));
    // The help text is whole, down to the last "Invia.", at the design size.
    const layout::Rect aiuto = PlaceOf(window.Control(kIdAiuto));
    const auto font =
        reinterpret_cast<HFONT>(::SendMessageW(window.Control(kIdAiuto), WM_GETFONT, 0, 0));
    // The half-height check must fail, which shows that DrawsAllText really tells a clipped text
    // from a whole one.
    EXPECT_TRUE(window.Aiuto().DrawsAllText(font, aiuto.width, aiuto.height));
    EXPECT_FALSE(window.Aiuto().DrawsAllText(font, aiuto.width, aiuto.height / 2));

    RECT client;
    ::GetClientRect(window.Handle(), &client);
    // The window opens at the design client size, scaled to its dpi.
    EXPECT_EQ(client.right, Scale(layout::kReportClientWidth, window.Dpi()));
    EXPECT_EQ(client.bottom, Scale(layout::kReportClientHeight, window.Dpi()));
    ExpectPlacedFor(window);
    // Resized by the user: placed again, larger and smaller.
    for (const SIZE size : {SIZE{700, 560}, SIZE{460, 470}}) {
      ::SetWindowPos(window.Handle(), nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      ExpectPlacedFor(window);
    }
    // Never so small that the buttons or the memo go.
    ::SetWindowPos(window.Handle(), nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(window.Handle(), &client);
    // Asked for 50 by 50, the window keeps a client width of at least 305 design units.
    EXPECT_GE(client.right, Scale(305, window.Dpi()));
    EXPECT_GT(PlaceOf(window.Control(kIdMemoErrore)).height, 0);
    Press(window, kIdChiudi);
  });
}

// The path is set before the window opens, so the scripted save dialog answers with it; it has no
// extension, and ".exc" is expected to be added.
TEST_F(ReportWindowTest, SalvaWritesTheArchiveWhereTheSaveDialogSays) {
  const fs::path chosen = dir / "Rapporto";  // the extension is added
  script.SetNextPath(chosen.string());
  ShowReport([&](ReportWindow& window) {
    Press(window, kIdSalva);
    Press(window, kIdChiudi);
  });
  // "Salva" asked exactly one save dialog, with the report's caption and filter.
  ASSERT_EQ(script.FileDialogs().size(), 1u);
  const SaveFileRequest& asked = script.FileDialogs()[0].save;
  EXPECT_EQ(asked.caption, texts::kSaveReportCaption);
  EXPECT_EQ(asked.filterName, texts::kSaveReportFilter);
  const fs::path archive = dir / "Rapporto.exc";
  ASSERT_TRUE(fs::exists(archive));
  const std::string bytes = rv::test::ReadFile(archive);
  // "PK\3\4" is the signature of a zip local file header. The entry names show up as plain bytes
  // in the archive.
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4));
  EXPECT_NE(bytes.find("ExcpText.txt"), std::string::npos);
  EXPECT_NE(bytes.find("ExcpScreen.png"), std::string::npos);
}

TEST_F(ReportWindowTest, TheTickedBoxLeavesThePictureOutOfTheArchive) {
  const fs::path chosen = dir / "SoloTesto.exc";
  script.SetNextPath(chosen.string());
  ShowReport([&](ReportWindow& window) {
    // One click ticks the box; ImageExcluded then reports the picture as left out.
    Press(window, kIdAllegaImmagine);
    EXPECT_TRUE(window.ImageExcluded());
    Press(window, kIdSalva);
    Press(window, kIdChiudi);
  });
  const std::string bytes = rv::test::ReadFile(chosen);
  EXPECT_NE(bytes.find("ExcpText.txt"), std::string::npos);
  // Neither the PNG nor any other ExcpScreen entry may be in the archive.
  EXPECT_EQ(bytes.find("ExcpScreen"), std::string::npos);
}

TEST_F(ReportWindowTest, ThePictureOpensFromItsButtonAndFromADoubleClickOnThePath) {
  ShowReport([&](ReportWindow& window) {
    Press(window, kIdMostraImmagine);
    ::SendMessageW(window.Control(kIdFileImmagine), WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    // One opening comes from the "..." button and one from the double-click on the path field. The
    // guard keeps the index read from running when nothing was opened.
    EXPECT_EQ(script.OpenedDocuments().size(), 2u);
    if (!script.OpenedDocuments().empty()) {
      EXPECT_EQ(script.OpenedDocuments()[0], window.Form().ImagePath);
    }
    Press(window, kIdChiudi);
  });
}

// WM_COMMAND with IDCANCEL is what a dialog gets for Escape; SC_CLOSE is the close box. ShowReport
// checks that the owner is enabled again after both.
TEST_F(ReportWindowTest, EscapeAndTheCloseBoxCloseIt) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    ShowReport([&](ReportWindow& window) {
      if (escape) {
        ::SendMessageW(window.Handle(), WM_COMMAND, IDCANCEL, 0);
      } else {
        ::SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
  }
}

TEST_F(ReportWindowTest, MinimisingItMinimisesTheProgram) {
  ShowReport([&](ReportWindow& window) {
    ::SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Pumping gives the minimise time to reach the owner before it is checked.
    test::PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(::IsIconic(owner.get()));
    ::ShowWindow(owner.get(), SW_RESTORE);
    Press(window, kIdChiudi);
  });
}

// The reporter's path: a level 0 report from a worker thread opens the window
// on the UI thread and returns when it is closed.
TEST_F(ReportWindowTest, AReportFromAWorkerOpensTheWindowOnTheUiThread) {
  // Set inside onShown, so it is true only if the window came up on the UI thread.
  bool shown = false;
  // For the scope of the test, ReportWindowSeam runs this lambda through `ui`. The lambda builds
  // the window as ShowReport does and also hands it the request's sender.
  const Scoped reporter(
      ReportWindowSeam,
      MakeReportWindowRunner(ui, [&](const TReportRequest& request, const std::string& extended,
                                     TReportSender* sender) {
        FlatDesktop desktop;
        ReportWindow window(owner.get(), desktop);
        window.Form().ScreenCapture.Delay = 0;
        window.onShown = [&](ReportWindow& up) {
          shown = ui.IsUiThread();
          Press(up, kIdChiudi);
        };
        window.Form().ReportSenderRef = sender;
        window.Form().ShowReport(request, extended);
      }));
  // Atomic, because the worker writes it while this thread reads it.
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    try {
      Raise<Exception>("Errore nel lavoro");
    } catch (const Exception& error) {
      // ReportException is called on the worker; per the test's claim, it returns only after the
      // window it opened has been closed.
      ReportException(MakeReportRequest("", error, "Worker", __LINE__, "test.cpp", DialogLevel));
    }
    returned = true;
  });
  // This thread pumps messages while it waits, so the window can run here. It fails if `returned`
  // never becomes true.
  EXPECT_TRUE(test::PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace rv::win32
