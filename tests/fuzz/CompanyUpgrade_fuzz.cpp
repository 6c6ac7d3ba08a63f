// The structure-upgrading loader as the preparation runs it: any bytes as the
// Ditta.dat of a data root, registered into a fresh company table.
//
// Beyond "no crash": a registration that fails leaves the file as it was, and
// one that succeeds leaves a file that loads into the company table again with
// the same rows, rewritten again only when it carries fields of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/DataModule.h"
#include "app/Registration.h"
#include "support/SupportDB.h"
#include "table/Exception.h"
#include "table/MemTable.h"

namespace {

using namespace rv;

std::vector<std::string> Rows(TqrmMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField& field = table.Fields(i);
      // The copy by text turns a null text into an empty one.
      const bool null = field.IsNull() && field.DataType() != ftString;
      row += field.FieldName() + '=' + (null ? std::string("\x01") : field.AsString());
      row += '\x02';
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::IsolateUserFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = fuzz::Scratch().string() + "/root/";
  static const std::string file = root + kCompanyTableFile;
  fuzz::fs::create_directories(fuzz::fs::path(file).parent_path());
  fuzz::WriteBytes(file, data, size);

  TDC dc;
  try {
    RegistraDitta(dc, root, "ACME");
  } catch (const Exception&) {
    if (fuzz::ReadBytes(file) != std::string(reinterpret_cast<const char*>(data), size))
      fuzz::Fail("a failed registration changed the company table file");
    return 0;
  }

  TDC again;
  bool rewritten = false;
  try {
    rewritten = AggiornaTabellaDaFile(again.TabellaDitta, file, &again.SaveFormat);
  } catch (const Exception& error) {
    fuzz::Fail(std::string("the registered company table does not load again: ") + error.what());
  }
  // Only fields the current structure lacks, carried along, make every load rewrite.
  TDC current;
  const bool carried =
      again.TabellaDitta.FieldDefs.Count() > current.TabellaDitta.FieldDefs.Count();
  if (rewritten != carried) fuzz::Fail("the registered company table was upgraded a second time");
  const std::vector<std::string> registered = Rows(dc.TabellaDitta);
  const std::vector<std::string> loaded = Rows(again.TabellaDitta);
  if (loaded.size() != registered.size())
    fuzz::Fail("the registered company table loads with another number of rows");
  for (size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i] != registered[i])
      fuzz::Fail("the registered company table loads with other rows:\n  " + registered[i] +
                 "\n  " + loaded[i]);
  return 0;
}
