// Field objects: values of the active record and their text conversions.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/Exception.h"
#include "table/DateTimeText.h"
#include "table/MemTable.h"

namespace rv {

namespace {

// Copies sizeof(T) bytes from a record slot with memcpy, which puts no alignment requirement on
// `at`.
template <class T>
T LoadValue(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// True when `text` is an ASCII case-insensitive prefix of `word`, so "t", "TRU" and "true" all
// match "True". Empty text matches every word.
bool IsPrefixIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() > word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char w = word[i];
    if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
    if (c != w) return false;
  }
  return true;
}

// Prints up to 15 significant digits, so 0.1 prints as 0.1 rather than as its full binary
// expansion.
std::string FloatText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Units are ten-thousandths, and trailing zeros of the fraction are dropped: -12345 gives -1.2345,
// and 15000 gives 1.5 (5000 becomes 5). Negation goes through uint64_t so that the most negative
// value still has a magnitude.
std::string CurrencyText(int64_t units) {
  const bool negative = units < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : uint64_t(units);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction) {
    std::string digits = std::to_string(10000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Rounds to the nearest integer, ties to even; false when out of int64 range.
bool RoundToInt64(double value, int64_t& out) {
  const double rounded = std::nearbyint(value);
  // The upper bound is exclusive because 2^63 itself is outside int64. NaN fails both comparisons
  // and is refused.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(rounded);
  return true;
}

std::optional<double> ParseFloat(std::string_view text) {
  double value = 0;
  const char* begin = text.data();
  // std::from_chars accepts no leading plus, so one is skipped here. Trailing characters, empty
  // text, infinities and NaNs all yield nullopt.
  if (!text.empty() && text.front() == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || begin == end ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

TField::TField(TqrmMemTable& table, std::string name, TFieldType type, uint16_t size)
    : m_table(&table), m_name(std::move(name)), m_type(type), m_size(size) {
  // Sizes follow IsValidFieldSize: for example, a String needs a size from 1 to 8192, and an
  // Integer needs exactly 0.
  if (!IsValidFieldSize(type, size)) Raise<EDatabaseError>("Invalid field size");
}

int TField::DisplayWidth() const {
  // An explicit positive width wins. Otherwise a per-type default applies, with String using its
  // declared size.
  if (m_displayWidth > 0) return m_displayWidth;
  switch (m_type) {
    case ftString:
      return m_size;
    case ftBoolean:
      return 5;
    case ftInteger:
    case ftAutoInc:
      return 10;
    case ftSmallint:
      return 6;
    case ftWord:
      return 5;
    default:
      return 10;
  }
}

int TField::Index() const {
  // Searches the table's field list by identity and returns -1 when this field is not in it.
  for (int i = 0; i < m_table->FieldCount(); ++i)
    if (&m_table->Fields(i) == this) return i;
  return -1;
}

void TField::ConvertError(std::string_view text, std::string_view what) const {
  Raise<EConvertError>(
      FormatText("'%s' is not a valid %s value for field '%s'", {text, what, DisplayName()}));
}

// ---- raw access to one record

std::string TField::GetText(const TqrmRecord* r) const {
  if (GetIsNull(r)) return {};
  // Out-of-line values come whole from the store. Inline values follow the slot's one marker byte.
  if (m_slot.OutOfLine) return std::string(m_table->m_store->OutOfLineValue(r, m_slot));
  const uint8_t* v = Slot(r) + 1;
  switch (m_type) {
    case ftString: {
      const auto* text = reinterpret_cast<const char*>(v);
      // A string that fills all m_size bytes has no terminator, so strnlen caps the length.
      return std::string(text, strnlen(text, m_size));
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return std::to_string(GetInt(r));
    case ftBoolean:
      return GetInt(r) ? "True" : "False";
    case ftFloat:
      return FloatText(GetFloat(r));
    case ftCurrency:
    case ftBCD:
      return CurrencyText(GetCurrencyUnits(r));
    case ftDate:
      return DateToText(LoadValue<double>(v));
    case ftTime:
      return TimeToText(LoadValue<double>(v));
    case ftDateTime:
      return DateTimeToText(LoadValue<double>(v));
    case ftBytes:
      return std::string(reinterpret_cast<const char*>(v), m_size);
    case ftVarBytes: {
      // The first two bytes hold the length, capped by m_size, and the data follows them.
      const uint16_t length = std::min(LoadValue<uint16_t>(v), m_size);
      return std::string(reinterpret_cast<const char*>(v + 2), length);
    }
    default:
      return {};
  }
}

int64_t TField::GetInt(const TqrmRecord* r) const {
  if (GetIsNull(r)) return 0;
  const uint8_t* v = Slot(r) + 1;
  switch (m_type) {
    case ftSmallint:
      return LoadValue<int16_t>(v);
    case ftInteger:
    case ftAutoInc:
      return LoadValue<int32_t>(v);
    case ftWord:
      return LoadValue<uint16_t>(v);
    case ftBoolean:
      return LoadValue<uint16_t>(v) != 0;
    // Other types go through GetFloat and round half to even. A value outside int64, or a type for
    // which GetFloat returns 0, yields 0.
    default: {
      int64_t out = 0;
      RoundToInt64(GetFloat(r), out);
      return out;
    }
  }
}

double TField::GetFloat(const TqrmRecord* r) const {
  if (GetIsNull(r)) return 0;
  const uint8_t* v = Slot(r) + 1;
  // BCD is checked first because IsFloatType also includes it. Its int64 ten-thousandths become a
  // double, so 12345 gives 1.2345.
  if (m_type == ftBCD) return static_cast<double>(LoadValue<int64_t>(v)) / 10000.0;
  if (IsFloatType(m_type)) return LoadValue<double>(v);
  if (IsIntegerType(m_type) || m_type == ftBoolean) return static_cast<double>(GetInt(r));
  return 0;
}

int64_t TField::GetCurrencyUnits(const TqrmRecord* r) const {
  if (GetIsNull(r)) return 0;
  if (m_type == ftBCD) return LoadValue<int64_t>(Slot(r) + 1);
  int64_t units = 0;
  // For example, 1.23456 * 10000 = 12345.6, which rounds to 12346 units.
  RoundToInt64(GetFloat(r) * 10000.0, units);
  return units;
}

void TField::PutNull(TqrmRecord* r) const {
  // An unstored field has nothing to clear. Inline, only the marker byte is zeroed, and the value
  // bytes stay as they were.
  if (!m_slot.Stored) return;
  if (m_slot.OutOfLine)
    m_table->m_store->ClearOutOfLineValue(r, m_slot);
  else
    Slot(r)[0] = 0;
}

void TField::PutInt(TqrmRecord* r, int64_t value) const {
  int64_t low = INT32_MIN, high = INT32_MAX;
  if (m_type == ftSmallint) low = INT16_MIN, high = INT16_MAX;
  if (m_type == ftWord) low = 0, high = UINT16_MAX;
  // Float types return here, before the range check. Types that are neither integer nor Boolean
  // store the decimal text, so 42 written to a String stores "42".
  if (IsFloatType(m_type)) return PutFloat(r, static_cast<double>(value));
  if (m_type == ftBoolean) {
    value = value != 0;
  } else if (!IsIntegerType(m_type)) {
    return PutText(r, std::to_string(value));
  } else if (value < low || value > high) {
    Raise<EDatabaseError>(FormatText(
        "%d is not a valid value for field '%s'. The allowed range is %d to %d",
        {std::to_string(value), DisplayName(), std::to_string(low), std::to_string(high)}));
  }
  if (!m_slot.Stored) return;
  uint8_t* at = Slot(r);
  switch (m_type) {
    case ftSmallint:
      return PutSlotValue(at, static_cast<int16_t>(value));
    case ftWord:
    case ftBoolean:
      return PutSlotValue(at, static_cast<uint16_t>(value));
    default:
      return PutSlotValue(at, static_cast<int32_t>(value));
  }
}

void TField::PutFloat(TqrmRecord* r, double value) const {
  if (m_type == ftBCD) {
    if (!PutMoney(r, value)) ConvertError(FloatText(value), "currency");
  } else if (IsFloatType(m_type)) {
    if (m_slot.Stored) PutSlotValue(Slot(r), value);
  } else if (IsIntegerType(m_type) || m_type == ftBoolean) {
    int64_t rounded;
    // Rounding is to nearest with ties to even, so 2.5 stores 2. PutInt then applies the type's
    // own range.
    if (!RoundToInt64(value, rounded)) ConvertError(FloatText(value), "integer");
    PutInt(r, rounded);
  } else {
    PutText(r, FloatText(value));
  }
}

void TField::PutCurrencyUnits(TqrmRecord* r, int64_t units) const {
  // Non-BCD types receive units / 10000 as a double, so 12346 stores 1.2346 in a Currency field.
  if (m_type != ftBCD) return PutFloat(r, static_cast<double>(units) / 10000.0);
  if (m_slot.Stored) PutSlotValue(Slot(r), units);
}

bool TField::PutMoney(TqrmRecord* r, double value) const {
  int64_t units;
  // Returns false only when value * 10000 lies outside int64, or is NaN; nothing is written in
  // that case.
  if (!RoundToInt64(value * 10000.0, units)) return false;
  PutCurrencyUnits(r, units);
  return true;
}

void TField::PutText(TqrmRecord* r, std::string_view text) const {
  if (m_slot.OutOfLine) {  // blobs, and long strings and bytes of compact tables
    std::string value(text);
    // Strings and variable bytes are cut to m_size, and fixed bytes are cut or zero-padded to
    // exactly m_size.
    if (m_type == ftString || m_type == ftVarBytes)
      value.resize(std::min<size_t>(value.size(), m_size));
    if (m_type == ftBytes) value.resize(m_size, '\0');
    m_table->m_store->SetOutOfLineValue(r, m_slot, value);
    return;
  }
  switch (m_type) {
    case ftString: {
      if (m_slot.Stored) PutSlotText(Slot(r), text, m_size);
      return;
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: {
      // Empty text makes the field null rather than zero.
      if (text.empty()) return PutNull(r);
      // Decimal digits with an optional sign, nothing else.
      const char* begin = text.data();
      const char* end = text.data() + text.size();
      bool negative = false;
      // The sign is removed here because from_chars is given an unsigned target. A second sign is
      // refused below.
      if (*begin == '+' || *begin == '-') negative = *begin++ == '-';
      uint64_t magnitude = 0;
      const auto [stop, error] = std::from_chars(begin, end, magnitude);
      // The magnitude bound is 2^31 for negatives and 2^31-1 otherwise, and PutInt then applies
      // the narrower Smallint or Word range. Spaces, decimal points and an empty digit run all
      // fail.
      if (error != std::errc() || stop != end || begin == end || (begin < end && *begin == '-') ||
          magnitude > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX}))
        ConvertError(text, "integer");
      const int64_t value =
          negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      return PutInt(r, value);
    }
    case ftBoolean:
      if (text.empty()) return PutNull(r);
      // False is tried first, and any case-insensitive prefix counts, so "f" means false and "t"
      // or "TRUE" means true.
      if (IsPrefixIgnoringCase(text, "False")) return PutInt(r, 0);
      if (IsPrefixIgnoringCase(text, "True")) return PutInt(r, 1);
      ConvertError(text, "boolean");
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      if (text.empty()) return PutNull(r);
      const auto value = ParseFloat(text);
      if (!value) ConvertError(text, "floating point");
      // Currency and BCD round through PutMoney to whole ten-thousandths, so "1.23456" stores
      // 1.2346.
      if (m_type == ftFloat) return PutFloat(r, *value);
      if (!PutMoney(r, *value)) ConvertError(text, "currency");
      return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (text.empty()) return PutNull(r);
      // Each type accepts only its own text form; for example, a Date field refuses "2024-05-31
      // 13:45".
      const auto value = m_type == ftDate   ? TextToDate(text)
                         : m_type == ftTime ? TextToTime(text)
                                            : TextToDateTime(text);
      if (!value)
        ConvertError(text, m_type == ftDate ? "date" : m_type == ftTime ? "time" : "date and time");
      // The parsed day count goes through PutFloat, which writes it as a double.
      return PutFloat(r, *value);
    }
    case ftBytes: {
      if (!m_slot.Stored) return;
      uint8_t* at = Slot(r);
      const size_t n = std::min<size_t>(text.size(), m_size);
      std::memcpy(at + 1, text.data(), n);
      // Zero-padding keeps the leftover bytes of a longer earlier value out of the slot.
      std::memset(at + 1 + n, 0, m_size - n);
      at[0] = kMarkerValue;
      return;
    }
    case ftVarBytes: {
      if (!m_slot.Stored) return;
      uint8_t* at = Slot(r);
      const auto n = static_cast<uint16_t>(std::min<size_t>(text.size(), m_size));
      // This matches the layout GetText reads: the length at slot+1 and the data from slot+3.
      PutSlotValue(at, n);
      std::memcpy(at + 3, text.data(), n);
      return;
    }
    default:
      return;
  }
}

// ---- the active record

TField::Locked<const TqrmRecord> TField::Reading() const {
  // The store mutex stays held as long as the returned object lives. In the one-line accessors
  // below, that is until the end of their statement.
  std::unique_lock lock(m_table->Store().Mutex());
  return {std::move(lock), m_table->ReadRecord()};
}

TField::Locked<TqrmRecord> TField::Writing() const {
  std::unique_lock lock(m_table->Store().Mutex());
  TqrmMemTable& t = *m_table;
  // While any load state is open, the read-only checks are skipped.
  if (t.m_loadDepth == 0 && (t.ReadOnly || ReadOnly))
    Raise<EDatabaseError>(FormatText("Field %s is read only", {DisplayName()}));
  TqrmRecord* record = nullptr;
  // An active override record takes precedence over the work record of Edit or Insert. Browse mode
  // alone has no writable record.
  if (t.m_activeOverride)
    record = t.m_activeOverride;
  else if (t.m_state == dsEdit || t.m_state == dsInsert)
    record = t.m_work;
  if (!record) Raise<EDatabaseError>("Dataset is not in edit mode.");
  return {std::move(lock), record};
}

bool TField::IsNull() const { return GetIsNull(Reading().record); }
void TField::Clear() { PutNull(Writing().record); }
std::string TField::AsString() const { return GetText(Reading().record); }
void TField::SetAsString(std::string_view text) { PutText(Writing().record, text); }
bool TField::AsBoolean() const { return GetInt(Reading().record) != 0; }
void TField::SetAsBoolean(bool value) { PutInt(Writing().record, value ? 1 : 0); }
double TField::AsFloat() const { return GetFloat(Reading().record); }
void TField::SetAsFloat(double value) { PutFloat(Writing().record, value); }
int64_t TField::AsCurrencyUnits() const { return GetCurrencyUnits(Reading().record); }
void TField::SetAsCurrencyUnits(int64_t units) { PutCurrencyUnits(Writing().record, units); }
void TField::SetAsInteger(int32_t value) { PutInt(Writing().record, value); }

int32_t TField::AsInteger() const {
  const auto access = Reading();
  const TqrmRecord* r = access.record;
  // Text-like types parse their text as a decimal int32. Empty text gives 0, while a leading "+",
  // spaces or out-of-range digits raise EConvertError.
  if (m_type == ftString || IsBlobType(m_type) || m_type == ftBytes || m_type == ftVarBytes) {
    const std::string text = GetText(r);
    int32_t value = 0;
    if (text.empty()) return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) ConvertError(text, "integer");
    return value;
  }
  // Other types narrow GetInt's result to int32.
  return static_cast<int32_t>(GetInt(r));
}

void TField::SetAsCurrency(double value) {
  // Unlike SetAsFloat, this rounds to ten-thousandths for every type and then stores through
  // PutCurrencyUnits.
  if (!PutMoney(Writing().record, value)) ConvertError(FloatText(value), "currency");
}

}  // namespace rv
