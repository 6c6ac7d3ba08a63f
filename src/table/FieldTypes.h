// Field type codes, their names in table files and their storage widths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

enum TFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
};
inline constexpr int kFieldTypeCount = 23;

// Names written into table files; compared with exactly these capitals.
inline constexpr std::array<std::string_view, kFieldTypeCount> FieldTypeNames = {
    "Unknown", "String",     "SmallInt", "Integer",     "Word",  "Boolean",
    "Float",   "Currency",   "BCD",      "Date",        "Time",  "DateTime",
    "Bytes",   "VarBytes",   "AutoInc",  "Blob",        "Memo",  "Graphic",
    "FmtMemo", "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor"};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
inline constexpr std::array<std::string_view, 5> FieldKindNames = {"Data", "Calculated", "Lookup",
                                                                   "InternalCalc", "Aggregate"};

// Engine-wide limits.
inline constexpr int QRM_MAX_FIELDS = 256;
inline constexpr int kMaxStringSize = 8192;

// qrmSupportedFieldTypes: codes 1 to 21 can be stored.
constexpr bool IsSupportedFieldType(int type) { return type >= ftString && type <= ftTypedBinary; }
// qrmBlobTypes
constexpr bool IsBlobType(int type) { return type >= ftBlob && type <= ftTypedBinary; }
// Types whose value is an integer: ftSmallint, ftInteger, ftWord, ftAutoInc.
constexpr bool IsIntegerType(int type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc;
}
// Types whose value is a floating-point number: ftFloat, the money types
// (ftCurrency, ftBCD) and the date and time types.
constexpr bool IsFloatType(int type) {
  return type == ftFloat || type == ftCurrency || type == ftBCD ||
         (type >= ftDate && type <= ftDateTime);
}
// qrmVarLengthNonBlobTypes
constexpr bool IsVarLengthNonBlobType(int type) {
  return type == ftString || type == ftBytes || type == ftVarBytes;
}

// Bytes a value takes inline in a record (without its marker byte); 0 for blob
// types, which live out of line, and for the types that cannot be stored.
constexpr uint32_t StorageWidth(TFieldType type, uint16_t size) {
  switch (type) {
    case ftString:
      return uint32_t{size} + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
      return 8;
    case ftBCD:
      return 34;
    case ftBytes:
      return size;
    case ftVarBytes:
      return uint32_t{size} + 2;
    default:
      return 0;
  }
}

// Whether `size` is allowed for a field of `type`; the table refuses others
// with "Invalid field size".
constexpr bool IsValidFieldSize(TFieldType type, int size) {
  if (type == ftString) return size >= 1 && size <= kMaxStringSize;
  if (type == ftBytes || type == ftVarBytes) return size >= 1 && size <= 0xFFFF;
  if (IsBlobType(type)) return size >= 0 && size <= 0xFFFF;
  return size == 0;
}

// The type as the summaries and the dump print it: "Integer", "String(32)".
std::string TypeText(TFieldType type, uint16_t size);

// Exact, case-sensitive lookups of the names in files.
std::optional<TFieldType> FieldTypeFromName(std::string_view name);
std::optional<TFieldKind> FieldKindFromName(std::string_view name);

}  // namespace rv
