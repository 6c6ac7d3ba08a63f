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
#include "base/Exception.h"
#include "prepare/DataModule.h"
#include "prepare/Registration.h"
#include "table/MemTable.h"
#include "table/upgrade/SupportDB.h"

namespace {

using namespace rv;

// Every value of the table as text, record by record, field by field.
std::vector<std::string> Values(TqrmMemTable& table) {
  std::vector<std::string> values;
  for (table.First(); !table.Eof(); table.Next()) {
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField& field = table.Fields(i);
      // The copy by text gives a null text, byte string or blob its empty
      // value; only the other types keep their nulls.
      const TFieldType type = field.DataType();
      const bool keepsNull = !IsVarLengthNonBlobType(type) && !IsBlobType(type);
      // A date or time of 0.0 is saved as a value but loads as null.
      const bool dayZero = (type == ftDate || type == ftTime || type == ftDateTime) &&
                           !field.IsNull() && field.AsFloat() == 0.0;
      std::string text =
          (field.IsNull() && keepsNull) || dayZero ? std::string("(null)") : field.AsString();
      if (!keepsNull)
        while (!text.empty() && text.back() == '\0') text.pop_back();
      values.push_back(field.FieldName() + " = '" + fuzz::Printable(text) + "'");
    }
  }
  return values;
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
  const std::vector<std::string> registered = Values(dc.TabellaDitta);
  const std::vector<std::string> loaded = Values(again.TabellaDitta);
  if (loaded.size() != registered.size())
    fuzz::Fail("the registered company table loads with another number of values");
  for (size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i] != registered[i])
      fuzz::Fail("the registered company table loads with another value: " + registered[i] +
                 " became " + loaded[i]);
  return 0;
}
