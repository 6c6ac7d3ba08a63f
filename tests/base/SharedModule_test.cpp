/*
 * Checks how an error report is decided and described: ReportException, the request built from a
 * caught exception, the extended message, and how addresses are printed relative to their module.
 * Each test swaps the message boxes, report sender, report window and application title through
 * Scoped seams, so no real window or box appears. Request builds a report with a fixed module and
 * line and varies only the level and the displayed text, which lets the expected caption be
 * written out in full.
 */
#include "base/SharedModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/Exception.h"
#include "base/RecordingMessagePresenter.h"
#include "base/SupportMsg.h"
#include "platform/Platform.h"
#include "report/ReportTestSupport.h"

namespace rv::test {
namespace {

// Holds the line of the Raise call just below; ThrowLine is compared with it later, so the two
// lines must stay adjacent.
constexpr int kThrowLine = __LINE__ + 1;
[[noreturn]] void ThrowDiskFull() { Raise<EInOutError>("Disk full"); }

std::string ProgramName() {
  return std::filesystem::path(platform::Platform::Default().ExecutablePath()).filename().string();
}

// The module and line set here reappear in the caption `after` expects, and ExceptionObject stays
// unset, which is why the window receives "No message".
TReportRequest Request(int8_t level, std::string displayed) {
  TReportRequest request;
  request.DisplayedMessage = std::move(displayed);
  request.ExceptionMessage = "Disk full";
  request.FunctionName = "Salva";
  request.Line = 412;
  request.Module = "D:\\Progetti\\Support\\SupportDB";
  request.Level = level;
  return request;
}

// Accepts every send; only its address matters, which must reach the window unchanged.
struct RecordingSender : TReportSender {
  bool Send(const std::vector<std::string>&, const std::vector<std::string>&) override {
    return true;
  }
};

// The cases show the rule: level 1 shows an error box captioned with the title only when there is
// displayed text and never opens the window; level 0 and below always open the window and add a
// box with the module and line when there is text; level 2 and above show nothing.
TEST(SharedModuleTest, LevelDecidesBoxesAndWindow) {
  const Scoped title(ApplicationTitleSeam, std::string("ruviziziv"));
  const std::string after = "Errore nell'applicazione - (D:\\Progetti\\Support\\SupportDB,412)";
  const struct {
    int8_t level;
    std::string displayed;
    bool window;
    std::vector<std::string> captions;  // boxes in order, as "caption|text"
  } cases[] = {
      {1, "", false, {}},  // the loader's call: nothing at all
      {1, "Archivio danneggiato", false, {"ruviziziv - Errore|Archivio danneggiato"}},
      {0, "", true, {}},
      {0, "Archivio danneggiato", true, {after + "|Archivio danneggiato"}},
      {-1, "Archivio danneggiato", true, {after + "|Archivio danneggiato"}},
      {-128, "", true, {}},
      {2, "Archivio danneggiato", false, {}},
      {127, "Archivio danneggiato", false, {}},
  };
  RecordingSender sender;
  const Scoped senderScope(ReportSenderSeam, sender);
  for (const auto& c : cases) {
    RecordingMessagePresenter boxes;
    Scoped scopedBoxes(MessageBoxSeam, boxes);
    int runs = 0;
    size_t boxesBeforeWindow = 0;
    // Counts the window's runs and records how many boxes exist at the moment it opens.
    Scoped window(ReportWindowSeam, [&](const TReportRequest& request, const std::string& extended,
                                        TReportSender* given) {
      ++runs;
      boxesBeforeWindow = boxes.Boxes().size();
      EXPECT_EQ(request.Level, c.level);
      EXPECT_EQ(extended, "No message");
      EXPECT_EQ(given, &sender);
    });
    ReportException(Request(c.level, c.displayed));
    EXPECT_EQ(runs, c.window ? 1 : 0) << int{c.level};
    // The count stays 0 when the window never runs, so this only bites in the window cases, where
    // it shows that the window comes before any box.
    EXPECT_EQ(boxesBeforeWindow, 0u) << int{c.level};
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes()) {
      shown.push_back(box.caption + "|" + box.text);
      EXPECT_EQ(box.flags, kMbIconError);
    }
    EXPECT_EQ(shown, c.captions) << int{c.level};
  }
}

TEST(SharedModuleTest, RequestTakesTheThrowRecordAndTheAddressOfTheThrow) {
  try {
    ThrowDiskFull();
  } catch (const Exception& error) {
    // MakeReportRequest reads the throw record that Raise left on this thread: the class name,
    // source file and line of the throw.
    const TReportRequest request = MakeReportRequest("", error, "Test", 7, "mod", 0);
    EXPECT_EQ(request.ExceptionMessage, "Disk full");
    // The request points at the caught object itself.
    EXPECT_EQ(request.ExceptionObject, &error);
    EXPECT_EQ(request.ThrowExceptionName, "EInOutError");
    EXPECT_EQ(std::filesystem::path(request.ThrowModule).filename(), "SharedModule_test.cpp");
    EXPECT_EQ(request.ThrowLine, std::to_string(kThrowLine));

    // The address lies in this program's code: the extended message names the
    // program and prints the address relative to where the program was loaded.
    const auto mapped = MappedModuleOf(request.ExceptionAddress);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->path, platform::Platform::Default().ExecutablePath());
    const auto offset = reinterpret_cast<std::uintptr_t>(request.ExceptionAddress) - mapped->base;
    // The offset must fit 32 bits for the eight-digit %08X form to match what ExtendedMessage
    // prints.
    ASSERT_LE(offset, 0xFFFFFFFFu);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(offset));
    EXPECT_EQ(ExtendedMessage(request),
              "Exception EInOutError in module " + ProgramName() + " at " + hex + ".\nDisk full.");
  }
  // A thread that never threw through Raise has an empty record.
  std::thread([] {
    try {
      throw std::runtime_error("boom");
    } catch (const std::exception& error) {
      const TReportRequest request = MakeReportRequest("", error, "Test", 7, "mod", 0);
      EXPECT_EQ(request.ThrowExceptionName, "");
      EXPECT_EQ(request.ThrowModule, "");
      EXPECT_EQ(request.ThrowLine, "0");
      EXPECT_EQ(request.ExceptionAddress, nullptr);
    }
  }).join();
}

