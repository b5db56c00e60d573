// Vombril's ordinal table: its five entry points with the ordinals callers
// bind them by.
#include <iterator>

#include "vombril/ordinal_table.h"

namespace vombril {

namespace {

constexpr win32::OrdinalEntry kOrdinals[] = {
    {kVombrilGetTextStreamOrdinal, "GetTextStreamWithErrCallback"},
    {kVombrilGetTextOrdinal, "GetTextWithErrCallback"},
    {kVombrilGetText4Ordinal, "GetText4WithErrCallback"},
    {kVombrilGetText3Ordinal, "GetText3WithErrCallback"},
    {kVombrilDecodeRarOrdinal, "DecodeRar"},
};

}  // namespace

const win32::OrdinalEntry* OrdinalTable(size_t* count) {
  if (count != nullptr) *count = std::size(kOrdinals);
  return kOrdinals;
}

}  // namespace vombril
