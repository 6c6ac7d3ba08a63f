// Dated, append-only text logs: one file "Log_<year>_<month>_<day>.log" per
// day in a folder, each entry a line "<stamp>: <text>" ending in CR LF.
//
// The file is opened and closed by every write, so another program may read it
// between entries. Text is written as given (UTF-8); a line feed inside a text
// becomes CR LF, so only the first of its lines carries the stamp.
#pragma once

#include <string>
#include <vector>

namespace rv {

class TLog {
 public:
  // FileName for today's date in `folder`, creating the folder if missing.
  // Throws EInOutError "Unable to create directory" for an empty folder.
  explicit TLog(const std::string& folder);

  // Creates `folder` and its missing parents (a failure shows at the first
  // write), then FileName = folder + "/" + fileName.
  void SetPath(const std::string& folder, const std::string& fileName);

  // Appends one entry with a fresh stamp. Throws EInOutError when the file
  // cannot be opened or written.
  void WriteLine(const std::string& text) const;

  // Appends one entry per item, all with one stamp taken before the first.
  void WriteLines(const std::vector<std::string>& lines) const;

  const std::string& FileName() const { return m_fileName; }

  // The stamp of an entry: local date and time as "dd/mm/yyyy hh:mm:ss".
  static std::string TimeStamp();

 private:
  std::string m_fileName;  // full path of the day's log
};

}  // namespace rv
