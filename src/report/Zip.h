// TZip packs a list of files into one ZIP archive (docs/report-archive-format.md):
// each file Shrink-compressed (method 1), or stored (method 0) when Shrink does
// not make it smaller. No other method, no encryption, no data descriptor, no
// comment. Memory use does not depend on the size of the files: the working
// list, two 10240-byte buffers and the encoder's tables.
#pragma once

#include <cstddef>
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
  // When empty, error texts go to a warning box (base/SupportMsg.h).
  TZipError OnError;

  // Writes the archive: into a new file beside ArcName, renamed over it once
  // complete. False when the archive cannot be created, when a file to pack
  // (not a pattern's match) is the archive itself, found by identity through
  // links and hard links, or when the build was interrupted by an input/output
  // error or an exception; a file at ArcName is then left as it was. True
  // otherwise, also when an error text was reported and the build ended early
  // or skipped a file. A pattern's match that is the archive is not packed.
  // Blocks; not re-entrant (a nested call from an event returns false at once).
  bool BuildArchive();
  // Why the last BuildArchive returned false after its preparation began (the
  // text of the exception that interrupted it); "" otherwise.
  std::string FailureReason;
  // What the last build left out before writing, with the reason in a few
  // words: an entry of Files that names nothing ("no such file", "no file
  // matches"), or a folder, device or pipe it names.
  struct LeftOutFile {
    std::string path;
    std::string reason;
  };
  std::vector<LeftOutFile> LeftOut;

 private:
  bool m_building = false;
};

// The CRC-32 of ZIP entries (the values of zlib's crc32), continued over `size`
// more bytes from `crc`, the CRC of the bytes before them (0 at the start).
uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace rv
