// Probelin's table of {ordinal, name}, for callers that bind the plug-in's
// exports by ordinal (see win32/ordinals.h). Link probelin_ordinals.
#pragma once

#include <cstdint>
#include <span>

#include "win32/ordinals.h"

namespace probelin {

// The ordinal of KVB_FileDtct.
inline constexpr uint32_t kFileDtctOrdinal = 4;

std::span<const win32::OrdinalEntry> OrdinalTable();

}  // namespace probelin
