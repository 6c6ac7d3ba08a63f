// The real task dialogs of Win32Dialogs, read while they are on the screen:
// Italian buttons whatever the system's language, the caption, the details
// behind "Mostra dettagli...", and the answers of the buttons and of Escape.
#include "gui/win32/Win32Dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Win32TestSupport.h"
#include "gui/Texts.h"

namespace rv::win32 {
namespace {

// What a box shows: its caption and the captions of its buttons.
struct Seen {
  std::string caption;
  std::vector<std::string> buttons;
  std::string allText;  // every child's text, to look for strings that must not be there
};

// A button's caption without the '&' that marks its letter.
std::string Caption(const std::string& text) {
  std::string caption;
  for (const char c : text)
    if (c != '&') caption += c;
  return caption;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<Seen*>(param);
  wchar_t className[64] = {};
  ::GetClassNameW(child, className, 64);
  const std::string text = Caption(GetText(child));
  seen->allText += text + "\n";
  // At TDN_CREATED the box itself is not on the screen yet: its controls' own style says.
  const bool shown = ::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE;
  if (shown && _wcsicmp(className, L"Button") == 0 && !text.empty()) seen->buttons.push_back(text);
  return TRUE;
}

// Shows `content` for real, reads the box, then presses `press` (a button's
// id, or 0 for the close box). Returns the answer.
int ShowAndPress(const MessageBoxContent& content, int press, Seen& seen) {
  Win32Dialogs dialogs;
  dialogs.onBoxShown = [&](HWND box) {
    seen.caption = GetText(box);
    ::EnumChildWindows(box, &CollectChild, reinterpret_cast<LPARAM>(&seen));
    if (press == 0) {
      ::PostMessageW(box, WM_CLOSE, 0, 0);  // the close box, Alt+F4
    } else {
      ::PostMessageW(box, TDM_CLICK_BUTTON, static_cast<WPARAM>(press), 0);
    }
  };
  return dialogs.ShowBox(content);
}

bool Has(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

TEST(Win32DialogsTest, BoxesShowItalianButtonsAndAnswerWithTheirIds) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> buttons;
    int press;
    int answer;
  };
  const Case cases[] = {
      {kMbOk | kMbIconInformation, {"OK"}, kIdOk, kIdOk},
      {kMbOkCancel | kMbIconWarning, {"OK", "Annulla"}, kIdCancel, kIdCancel},
      {kMbYesNo | kMbIconQuestion, {"S\u00ec", "No"}, kIdYes, kIdYes},
      {kMbYesNo | kMbIconQuestion, {"S\u00ec", "No"}, kIdNo, kIdNo},
      {kMbYesNoCancel | kMbIconQuestion, {"S\u00ec", "No", "Annulla"}, kIdNo, kIdNo},
      {kMbAbortRetryIgnore | kMbIconError, {"Interrompi", "Riprova", "Ignora"}, kIdRetry, kIdRetry},
      {kMbRetryCancel | kMbIconError, {"Riprova", "Annulla"}, kIdRetry, kIdRetry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons.front() + " flags " + std::to_string(c.flags));
    MessageBoxContent content;
    content.text = "Preparare i dati per l'installazione 'Tutti gli utenti'";
    content.caption = texts::kConfirmCaption;
    content.flags = c.flags;
    Seen seen;
    EXPECT_EQ(ShowAndPress(content, c.press, seen), c.answer);
    EXPECT_EQ(seen.caption, texts::kConfirmCaption);
    for (const std::string& button : c.buttons) EXPECT_TRUE(Has(seen.buttons, button)) << button;
    for (const char* english : {"Yes", "Cancel", "Abort", "Retry", "Ignore"})
      EXPECT_FALSE(Has(seen.buttons, english)) << english;
  }
}

// (Wine's task dialog ignores Escape where no button answers IDCANCEL; Windows
// closes it, with the same answer.)
TEST(Win32DialogsTest, TheCloseBoxGivesTheStylesCancelAnswer) {
  for (const uint32_t flags :
       {kMbOk, kMbOkCancel, kMbYesNo, kMbYesNoCancel, kMbAbortRetryIgnore, kMbRetryCancel}) {
    SCOPED_TRACE(flags);
    MessageBoxContent content{"Testo", "Titolo", flags | kMbIconInformation, "", {}};
    Seen seen;
    EXPECT_EQ(ShowAndPress(content, 0, seen), CancelAnswer(flags));
  }
}

// A keystroke as the keyboard sends it to the box's focused button, through
// the box's own loop.
void Key(HWND box, UINT message, WPARAM key) {
  HWND focus = ::GetFocus();
  ::PostMessageW(focus && ::IsChild(box, focus) ? focus : box, message, key, 0);
}

// The question answers No to Escape and to N (its button's letter), Yes to S,
// and Enter presses the default button the box names.
TEST(Win32DialogsTest, EscapeNAndTheDefaultButtonAnswerTheQuestion) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    int defaultButton;
    int answer;
  };
  const Case cases[] = {
      {"Escape", WM_KEYDOWN, VK_ESCAPE, 0, kIdNo},
      {"N", WM_CHAR, 'n', 0, kIdNo},
      {"S", WM_CHAR, 's', kIdNo, kIdYes},
      {"Enter on Si", WM_KEYDOWN, VK_RETURN, 0, kIdYes},
      {"Enter on No", WM_KEYDOWN, VK_RETURN, kIdNo, kIdNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxContent content{
        "Procedere?", texts::kConfirmCaption, kMbYesNo | kMbIconQuestion, "", {}};
    content.defaultButton = c.defaultButton;
    Win32Dialogs dialogs;
    // Pressed once the box is up with its focus, a little after it is made.
    struct Later {
      static void CALLBACK Press(HWND box, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(box, id);
        if (const auto* key = static_cast<const Case*>(::GetPropW(box, L"RvKey")))
          Key(box, key->message, key->key);
        ::RemovePropW(box, L"RvKey");
      }
    };
    dialogs.onBoxShown = [&](HWND box) {
      ::SetPropW(box, L"RvKey", const_cast<Case*>(&c));
      ::SetTimer(box, 1, 150, &Later::Press);
    };
    EXPECT_EQ(dialogs.ShowBox(content), c.answer);
  }
}

