#include "prepare/DataModule.h"

namespace rv {

TDC::TDC() {
  TabellaDitta.Name = "TabellaDitta";
  TabellaDitta.AttachedAutoRefresh = true;
  TabellaDitta.AttachMaxCount = 1;
  TabellaDitta.PersistentBackup = false;
  TabellaDitta.ProgressFlags = {mtpcLoad, mtpcSave, mtpcCopy};
  TabellaDitta.LanguageID = 0;
  TabellaDitta.SortID = 0;
  TabellaDitta.SubLanguageID = 1;
  TabellaDitta.LocaleID = 1024;
#define RV_COMPANY_FIELD_CREATE(name, type, size) TabellaDitta.AddField(#name, type, size);
  RV_COMPANY_COLUMNS(RV_COMPANY_FIELD_CREATE)
#undef RV_COMPANY_FIELD_CREATE
  TabellaDitta.Open();  // Active: open and empty from the start

  SaveFormat.SetBufferSize(16384);  // every other setting is the format's default
}

}  // namespace rv
