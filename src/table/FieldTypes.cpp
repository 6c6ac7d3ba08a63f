/*
 * Looks up field type and kind names by exact, case-sensitive comparison against the name tables,
 * and builds the printed type text.
 */
#include "table/FieldTypes.h"

namespace rv {

std::string TypeText(TFieldType type, uint16_t size) {
  std::string text(FieldTypeNames[type]);
  // A zero size, as fixed-width types have, omits the parentheses.
  if (size) text += "(" + std::to_string(size) + ")";
  return text;
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
  for (int i = 0; i < kFieldTypeCount; ++i)
    if (FieldTypeNames[i] == name) return static_cast<TFieldType>(i);
  return std::nullopt;
}

std::optional<TFieldKind> FieldKindFromName(std::string_view name) {
  for (size_t i = 0; i < FieldKindNames.size(); ++i)
    if (FieldKindNames[i] == name) return static_cast<TFieldKind>(i);
  return std::nullopt;
}

}  // namespace rv