// A box stands over the middle of the window it belongs to.
TEST(Win32DialogsTest, ABoxIsCentredOverItsWindow) {
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"Finestra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                 30, 700, 500, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  ::SetActiveWindow(owner);
  test::PumpFor(std::chrono::milliseconds(100));
  RECT ownerRect{}, boxRect{};
  ::GetWindowRect(owner, &ownerRect);
  Win32Dialogs dialogs;
  dialogs.onBoxShown = [&](HWND box) {
    ::GetWindowRect(box, &boxRect);
    ::PostMessageW(box, TDM_CLICK_BUTTON, kIdOk, 0);
  };
  MessageBoxContent content{"Testo", "Titolo", kMbOk | kMbIconInformation, "", {}};
  EXPECT_EQ(dialogs.ShowBox(content), kIdOk);
  const int dx = (boxRect.left + boxRect.right) / 2 - (ownerRect.left + ownerRect.right) / 2;
  const int dy = (boxRect.top + boxRect.bottom) / 2 - (ownerRect.top + ownerRect.bottom) / 2;
  EXPECT_LE(std::abs(dx), 2) << boxRect.left << "," << boxRect.top;
  EXPECT_LE(std::abs(dy), 2) << boxRect.left << "," << boxRect.top;
  ::DestroyWindow(owner);
}

