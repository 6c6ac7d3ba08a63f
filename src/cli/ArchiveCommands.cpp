// ruviziziv-cli zip and png: the report archive writer and the image conversion
// of the error report, for support staff and tests.
//
//   zip ARCHIVE FILE...          0 written; 1 written, or ended, with a reported
//                                problem or a file left out (texts on standard
//                                error); 2 not written (a file that was at
//                                ARCHIVE is left as it was)
//   png SOURCE TARGET [LEVEL]    0 converted; 2 not converted
//
// A failure's reason follows the writer's own text on standard error.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "image/SupportGraphics.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "report/Zip.h"

namespace rv::cli {

namespace {

namespace fs = std::filesystem;

struct ZipOptions {
  std::string archive;
  std::vector<std::string> files;
};

struct PngOptions {
  std::string source;
  std::string target;
  std::string level = "9";
};

// Any integer is a level (it is clamped to 0..9 later); numbers beyond the
// range of int saturate instead of failing.
bool ParseLevel(const std::string& text, int& level) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || end == text.c_str() || text.find_first_of(" \t\n") != std::string::npos)
    return false;
  if (value > INT_MAX || (errno == ERANGE && value > 0)) {
    level = INT_MAX;
  } else if (value < INT_MIN || (errno == ERANGE && value < 0)) {
    level = INT_MIN;
  } else {
    level = static_cast<int>(value);
  }
  return true;
}

// The reasons behind a build that packed less than asked: each file the
// build left out, and an archive that could not be written.
void NameZipReasons(const TZip& zip, std::ostream& err) {
  for (const TZip::LeftOutFile& file : zip.LeftOut)
    err << "\"" << file.path << "\": " << file.reason << "\n";
  const std::string folder = platform::TextOf(platform::PathOf(zip.ArcName).parent_path());
  if (platform::Platform::Default().GetEntryKind(zip.ArcName) == platform::EntryKind::kDirectory) {
    err << "\"" << zip.ArcName
        << "\": " << platform::NotAFileReason(platform::EntryKind::kDirectory) << "\n";
  } else if (!folder.empty() && platform::Platform::Default().GetEntryKind(folder) !=
                                    platform::EntryKind::kDirectory) {
    err << "\"" << zip.ArcName << "\": its folder does not exist\n";
  }
  if (!zip.FailureReason.empty()) err << "\"" << zip.ArcName << "\": " << zip.FailureReason << "\n";
}

void AddZipCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ZipOptions>();
  CLI::App* command = app.add_subcommand(
      "zip", "Pack files into a report archive (Shrink or stored entries); replaces ARCHIVE");
  command->add_option("archive", options->archive, "The archive to write")->required();
  command
      ->add_option("files", options->files,
                   "Files to pack; '*' and '?' may stand in the last part of a path")
      ->required();
  command->callback([options, &context] {
    TZip zip;
    zip.ArcName = options->archive;
    zip.Files = options->files;
    zip.Overwrite = true;
    bool reported = false;
    zip.OnError = [&](TZip&, const std::string& text) {
      context.err << text << "\n";
      reported = true;
    };
    if (!zip.BuildArchive()) {
      // Nothing of a failed build is left: a file that was at ARCHIVE is as it was.
      if (!reported) context.err << "The archive \"" << options->archive << "\" was not written\n";
      NameZipReasons(zip, context.err);
      context.status = kExitError;
    } else {
      // Every file left out is named, and the build then finished with problems.
      NameZipReasons(zip, context.err);
      context.status = reported || !zip.LeftOut.empty() ? kExitProblems : kExitOk;
    }
  });
}

void AddPngCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<PngOptions>();
  CLI::App* command = app.add_subcommand("png", "Convert a BMP file to PNG");
  command->add_option("source", options->source, "The BMP file")->required();
  command->add_option("target", options->target, "The PNG file to write or replace")->required();
  command->add_option("level", options->level, "zlib level; any integer, clamped to 0..9")
      ->check(CLI::Validator(
          [](std::string& text) {
            int level;
            return ParseLevel(text, level) ? std::string() : "not an integer: " + text;
          },
          "INTEGER"))
      ->capture_default_str();
  command->callback([options, &context] {
    int level = 9;
    ParseLevel(options->level, level);
    std::string reason;
    if (ConvertBmpToPng(options->source, options->target, level, &reason)) {
      context.status = kExitOk;
    } else {
      context.err << "Cannot convert \"" << options->source << "\" to the PNG file \""
                  << options->target << "\": " << reason << "\n";
      context.status = kExitError;
    }
  });
}

}  // namespace

void AddArchiveCommands(CLI::App& app, Context& context) {
  AddZipCommand(app, context);
  AddPngCommand(app, context);
}

}  // namespace rv::cli
