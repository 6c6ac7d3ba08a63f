/*
 * Checks the toolkit-free message boxes through the MessageBoxSeam and ApplicationTitleSeam seams:
 * plain boxes pass their text, caption and flags straight through and return the presenter's
 * answer, error boxes build their caption from the title, and exception boxes add a full stop by a
 * character rule. Without a presenter the box goes to standard error and answers OK. Scoped
 * replacements nest and restore the previous presenter or title on leaving, and a presenter that
 * throws yields 0 instead of passing the exception on.
 */
#include "base/SupportMsg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/RecordingMessagePresenter.h"

namespace rv::test {
namespace {

TEST(SupportMsgTest, ShowMessageBoxPassesEverythingThroughAndReturnsTheAnswer) {
  RecordingMessagePresenter presenter;
  Scoped scope(MessageBoxSeam, presenter);
  presenter.SetNextAnswer(kIdYes);
  // Answers are consumed in order, so the second call gets 0.
  presenter.SetNextAnswer(0);  // the platform could not show the box
  EXPECT_EQ(ShowMessageBox("Procedere?", "Conferma operazione", kMbYesNo | kMbIconQuestion),
            kIdYes);
  EXPECT_EQ(ShowMessageBox("", "", 0xFFFFFFFF), 0);
  ASSERT_EQ(presenter.Boxes().size(), 2u);
  EXPECT_EQ(presenter.Boxes()[0].text, "Procedere?");
  EXPECT_EQ(presenter.Boxes()[0].caption, "Conferma operazione");
  // The flags arrive unchanged: the Yes/No and question flags together are 0x24, and all ones
  // passes through on the second call.
  EXPECT_EQ(presenter.Boxes()[0].flags, 0x24u);
  EXPECT_EQ(presenter.Boxes()[1].flags, 0xFFFFFFFFu);
}

TEST(SupportMsgTest, ErrorBoxCaptionIsTheTitleWithErroreAndOneOkButton) {
  RecordingMessagePresenter presenter;
  Scoped scope(MessageBoxSeam, presenter);
  const struct {
    std::string title, text, caption;
  } cases[] = {
      {"ruviziziv", "Disco pieno", "ruviziziv - Errore"},
      {"", "Disco pieno", " - Errore"},                 // the leading blank stays
      {"ruviziziv-cli", "", "ruviziziv-cli - Errore"},  // an empty text still shows a box
  };
  for (const auto& c : cases) {
    const Scoped title(ApplicationTitleSeam, c.title);
    EXPECT_EQ(ShowErrorMessage(c.text), kIdOk);
    EXPECT_EQ(presenter.Boxes().back().text, c.text);
    EXPECT_EQ(presenter.Boxes().back().caption, c.caption);
    // Every case gets the same flags value 16, whatever the title or text.
    EXPECT_EQ(presenter.Boxes().back().flags, 16u);
  }
}

TEST(SupportMsgTest, DefaultErrorDisplayAddsAFullStopOnlyAfterCharactersAboveIt) {
  RecordingMessagePresenter presenter;
  Scoped scope(MessageBoxSeam, presenter);
  const Scoped title(ApplicationTitleSeam, std::string("ruviziziv"));
  const struct {
    std::string message, text;
  } cases[] = {
      {"Disco pieno", "Disco pieno."},
      {"Invalid data type for 'InstallationPath'", "Invalid data type for 'InstallationPath'"},
      {"Finito.", "Finito."},
      {"Errore 42", "Errore 42."},  // digits are above the full stop
      {"Perch\xc3\xa9", "Perch\xc3\xa9."},
      {"Sicuro?", "Sicuro?."},  // '?' is above it too
      {"a-", "a-"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowException(c.message), kIdOk);
    EXPECT_EQ(presenter.Boxes().back().text, c.text) << c.message;
    // Unlike ShowErrorMessage, the caption is the bare title without " - Errore".
    EXPECT_EQ(presenter.Boxes().back().caption, "ruviziziv");
    EXPECT_EQ(presenter.Boxes().back().flags, kMbOk | kMbIconError);
  }
}

TEST(SupportMsgTest, WithoutAPresenterTheBoxGoesToStandardErrorAndAnswersOk) {
  const Scoped title(ApplicationTitleSeam, std::string("ruviziziv-cli"));
  // With no presenter in scope the default writes "caption: text" and a newline to standard error
  // and answers OK.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowErrorMessage("Impossibile aprire il file"), kIdOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ruviziziv-cli - Errore: Impossibile aprire il file\n");
}

TEST(SupportMsgTest, PresentersNestAndAFailingOneGivesZero) {
  class Throwing : public MessagePresenter {
    int ShowMessageBox(const std::string&, const std::string&, uint32_t) override {
      throw std::runtime_error("no display");
    }
  } throwing;
  RecordingMessagePresenter outer;
  {
    Scoped outerScope(MessageBoxSeam, outer);
    {
      Scoped innerScope(MessageBoxSeam, throwing);
      // The throw is caught inside ShowMessageBox, which answers 0.
      EXPECT_EQ(ShowMessageBox("a", "b", kMbOk), 0);
    }
    // Leaving the inner scope restores the outer presenter, not the default.
    EXPECT_EQ(&CurrentMessagePresenter(), &outer);
  }
  // After every scope has closed, the default standard-error presenter is current again; outer
  // recorded nothing because the inner presenter took the only call.
  EXPECT_NE(dynamic_cast<StderrMessagePresenter*>(&CurrentMessagePresenter()), nullptr);
  EXPECT_TRUE(outer.Boxes().empty());
}

TEST(SupportMsgTitleTest, DefaultTitleIsTheExecutableNameAndTitlesNest) {
  // The default title is the name of the test executable, and it returns once both nested scopes
  // close.
  EXPECT_EQ(ApplicationTitle(), "test_base");
  {
    const Scoped outer(ApplicationTitleSeam, std::string("ruviziziv"));
    {
      const Scoped inner(ApplicationTitleSeam, std::string("ruviziziv-cli"));
      EXPECT_EQ(ApplicationTitle(), "ruviziziv-cli");
    }
    EXPECT_EQ(ApplicationTitle(), "ruviziziv");
  }
  EXPECT_EQ(ApplicationTitle(), "test_base");
}

}  // namespace
}  // namespace rv::test
