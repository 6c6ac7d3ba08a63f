/*
 * Runs the save and load sequence every stream format shares. BeforeSave or BeforeLoad takes the
 * store lock, records the engine state and sets up the working stream. Save or Load calls the
 * format's hooks, SaveDef and SaveData or LoadDef and LoadData, between the optional
 * notifications. AfterSave or AfterLoad restores the state and releases the lock. Callers are
 * expected to run the three steps in that order.
 */
#include "table/StreamFormat.h"

#include "base/Exception.h"

namespace rv {

TqrmCustomStreamFormat::TqrmCustomStreamFormat() = default;
TqrmCustomStreamFormat::~TqrmCustomStreamFormat() = default;

void TqrmCustomStreamFormat::DetermineSaveFields(TqrmMemTable& table) {
  m_saveFields.assign(static_cast<size_t>(table.FieldCount()), -1);
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& field = table.Fields(i);
    // A blob field is left out entirely unless sfSaveBlobs is set, whatever its kind.
    if (IsBlobType(field.DataType()) && !sfBlobs.Has(sfSaveBlobs)) continue;
    int saved = -1;
    switch (field.FieldKind) {
      case fkData:
      case fkInternalCalc:
        if (sfData.Has(sfSaveData)) saved = i;
        break;
      case fkCalculated:
        if (sfCalculated.Has(sfSaveCalculated)) saved = i;
        break;
      case fkLookup:
        if (sfLookup.Has(sfSaveLookup)) saved = i;
        break;
      default:
        break;
    }
    // Hiding a field overrides the kind checks above, unless non-visible fields are saved.
    if (!field.Visible && !sfNonVisible.Has(sfSaveNonVisible)) saved = -1;
    m_saveFields[static_cast<size_t>(i)] = saved;
  }
}

void TqrmCustomStreamFormat::BeforeSave(TqrmMemTable& table) {
  m_storeLock = std::unique_lock(table.Store().Mutex());
  m_previousState = table.EngineState();
  table.SetEngineState(mtstSave);
  table.DoProgress(0, mtpcSave);
  // This engine keeps no filters, key ranges or master/detail links, so the
  // ignore settings have nothing to lift.
  if (OnCompress) m_temporary = std::make_unique<TMemoryStream>();
  TStream& working = Working();
  // Append writes after existing content, and insert writes at the current position. Otherwise the
  // stream is truncated and rewritten from the start.
  if (sfAppend.Has(sfSaveAppend)) {
    working.Seek(0, SeekOrigin::End);
  } else if (!sfAppend.Has(sfSaveInsert)) {
    working.SetSize(0);
    working.SetPosition(0);
  }
  DetermineSaveFields(table);
}

void TqrmCustomStreamFormat::Save(TqrmMemTable& table) {
  if (OnBeforeSave) OnBeforeSave(*this);
  SaveDef(table);
  SaveData(table);
  if (OnAfterSave) OnAfterSave(*this);
}

void TqrmCustomStreamFormat::AfterSave(TqrmMemTable& table) {
  m_temporary.reset();
  table.SetActiveRecord(nullptr);
  // A previous state of mtstSave returns to browse rather than save.
  table.SetEngineState(m_previousState == mtstSave ? mtstBrowse : m_previousState);
  // The final progress report and unlock happen only when BeforeSave actually took the lock.
  if (m_storeLock.owns_lock()) {
    table.DoProgress(100, mtpcSave);
    m_storeLock.unlock();
  }
  m_storeLock = {};
}

void TqrmCustomStreamFormat::DetermineLoadFieldIDs(TqrmMemTable&) {}

void TqrmCustomStreamFormat::DetermineLoadFields(TqrmMemTable& table) {
  m_loadFields.resize(static_cast<size_t>(table.FieldCount()));
  for (int i = 0; i < table.FieldCount(); ++i) m_loadFields[static_cast<size_t>(i)] = i;
}

void TqrmCustomStreamFormat::DetermineLoadFieldIndex(TqrmMemTable&) {}

void TqrmCustomStreamFormat::BeforeLoad(TqrmMemTable& table) {
  m_storeLock = std::unique_lock(table.Store().Mutex());
  m_previousState = table.EngineState();
  table.SetEngineState(mtstLoad);
  table.BeginLoadState();
  table.DoProgress(0, mtpcLoad);
}

void TqrmCustomStreamFormat::Load(TqrmMemTable& table) {
  if (OnBeforeLoad) OnBeforeLoad(*this);
  LoadDef(table);
  DetermineLoadFields(table);
  // LoadDef runs first, so this checks the table's field count as it stands after the definitions
  // are read.
  if (table.FieldCount() == 0) Raise<EMemTableError>("Couldnt determine field count for load.");
  LoadData(table);
  if (OnAfterLoad) OnAfterLoad(*this);
}

void TqrmCustomStreamFormat::AfterLoad(TqrmMemTable& table) {
  m_temporary.reset();
  // Without the lock, BeforeLoad never completed, so the load state is not ended.
  if (!m_storeLock.owns_lock()) return;
  // The load state ends while the lock is still held. Only then does the store become available to
  // other threads.
  table.EndLoadState();
  m_storeLock.unlock();
  m_storeLock = {};
  table.DoProgress(100, mtpcLoad);
  table.SetEngineState(m_previousState == mtstLoad ? mtstBrowse : m_previousState);
  table.RefreshCursor();
}

}  // namespace rv
