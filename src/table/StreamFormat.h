// Stream formats: how a TqrmMemTable is written to and read from a byte stream.
// TqrmCustomStreamFormat holds the settings and the save and load sequence;
// TqrmBinaryStreamFormat is the tagged binary table file (table/TableFormat.h,
// docs/table-file-format.md).
//
// A format serves one save or load at a time; between BeforeSave and AfterSave
// (BeforeLoad and AfterLoad) it holds the table's store lock, the streams and
// its reader or writer, and outside them only its settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "table/FlagSet.h"
#include "table/MemTable.h"
#include "table/Stream.h"
#include "table/TaggedStream.h"

namespace rv {

enum TqrmStreamFormatFlag : uint8_t {
  sfSaveData,
  sfLoadData,
  sfSaveCalculated,
  sfLoadCalculated,
  sfSaveLookup,
  sfLoadLookup,
  sfSaveNonVisible,
  sfLoadNonVisible,
  sfSaveBlobs,
  sfLoadBlobs,
  sfSaveDef,
  sfLoadDef,
  sfSaveIndexDef,
  sfLoadIndexDef,
  sfSaveFiltered,
  sfSaveIgnoreRange,
  sfSaveIgnoreMasterDetail,
  sfSaveDeltas,
  sfLoadDeltas,
  sfSaveDontFilterDeltas,
  sfSaveAppend,
  sfSaveInsert,
  sfSaveFieldKind,
  sfLoadFieldKind,
  sfLoadFromStart,
  sfSaveUsingIndex,
};
using TqrmStreamFormatFlags = FlagSet<TqrmStreamFormatFlag>;

class TqrmCustomStreamFormat {
 public:
  TqrmCustomStreamFormat();
  virtual ~TqrmCustomStreamFormat();
  TqrmCustomStreamFormat(const TqrmCustomStreamFormat&) = delete;
  TqrmCustomStreamFormat& operator=(const TqrmCustomStreamFormat&) = delete;

  // Settings, with their defaults.
  TqrmStreamFormatFlags sfData{sfSaveData, sfLoadData};
  TqrmStreamFormatFlags sfCalculated;
  TqrmStreamFormatFlags sfLookup;
  TqrmStreamFormatFlags sfNonVisible{sfSaveNonVisible, sfLoadNonVisible};
  TqrmStreamFormatFlags sfBlobs{sfSaveBlobs, sfLoadBlobs};
  TqrmStreamFormatFlags sfDef{sfSaveDef, sfLoadDef};
  TqrmStreamFormatFlags sfIndexDef{sfSaveIndexDef, sfLoadIndexDef};
  TqrmStreamFormatFlags sfFiltered{sfSaveFiltered};
  TqrmStreamFormatFlags sfIgnoreRange{sfSaveIgnoreRange};
  TqrmStreamFormatFlags sfIgnoreMasterDetail{sfSaveIgnoreMasterDetail};
  TqrmStreamFormatFlags sfDeltas;
  TqrmStreamFormatFlags sfDontFilterDeltas;
  TqrmStreamFormatFlags sfAppend;
  TqrmStreamFormatFlags sfFieldKind{sfSaveFieldKind};
  TqrmStreamFormatFlags sfFromStart{sfLoadFromStart};
  TqrmStreamFormatFlags sfUsingIndex{sfSaveUsingIndex};

  // Notifications and stream transformers; none is required.
  std::function<void(TqrmCustomStreamFormat&)> OnBeforeSave, OnAfterSave, OnBeforeLoad, OnAfterLoad;
  // Must write into `destination` what `working` holds (both at their start).
  std::function<void(TqrmMemTable&, TStream& working, TStream& destination)> OnCompress;
  // Must fill `working` from `source`.
  std::function<void(TqrmMemTable&, TStream& source, TStream& working)> OnDeCompress;

  // Whether a save to a file name appends to an existing file.
  bool AppendsToFile() const { return sfAppend.Has(sfSaveAppend); }

  // Per field object of the last save: its index when saved, -1 when not.
  const std::vector<int>& SaveFields() const { return m_saveFields; }

  // The stream of the save or load in progress; set by the table.
  void AttachStream(TStream* stream) { m_stream = stream; }

