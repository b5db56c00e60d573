// The shared strings, the first of the library's static objects that other
// parts may use at start-up. Those are constructed before any static
// without a priority (init_priority), in this order: the shared strings
// here (200), the null values (210, value.cpp), the vocabularies (220,
// xml/src/vocabulary_names.cpp). No static of the library copies a static
// of another translation unit while the library loads; tables are constant
// data or built on first use.
#include "quarnel/shared_strings.h"

namespace ObraCommon {

ZelEmptyString::ZelEmptyString() = default;
ZelEmptyString::ZelEmptyString(const ZelEmptyString& other) = default;
ZelEmptyString& ZelEmptyString::operator=(const ZelEmptyString& other) = default;
ZelEmptyString::~ZelEmptyString() = default;

ZelBogusString::ZelBogusString() { setToBogus(); }
ZelBogusString::ZelBogusString(const ZelBogusString& other) = default;
ZelBogusString& ZelBogusString::operator=(const ZelBogusString& other) = default;
ZelBogusString::~ZelBogusString() = default;

__attribute__((init_priority(200))) const ZelEmptyString ZelEmptyString::EMPTY_VALUE;
__attribute__((init_priority(200))) const ZelBogusString ZelBogusString::BOGUS_VALUE;

}  // namespace ObraCommon
