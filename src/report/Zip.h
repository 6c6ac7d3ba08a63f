// TZip packs a list of files into one ZIP archive (docs/report-archive-format.md):
// each file Shrink-compressed (method 1), or stored (method 0) when Shrink does
// not make it smaller. No other method, no encryption, no data descriptor, no
// comment. Memory use does not depend on the size of the files: the working
// list, two 10240-byte buffers and the encoder's tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {

class TZip;

// Progress of the file being compressed, in percent (may pass 100 near the end
// of a small file). Called before every byte.
using TZipProgress = std::function<void(TZip& sender, int16_t aProgress)>;
// Receives every error text of a build.
using TZipError = std::function<void(TZip& sender, const std::string& errorMsg)>;

class TZip {
 public:
  // Path of the archive to write.
  std::string ArcName;
  // One entry per file: a path, or a pattern with '*' and '?' in its last part.
  std::vector<std::string> Files;
  // Whether an existing file ArcName may be replaced.
  bool Overwrite = false;
  TZipProgress OnProgress;
  // When empty, error texts go to a warning box (support/SupportMsg.h).
  TZipError OnError;

  // Writes the archive. False when the archive cannot be created or the build
  // was interrupted by an input/output error or an exception (the archive is
  // then left incomplete); true otherwise, also when an error text was reported
  // and the build ended early or skipped a file. Blocks; not re-entrant (a
  // nested call from an event returns false at once).
  bool BuildArchive();
  // Why the last BuildArchive returned false after it started writing (the
  // text of the exception that interrupted it); "" otherwise.
  std::string FailureReason;

 private:
  bool m_building = false;
};

// The wildcard comparison the writer uses to keep the archive out of itself:
// true when some text matches both `a` and `b`, where either may hold '*' (any
// run, also empty) and '?' (any one character); other characters compare after
// conversion to capitals (ASCII and the Windows-1250 letters).
bool ZipWildcardMatch(const std::string& a, const std::string& b);

}  // namespace rv