  // The sequence, in slot order.
  virtual std::string_view GetVersion() const { return "1.00"; }
  virtual void DetermineSaveFields(TqrmMemTable& table);
  virtual void BeforeSave(TqrmMemTable& table);
  virtual void SaveDef(TqrmMemTable&) {}
  virtual void SaveData(TqrmMemTable&) {}
  virtual void Save(TqrmMemTable& table);
  virtual void AfterSave(TqrmMemTable& table);
  virtual void DetermineLoadFieldIDs(TqrmMemTable& table);
  virtual void DetermineLoadFields(TqrmMemTable& table);
  virtual void DetermineLoadFieldIndex(TqrmMemTable& table);
  virtual void BeforeLoad(TqrmMemTable& table);
  virtual void LoadDef(TqrmMemTable&) {}
  virtual void LoadData(TqrmMemTable&) {}
  virtual void Load(TqrmMemTable& table);
  virtual void AfterLoad(TqrmMemTable& table);

 protected:
  // The stream values are written to or read from: the attached stream, or a
  // memory stream when a compress or decompress handler is assigned.
  TStream& Working() { return m_temporary ? *m_temporary : *m_stream; }

  TStream* m_stream = nullptr;                         // destination or source
  std::unique_ptr<TMemoryStream> m_temporary;          // working stream of the transformers
  std::vector<int> m_saveFields;                       // see SaveFields()
  std::vector<int> m_loadFields;                       // field index per loaded field
  std::unique_lock<std::recursive_mutex> m_storeLock;  // held from BeforeX to AfterX
  TqrmEngineState m_previousState = mtstBrowse;
};

class TqrmBinaryStreamFormat : public TqrmCustomStreamFormat {
 public:
  TqrmBinaryStreamFormat();
  ~TqrmBinaryStreamFormat() override;

  // Raised to 16384 when smaller.
  int BufferSize() const { return m_bufferSize; }
  void SetBufferSize(int size);
  // Reads "3.00" whatever is assigned; not written to files.
  std::string_view Version() const { return GetVersion(); }
  void SetVersion(std::string_view) {}

  std::string_view GetVersion() const override { return "3.00"; }
  void BeforeSave(TqrmMemTable& table) override;
  void SaveDef(TqrmMemTable& table) override;
  void SaveData(TqrmMemTable& table) override;
  void AfterSave(TqrmMemTable& table) override;
  void BeforeLoad(TqrmMemTable& table) override;
  void LoadDef(TqrmMemTable& table) override;
  void LoadData(TqrmMemTable& table) override;
  void AfterLoad(TqrmMemTable& table) override;

  // The file version of the last load (100 for a stream without one).
  int FileVersion() const { return m_fileVersion; }

 private:
  void WriteVersionGroup(TqrmMemTable& table, const TqrmRecord* record, bool raiseEvents);
  bool WriteVersionGroupFast(const TqrmRecord* record);
  void ReadVersionGroup(TqrmMemTable& table, TqrmRecord* record, bool raiseEvents);
  void ReadFieldValue(const TField& field, TqrmRecord* record);

  // What reading or writing one field of a record needs, worked out once per
  // load or save.
  struct LoadStep {
    enum Kind : uint8_t { kString, kInteger, kBoolean, kOther };
    TField* field;
    uint32_t offset;  // of the field's marker
    uint16_t size;
    Kind kind;  // kString, kInteger, kBoolean: read straight into the record, or written
                // straight from it
  };
  // Strings, integers and booleans stored in place are read straight into the
  // record and written straight from it; everything else goes through the field.
  static LoadStep::Kind StepKind(const TField& f);

  int m_bufferSize = 16384;
  std::unique_ptr<TaggedWriter> m_writer;
  std::unique_ptr<TaggedReader> m_reader;
  int64_t m_streamSize = 0;
  int m_fileVersion = 0;
  bool m_hasIndexDefs = false;    // the stream carried index definitions
  std::vector<LoadStep> m_steps;  // per field object, while loading data; per saved field
                                  // while saving, when all of them can take the fast path
  size_t m_groupBytes = 0;        // the most one version group can take then
};

}  // namespace rv