TEST(SharedModuleTest, ExtendedMessageForms) {
  const std::string program = ProgramName();
  const EConvertError withPeriod("'x' is not a valid integer value.");
  const EConvertError empty("");
  const std::runtime_error foreign("boom");
  // No object gives "No message"; otherwise the class name and module come first and the object's
  // text follows the newline with no full stop added. For 0x12AB the printed value is the located
  // offset 0x2AB, not the raw address, and a standard exception is named std::runtime_error.
  const struct {
    const std::exception* object;
    const void* address;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, "No message"},
      {&withPeriod, nullptr,
       "Exception EConvertError in module " + program +
           " at 00000000.\n'x' is not a valid integer value."},
      {&empty, reinterpret_cast<const void*>(0x12AB),
       "Exception EConvertError in module " + program + " at 000002AB.\n"},
      {&foreign, nullptr, "Exception std::runtime_error in module " + program + " at 00000000.\n"},
  };
  for (const auto& c : cases) {
    TReportRequest request;
    request.ExceptionObject = c.object;
    request.ExceptionAddress = c.address;
    EXPECT_EQ(ExtendedMessage(request), c.expected);
  }

  // The description is cut to 2047 bytes, never inside a character.
  std::string accents;
  // 1500 two-byte characters make 3000 bytes; the cut at 2047 may back off one byte to a character
  // boundary, so the length is 2046 or 2047 and ends on a whole character.
  for (int i = 0; i < 1500; ++i) accents += "\xC3\xA8";  // è
  const EInOutError accented(accents);
  TReportRequest request;
  request.ExceptionObject = &accented;
  const std::string cut = ExtendedMessage(request);
  EXPECT_LE(cut.size(), 2047u);
  EXPECT_GE(cut.size(), 2046u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\xC3\xA8");
  EXPECT_EQ(cut.rfind("Exception EInOutError in module ", 0), 0u);
}

TEST(SharedModuleTest, AddressesPrintRelativeToTheirModule) {
  // At least eight upper-case digits, zero-padded; wider values keep every digit.
  EXPECT_EQ(HexAddress(0x12AB), "000012AB");
  EXPECT_EQ(HexAddress(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(HexAddress(0x1234567890ull), "1234567890");  // never cut

  // A null address lies in no module, yet it is named after the program with offset 0.
  const ReportAddress null = LocateReportAddress(nullptr);
  EXPECT_FALSE(null.inModule);
  EXPECT_EQ(null.moduleName, ProgramName());
  EXPECT_EQ(null.offset, 0u);
  EXPECT_EQ(LocateReportAddress(reinterpret_cast<const void*>(0x12AB)).offset, 0x2ABu);

  // An address in a shared library names the library.
  const void* inLibrary = reinterpret_cast<const void*>(&std::strlen);
  const auto mapped = MappedModuleOf(inLibrary);
  ASSERT_TRUE(mapped);
  const ReportAddress located = LocateReportAddress(inLibrary);
  EXPECT_TRUE(located.inModule);
  // The loader may name the library by a link to its file (libasan.so.8).
  const std::filesystem::path mappedPath(mapped->path);
  // The two sides are compared as canonical paths because the reported name may be a link to the
  // mapped file.
  EXPECT_EQ(std::filesystem::canonical(mappedPath.parent_path() / located.moduleName),
            std::filesystem::canonical(mappedPath));
  EXPECT_EQ(located.offset, reinterpret_cast<std::uintptr_t>(inLibrary) - mapped->base);
}

}  // namespace
}  // namespace rv::test
