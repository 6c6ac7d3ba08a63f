/*
 * Reports how a stored company table differs from the current structure, and registers a company's
 * short name into it. PianificaRegistrazione only reads: it loads the file with the data module's
 * save format and lets Analyse list the column changes and the values the new columns would refuse
 * or cut. RegistraDitta first runs the same plan to get its report, then loads the file into the
 * data module, writes the short name into the current record and saves the file.
 */
#include "app/Registration.h"

#include <filesystem>

#include "app/DataModule.h"
#include "support/SupportDB.h"
#include "table/CodePage.h"
#include "table/Exception.h"

namespace rv {

namespace {

// Names a column type for the report and adds the size only when it is not zero, so a size-0 type
// shows its bare name.
std::string TypeText(TFieldType type, uint16_t size) {
  std::string text(FieldTypeNames[type]);
  if (size) text += "(" + std::to_string(size) + ")";
  return text;
}

// Compares the file's structure with the current one and tries every value of
// the file in the column it will land in.
void Analyse(TqrmMemTable& old, CompanyTableReport& report) {
  TDC current;
  TqrmMemTable& target = current.TabellaDitta;
  for (const TFieldDef& def : target.FieldDefs) {
    const TFieldDef* was = old.FieldDefs.Find(def.Name);
    if (!was)
      report.columns.push_back(
          {ColumnChange::Kind::Added, def.Name, "", TypeText(def.DataType, def.Size)});
    else if (was->DataType != def.DataType || was->Size != def.Size)
      report.columns.push_back({ColumnChange::Kind::Changed, def.Name,
                                TypeText(was->DataType, was->Size),
                                TypeText(def.DataType, def.Size)});
  }
  for (const TFieldDef& def : old.FieldDefs)
    if (!target.FindField(def.Name))
      report.columns.push_back(
          {ColumnChange::Kind::OldOnly, def.Name, TypeText(def.DataType, def.Size), ""});
  report.structureDiffered = !report.columns.empty();

  // Each old record is tried in one scratch record that is overwritten column by column; the
  // Cancel below drops it, so the current table keeps its rows.
  target.Append();
  int record = 0;
  for (old.First(); !old.Eof(); old.Next()) {
    ++record;
    for (const TFieldDef& def : target.FieldDefs) {
      // A column the file lacks has no old value to try.
      if (!old.FieldDefs.Find(def.Name)) continue;
      TField& to = target.FieldByName(def.Name);
      const std::string text = old.FieldByName(def.Name).AsString();
      try {
        to.SetAsString(text);
      } catch (const Exception& error) {
        report.values.push_back(
            {record, def.Name, Windows1252ToUtf8(text), "", true, error.what()});
        continue;
      }
      // A string longer than the column is accepted but cut: the report keeps the old and the
      // stored text, both converted to UTF-8.
      if (def.DataType == ftString && text.size() > def.Size)
        report.values.push_back({record, def.Name, Windows1252ToUtf8(text),
                                 Windows1252ToUtf8(to.AsString()), false, ""});
    }
  }
  target.Cancel();
  // A file with no records still reports one record.
  report.recordCount = std::max(record, 1);
}

}  // namespace

CompanyTableReport PianificaRegistrazione(const std::string& dittaFile, const std::string&) {
  CompanyTableReport report;
  report.file = dittaFile;
  std::error_code ignored;
  report.fileExisted = std::filesystem::is_regular_file(dittaFile, ignored);
  // With no file, a new table is planned and reported with one record.
  if (!report.fileExisted) {
    report.recordCount = 1;
    return report;
  }
  try {
    TDC dc;
    TqrmMemTable old;
    old.LoadFromFileViaFormat(dittaFile, &dc.SaveFormat);
    Analyse(old, report);
  } catch (const Exception& error) {
    report.error = error.what();
  }
  return report;
}

CompanyTableReport RegistraDitta(TDC& dc, const std::string& root, const std::string& shortName) {
  const std::string path = root + kCompanyTableFile;
  CompanyTableReport report = PianificaRegistrazione(path, shortName);
  // A report that is returned therefore never carries an error: if the file cannot be read, the
  // function throws instead.
  report.error.clear();  // the load below raises the reader's error itself

  CaricaTabelle(path, dc.TabellaDitta, &dc.SaveFormat);
  // Only an existing file whose columns differed counts as rewritten by the upgrade.
  report.rewrittenByUpgrade = report.fileExisted && report.structureDiffered;
  TqrmMemTable& table = dc.TabellaDitta;
  table.Edit();
  // The name is converted to Windows-1252 before it is stored, so characters with no byte there
  // become '?'.
  table.FieldByName("DenominazioneBreve").SetAsString(Utf8ToWindows1252(shortName));
  table.Post();
  table.SaveToFileViaFormat(path, &dc.SaveFormat);
  report.recordCount = table.RecordCount();
  return report;
}

CompanyTableReport RegistraDitta(const std::string& root, const std::string& shortName) {
  TDC dc;
  return RegistraDitta(dc, root, shortName);
}

}  // namespace rv
