// libxml2's texts (well-formed UTF-8) as the UTF-16 of BSTRs, and back.
#pragma once

#include <string>

#include <libxml/xmlstring.h>

#include "win32/utf16.h"

namespace msxml {

inline std::u16string FromUtf8(const xmlChar* text) {
  if (text == nullptr) return std::u16string();
  return win32::Utf8ToUtf16(reinterpret_cast<const char*>(text)).value_or(std::u16string());
}

// A name with an unpaired surrogate becomes the empty name, which nothing
// opens.
inline std::string ToUtf8(const char16_t* text, size_t length) {
  return win32::Utf16ToUtf8(std::u16string_view(text, length)).value_or(std::string());
}

}  // namespace msxml
