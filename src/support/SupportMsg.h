// Modal message boxes for the Qt-free core. The core asks; a presenter shows:
// the window installs one built on QMessageBox, tests install a recording one,
// and without either the box is written to standard error.
//
// Thread rule: boxes are shown on the user-interface thread only, as the
// window's own boxes are; the presenter and title may be set from any thread
// before that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// Style word of a box (buttons | icon), as the Windows message box takes it.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
inline constexpr uint32_t MB_BUTTONMASK = 0x0000000F;
inline constexpr uint32_t MB_ICONMASK = 0x000000F0;

// Identifiers of the button that closed a box; 0 when no box could be shown.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows a modal box and returns the identifier of the button that closed it.
  // Must not throw.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption,
                             uint32_t flags) = 0;
};

// Writes "caption: text" to standard error and answers IDOK.
class StderrMessagePresenter : public MessagePresenter {
 public:
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
};

// Records every box and answers with the queued answers, then with IDOK.
class RecordingMessagePresenter : public MessagePresenter {
 public:
  struct Box {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
  };
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  void SetNextAnswer(int answer) { m_answers.push_back(answer); }
  const std::vector<Box>& Boxes() const { return m_boxes; }

 private:
  std::vector<Box> m_boxes;
  std::vector<int> m_answers;  // answered front first
};

// The process-wide presenter. It is not owned: it must stay alive until it is
// replaced; nullptr brings back the standard-error presenter.
void SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter& CurrentMessagePresenter();

// Installs a presenter for the lifetime of the object and then puts the
// previous one back (for tests).
class ScopedMessagePresenter {
 public:
  explicit ScopedMessagePresenter(MessagePresenter& presenter);
  ~ScopedMessagePresenter();
  ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
  ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

 private:
  MessagePresenter* m_previous;
};

// The application title used in captions. Until it is set it is the running
// executable's file name without folder and extension (empty if unknown).
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// Shows a box with exactly this text, caption and style word and returns the
// presenter's answer unchanged. Never throws.
int ShowMessageBox(std::string text, std::string caption, uint32_t flags);
// Error box: caption = application title + " - Errore", flags MB_ICONERROR (16).
int ShowErrorMessage(std::string text);

}  // namespace rv
