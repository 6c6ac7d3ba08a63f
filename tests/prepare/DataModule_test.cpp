/*
 * Checks the company table that TDC holds. It tests the table's 28 columns with their names, types
 * and sizes, its record layout, and how the short name is cut to its size when posted. It also
 * tests the exact bytes SaveToStreamViaFormat writes through the module's SaveFormat, for the
 * empty table and after one appended record. The expected file is rebuilt with TagBuilder from the
 * column list in the second test, so a change to any column's name, type, size or order must be
 * made there as well.
 */
#include "prepare/DataModule.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "table/TagBuilder.h"

namespace rv {
namespace {

using test::Bytes;

// The table is expected to be active and empty straight after TDC is constructed, with no open
// call in between.
TEST(DataModule, CompanyTableStartsOpenAndEmpty) {
  TDC dc;
  EXPECT_TRUE(dc.TabellaDitta.Active());
  EXPECT_TRUE(dc.TabellaDitta.IsEmpty());
  ASSERT_EQ(dc.TabellaDitta.FieldCount(), 28);
  EXPECT_EQ(dc.TabellaDitta.Fields(0).FieldName(), "DenominazioneBreve");
  EXPECT_EQ(dc.TabellaDitta.Fields(27).FieldName(), "CndDiciture");
  EXPECT_EQ(dc.TabellaDittaColore->DataType(), ftInteger);
  EXPECT_EQ(dc.TabellaDittaProvincia->Size(), 2);
  // Every field inline; the data area starts with the 34-byte short name slot.
  for (const auto& slot : dc.TabellaDitta.Store().Layout()) EXPECT_FALSE(slot.OutOfLine);
  EXPECT_EQ(dc.TabellaDitta.Store().Layout()[1].Offset, 34u);

  dc.TabellaDitta.Edit();
  dc.TabellaDittaDenominazioneBreve->SetAsString(std::string(40, 'A'));
  dc.TabellaDitta.Post();
  // Forty characters go in but only the field's size of 32 comes back, so the short name is
  // truncated when it is stored rather than refused.
  EXPECT_EQ(dc.TabellaDitta.FieldByName("DenominazioneBreve").AsString(), std::string(32, 'A'));
}

TEST(DataModule, EmptyCompanyTableFileIsExact) {
  TDC dc;
  test::TagBuilder expected;
  expected.Signature().Int(251).List();
  const struct {
    const char* name;
    const char* type;
    int size;
    int width;
  } columns[] = {
      {"DenominazioneBreve", "String", 32, 32},
      {"Denominazione", "String", 192, 192},
      {"CodiceFiscale", "String", 24, 24},
      {"PartitaIVA", "String", 24, 24},
      {"Indirizzo", "String", 128, 128},
      {"Citta", "String", 32, 32},
      {"CAP", "String", 5, 5},
      {"Provincia", "String", 2, 2},
      {"NumeroTelefono", "String", 16, 16},
      {"NumeroFax", "String", 16, 16},
      {"NumeroCellulare", "String", 16, 16},
      {"IndirizzoMail", "String", 64, 64},
      {"Banca", "String", 64, 64},
      {"IBAN", "String", 34, 34},
      {"BIC", "String", 11, 11},
      {"Abi", "String", 5, 5},
      {"Cab", "String", 5, 5},
      {"Conto", "String", 12, 12},
      {"CodiceSIA", "String", 5, 5},
      {"Colore", "Integer", 0, 10},
      {"CndArticoli", "Boolean", 0, 5},
      {"CndClienti", "Boolean", 0, 5},
      {"CndAppunti", "Boolean", 0, 5},
      {"CndContributi", "Boolean", 0, 5},
      {"CndAliquoteIva", "Boolean", 0, 5},
      {"CndUnitaMisura", "Boolean", 0, 5},
      {"CndCommenti", "Boolean", 0, 5},
      {"CndDiciture", "Boolean", 0, 5},
  };
  // Columns are written in table order, so the file lists them exactly as Fields(0) through
  // Fields(27) are checked in the first test.
  for (const auto& c : columns) expected.Field(251, c.name, c.type, c.size, c.width);
  expected.End().List().End().List().End();

  TMemoryStream stream;
  // The empty table is saved, so the stream holds only the header and column descriptions, with no
  // record between the closing lists.
  dc.TabellaDitta.SaveToStreamViaFormat(stream, &dc.SaveFormat);
  EXPECT_EQ(stream.Bytes(), expected.Bytes());

  // The opening bytes as the format's documentation spells them out.
  const std::string head = Bytes({0x54, 0x50, 0x46, 0x30, 0x03, 0xFB, 0x00, 0x01, 0x06, 0x12}) +
                           "DenominazioneBreve" + Bytes({0x06, 0x06}) + "String" +
                           Bytes({0x02, 0x20, 0x06, 0x12}) + "DenominazioneBreve" +
                           Bytes({0x06, 0x00, 0x02, 0x20, 0x08, 0x08, 0x06, 0x04}) + "Data" +
                           Bytes({0x06, 0x00, 0x06, 0x0D}) + "Denominazione" + Bytes({0x06, 0x06}) +
                           "String" + Bytes({0x03, 0xC0, 0x00});
  // Only a prefix is compared here. These bytes pin the first column description and the start of
  // the second one without going through TagBuilder, while the full comparison above depends on
  // TagBuilder agreeing with the format.
  EXPECT_EQ(stream.Bytes().substr(0, head.size()), head);

  // A record: 01, status 0 (02 00), a null flag and value per column, 00.
  dc.TabellaDitta.Append();
  dc.TabellaDittaDenominazioneBreve->SetAsString("ABC");
  dc.TabellaDittaCndArticoli->SetAsBoolean(true);
  dc.TabellaDitta.Post();
  TMemoryStream withRecord;
  dc.TabellaDitta.SaveToStreamViaFormat(withRecord, &dc.SaveFormat);
  std::string record = Bytes({0x01, 0x02, 0x00, 0x08, 0x06, 0x03}) + "ABC";
  // Index 20 is CndArticoli, the column set to true, so it alone gets the two-byte entry; index 0
  // is the short name written as "ABC" before the loop, and each of the other 26 columns gets a
  // single byte.
  for (int i = 1; i < 28; ++i) record += i == 20 ? Bytes({0x08, 0x09}) : Bytes({0x09});
  record += Bytes({0x00, 0x00});
  // The empty file's last byte is its closing 00. The record is therefore expected to start at
  // that position, and the saved file ends with the record's own 00 followed by that closing 00
  // again.
  EXPECT_EQ(withRecord.Bytes().substr(expected.Bytes().size() - 1), record);
}

}  // namespace
}  // namespace rv