TEST(Win32DialogsTest, DetailsAndExtraButtonsUseTheLayersTexts) {
  MessageBoxContent content;
  content.text = "La preparazione dei dati si \u00e8 interrotta.";
  content.caption = texts::kStoppedCaption;
  content.flags = kMbOk | kMbIconError;
  content.details = "Messaggio del programma: disco pieno";
  content.extraButtons.push_back({kIdReport, texts::kReportButton});
  Seen seen;
  EXPECT_EQ(ShowAndPress(content, kIdReport, seen), kIdReport);
  EXPECT_TRUE(Has(seen.buttons, texts::kReportButton));
  EXPECT_TRUE(Has(seen.buttons, texts::kButtonOk));
  EXPECT_NE(seen.allText.find(texts::kShowDetails), std::string::npos) << seen.allText;
  for (const char* english : {"Show details", "Hide details", "See details"})
    EXPECT_EQ(seen.allText.find(english), std::string::npos) << seen.allText;
}

// What the fake MAPISendMailW was given.
struct SentMail {
  int calls = 0;
  ULONG flags = 0;
  HWND window = nullptr;
  std::wstring subject, text;
  std::vector<std::pair<std::wstring, std::wstring>> recipients;  // name, address
  std::vector<std::pair<std::wstring, std::wstring>> files;       // path, name
  ULONG answer = 0;
};
SentMail g_sent;

ULONG WINAPI FakeSendMail(ULONG_PTR, ULONG_PTR window, MapiMessageW* message, ULONG flags, ULONG) {
  ++g_sent.calls;
  g_sent.flags = flags;
  g_sent.window = reinterpret_cast<HWND>(window);
  g_sent.subject = message->lpszSubject;
  g_sent.text = message->lpszNoteText;
  g_sent.recipients.clear();
  for (ULONG i = 0; i < message->nRecipCount; ++i)
    g_sent.recipients.emplace_back(message->lpRecips[i].lpszName, message->lpRecips[i].lpszAddress);
  g_sent.files.clear();
  for (ULONG i = 0; i < message->nFileCount; ++i)
    g_sent.files.emplace_back(message->lpFiles[i].lpszPathName, message->lpFiles[i].lpszFileName);
  return g_sent.answer;
}

// "Invia" on Windows: MAPISendMailW (a fake in its place: Wine's MAPI has no
// mail program) gets the subject, the text with Windows line ends, the
// support address and the archive; the mail program's window asks the user.
TEST(Win32DialogsTest, MailGoesThroughMapiSendMailW) {
  Win32Dialogs dialogs;
  dialogs.sendMail = &FakeSendMail;
  MailMessage mail{"assistenza@sorvelta.example", "Rapporto di errore \u00e8",
                   "In allegato.\n\nErrore livello 0", "C:\\Dati\\Debug\\Excp.exc"};
  struct Case {
    ULONG answer;
    bool taken;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{26, false}}) {
    SCOPED_TRACE(c.answer);  // success, closed unsent by the user, failure, not supported
    g_sent = {};
    g_sent.answer = c.answer;
    EXPECT_EQ(dialogs.ComposeMail(mail), c.taken);
    EXPECT_EQ(g_sent.calls, 1);
  }
  EXPECT_EQ(g_sent.flags, 0x1u | 0x8u);  // MAPI_LOGON_UI | MAPI_DIALOG
  EXPECT_EQ(g_sent.subject, L"Rapporto di errore \u00e8");
  EXPECT_EQ(g_sent.text, L"In allegato.\r\n\r\nErrore livello 0");
  using Pair = std::pair<std::wstring, std::wstring>;
  EXPECT_EQ(
      g_sent.recipients,
      (std::vector<Pair>{{L"assistenza@sorvelta.example", L"SMTP:assistenza@sorvelta.example"}}));
  EXPECT_EQ(g_sent.files, (std::vector<Pair>{{L"C:\\Dati\\Debug\\Excp.exc", L"Excp.exc"}}));
  // No address set: no recipient, the user types one.
  mail.to.clear();
  g_sent = {};
  EXPECT_TRUE(dialogs.ComposeMail(mail));
  EXPECT_TRUE(g_sent.recipients.empty());
}

TEST(Win32DialogsTest, OpenDocumentFailsForAFileThatIsNotThere) {
  EXPECT_FALSE(Win32Dialogs().OpenDocument("Z:\\nessuna\\cartella\\ExcpScreen.png"));
}

}  // namespace
}  // namespace rv::win32
