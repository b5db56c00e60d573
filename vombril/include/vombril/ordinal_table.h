// Vombril's table of {ordinal, name}: 107 to 111, for callers that bind the
// plug-in's exports by ordinal (see win32/ordinals.h). Not exported (the
// plug-in exports its five entry points alone): a caller finds the name of
// an ordinal here and binds by name. Link vombril_ordinals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/ordinals.h"

inline constexpr uint32_t kVombrilGetTextStreamOrdinal = 107;
inline constexpr uint32_t kVombrilGetTextOrdinal = 108;
inline constexpr uint32_t kVombrilGetText4Ordinal = 109;
inline constexpr uint32_t kVombrilGetText3Ordinal = 110;
inline constexpr uint32_t kVombrilDecodeRarOrdinal = 111;

namespace vombril {

const win32::OrdinalEntry* OrdinalTable(size_t* count);

}  // namespace vombril
