// ZelValue's construction, ownership, tests, entries and comparison, and
// the named values and maps behind compound values.
#include "quarnel/value.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "quarnel/builtin_names.h"
#include "quarnel/color.h"

namespace ObraCommon {

namespace {

// Masks the part of m_type that the comparisons, becomeNull, becomeReal and makeCompound treat as
// kind and unit; the bits above it are kept by the last three, so the name a value carries as a
// map entry survives them and never affects == or <.
constexpr uint32_t LOW_BITS = 0xFFu;

// Negative names and names above MAX_ENTRY_NAME are refused; callers either drop the set or fall
// back to the empty name.
bool fitsEntryName(ZelNameEnum name) { return name >= 0 && name <= ZelValue::MAX_ENTRY_NAME; }

}  // namespace

// With init_priority(210), both null values are built before this library's ordinary static
// objects, so those objects may use them while being constructed.
__attribute__((init_priority(210))) const ZelValue ZelValue::NULL_VALUE;
__attribute__((init_priority(210))) const ZelNamedValue ZelNamedValue::NULL_VALUE;

// String payloads are allocated and freed only through this pair, so each payload's new is matched
// by one delete.
UnicodeString* ZelValue::newStringPayload(const UnicodeString& text) { return new UnicodeString(text); }

void ZelValue::deleteStringPayload(UnicodeString* text) { delete text; }

// bits is zeroed first so the payload bytes not covered by the smaller member are zero;
// whole-payload copies and the bits comparison in operator== depend on that.
ZelValue::ZelValue(int number) : m_type(bitfield(VALUE_INTEGER, UNIT_NUMBER, 0)) {
  m_payload.bits = 0;
  m_payload.integer = number;
}

// Values in int32 range stay integers; others become float reals and may round, e.g. 3000000001 is
// stored as 3000000000.0f.
ZelValue::ZelValue(long number) {
  m_payload.bits = 0;
  if (number >= INT32_MIN && number <= INT32_MAX) {
    m_type = bitfield(VALUE_INTEGER, UNIT_NUMBER, 0);
    m_payload.integer = static_cast<int32_t>(number);
  } else {
    m_type = bitfield(VALUE_REAL, UNIT_NUMBER, 0);
    m_payload.real = static_cast<float>(number);
  }
}

// The unit is cut to five bits, so a unit value of 33 is stored as 1.
ZelValue::ZelValue(float number, ZelValueUnitType unit) : m_type(bitfield(VALUE_REAL, unit & 31u, 0)) {
  m_payload.bits = 0;
  m_payload.real = number;
}

// A length is kept as a real number of points.
ZelValue::ZelValue(ZelLength length) : ZelValue(static_cast<float>(length), UNIT_PT) {}

// Booleans are stored as the names true and false; isTrue and isFalse also accept yes and no.
ZelValue::ZelValue(bool truth) : ZelValue(ZelName(truth ? NAME_TRUE : NAME_FALSE)) {}

ZelValue::ZelValue(ZelName name) : m_type(bitfield(VALUE_NAME, UNIT_NAME, 0)) {
  m_payload.bits = 0;
  m_payload.name = name;
}

ZelValue::ZelValue(const UnicodeString& text, ZelValueUnitType unit)
    : m_type(bitfield(VALUE_STRING, unit & 31u, 0)) {
  m_payload.bits = 0;
  m_payload.string = newStringPayload(text);
}

// A null object leaves m_type at 0 and the payload empty; otherwise the value takes one reference,
// which releasePayload gives back.
ZelValue::ZelValue(ZelRCObject* object) : m_type(0) { share(object, VALUE_OBJECT); }

ZelValue::ZelValue(ZelNamedValueMap* map) : m_type(0) { share(map, VALUE_COMPOUND); }

void ZelValue::share(ZelRCObject* object, ZelValueType kind) {
  m_payload.bits = 0;
  if (object == nullptr) return;
  object->addRef();
  m_payload.object = object;
  m_type = bitfield(kind, UNIT_NONE, 0);
}

// Strings are copied deeply, while objects and maps are shared under one more reference.
ZelValue::ZelValue(const ZelValue& other) : m_type(other.m_type) {
  m_payload.bits = 0;
  copyPayload(other);
}

ZelValue& ZelValue::operator=(const ZelValue& other) {
  if (this == &other) return *this;
  // The new payload is taken before the old one goes, so assigning an
  // entry of this value's own map stays safe.
  ZelValue keep(other);
  releasePayload();
  // All of m_type is taken, name bits included, so assigning onto a named entry also replaces its
  // name; ZelNamedValue::setValue restores the name for that reason.
  m_type = keep.m_type;
  m_payload = keep.m_payload;
  // keep is emptied so its destructor does not free the payload this value now owns.
  keep.m_type = 0;
  keep.m_payload.bits = 0;
  return *this;
}

ZelValue::~ZelValue() { releasePayload(); }

void ZelValue::copyPayload(const ZelValue& other) {
  switch (other.getValueType()) {
    case VALUE_STRING:
      // A string value whose payload pointer is null copies as null rather than as an empty
      // string.
      m_payload.string = other.m_payload.string != nullptr ? newStringPayload(*other.m_payload.string) : nullptr;
      break;
    case VALUE_OBJECT:
    case VALUE_COMPOUND:
      m_payload.object = other.m_payload.object;
      if (m_payload.object != nullptr) m_payload.object->addRef();
      break;
    default:
      m_payload = other.m_payload;
      break;
  }
}

// Only the payload is cleared; every caller (destructor, assignment, becomeNull, becomeReal,
// makeCompound) writes m_type itself afterwards.
void ZelValue::releasePayload() {
  switch (getValueType()) {
    case VALUE_STRING:
      deleteStringPayload(m_payload.string);
      break;
    case VALUE_OBJECT:
    case VALUE_COMPOUND:
      if (m_payload.object != nullptr) m_payload.object->release();
      break;
    default:
      break;
  }
  m_payload.bits = 0;
}

void ZelValue::becomeNull() {
  releasePayload();
  m_type &= ~LOW_BITS;
}

void ZelValue::becomeReal(float number, ZelValueUnitType unit) {
  releasePayload();
  m_type = (m_type & ~LOW_BITS) | bitfield(VALUE_REAL, unit, 0);
  m_payload.real = number;
}

ZelName ZelValue::getNameValue() const { return isName() ? ZelName(m_payload.name) : ZelName(); }

// A non-name value is turned into its text and then looked up in the shared name table.
ZelNameEnum ZelValue::toZelName() const {
  if (isName()) return m_payload.name;
  return ZelNameTable::getSharedNameEnum(toString());
}

UnicodeString ZelValue::getStringValue() const {
  if (isName()) return ZelName(m_payload.name).toString();
  if (isString() && m_payload.string != nullptr) return *m_payload.string;
  return UnicodeString();
}

ZelRCObject* ZelValue::getRCObject() const {
  ZelValueType kind = getValueType();
  return kind == VALUE_OBJECT || kind == VALUE_COMPOUND ? m_payload.object : nullptr;
}

ZelNamedValueMap* ZelValue::getNamedValueMap() const {
  return getValueType() == VALUE_COMPOUND ? m_payload.map : nullptr;
}

// Integers, reals, objects and compounds are never empty, even a compound whose map has no
// entries.
bool ZelValue::isEmpty() const {
  switch (getValueType()) {
    case VALUE_NULL:
      return true;
    case VALUE_NAME:
      return m_payload.name == ZEL_NAME_EMPTY;
    case VALUE_STRING:
      return m_payload.string == nullptr || m_payload.string->length() == 0;
    default:
      return false;
  }
}

// These tests rely on the order of the unit enumerators: relative lengths run from em to px,
// absolute ones from cm to Q with twip apart, angles from deg to grad.
bool ZelValue::isRelativeLength() const {
  unsigned unit = getUnitType();
  return isNumeric() && unit >= UNIT_EM && unit <= UNIT_PX;
}

bool ZelValue::isAbsoluteLength() const {
  unsigned unit = getUnitType();
  return isNumeric() && ((unit >= UNIT_CM && unit <= UNIT_Q) || unit == UNIT_TWIP);
}

bool ZelValue::isAngle() const {
  unsigned unit = getUnitType();
  return isNumeric() && unit >= UNIT_DEG && unit <= UNIT_GRAD;
}

bool ZelValue::isColor() const { return getUnitType() == UNIT_COLOR && (isInteger() || isCompound()); }

bool ZelValue::isTrue() const { return isName() && (m_payload.name == NAME_TRUE || m_payload.name == NAME_YES); }

bool ZelValue::isFalse() const { return isName() && (m_payload.name == NAME_FALSE || m_payload.name == NAME_NO); }

// Any content other than null is moved under the empty name, e.g. 12pt becomes a map with one
// unnamed entry 12pt; its own name bits are cleared there, while this value's high bits are kept.
void ZelValue::makeCompound() {
  if (isCompound()) return;
  ZelNamedValueMap* map = new ZelNamedValueMap();
  // This is the one reference held by this value, released through releasePayload.
  map->addRef();
  if (!isNull()) {
    ZelValue content(*this);
    content.setNameBits(ZEL_NAME_EMPTY);
    map->setNamedItem(ZelNamedValue(content, ZelName()));
  }
  releasePayload();
  m_type = (m_type & ~LOW_BITS) | bitfield(VALUE_COMPOUND, UNIT_NONE, 0);
  m_payload.map = map;
}

// A plain value answers the empty name with itself and any other name with null, e.g. 5 gives 5
// for the empty name.
ZelValue ZelValue::getNamedItem(ZelName name) const {
  if (isCompound()) return m_payload.map->getNamedItem(name);
  if (name.isEmpty()) return *this;
  return ZelValue();
}

void ZelValue::setNamedItem(ZelName name, const ZelValue& value) {
  if (!fitsEntryName(name)) return;
  setNamedItem(ZelNamedValue(value, name));
}

void ZelValue::setNamedItem(const ZelNamedValue& entry) {
  // The entry may live in this value's own map, which makeCompound keeps.
  ZelNamedValue keep(entry);
  // A plain value becomes compound here, and its old content stays under the empty name beside the
  // new entry.
  makeCompound();
  m_payload.map->setNamedItem(keep);
}

void ZelValue::removeNamedItem(ZelName name) {
  // On a plain value, nothing is removed, even under the empty name.
  if (isCompound()) m_payload.map->removeNamedItem(name);
}

bool ZelValue::operator==(const ZelValue& other) const {
  // Values of one kind and unit compare payloads; compound maps are equal only when they are the
  // same map, except compound colors, which compare as colors.
  if ((m_type & LOW_BITS) == (other.m_type & LOW_BITS)) {
    switch (getValueType()) {
      case VALUE_NULL:
        return true;
      case VALUE_INTEGER:
        return m_payload.integer == other.m_payload.integer;
      case VALUE_REAL:
        return m_payload.real == other.m_payload.real;
      case VALUE_NAME:
        return m_payload.name == other.m_payload.name;
      case VALUE_STRING:
        return getStringValue() == other.getStringValue();
      case VALUE_OBJECT:
        return m_payload.object == other.m_payload.object;
      case VALUE_COMPOUND:
        if (isCompound() && getUnitType() == UNIT_COLOR && other.isCompound())
          return getColorValue() == other.getColorValue();
        return m_payload.map == other.m_payload.map;
      default:
        return m_payload.bits == other.m_payload.bits;
    }
  }
  // Numbers of different kind or unit are equal when normalizeUnit brings them to the same unit
  // and their doubles match; e.g. an integer 2 and a real 2.0 of one unit differ in kind bits, so
  // they reach this path.
  if (isNumeric() && other.isNumeric()) {
    ZelValue a(*this);
    ZelValue b(other);
    a.normalizeUnit();
    b.normalizeUnit();
    if (a.getUnitType() != b.getUnitType()) return false;
    return a.numberAsDouble() == b.numberAsDouble();
  }
  if ((isString() && other.isName()) || (isName() && other.isString()))
    return getStringValue() == other.getStringValue();
  return false;
}

// Orders by payload within one kind and unit, numbers by normalized unit and then value, strings
// against names by text, and everything else by kind and then unit; nulls are never less than each
// other.
bool ZelValue::operator<(const ZelValue& other) const {
  if ((m_type & LOW_BITS) == (other.m_type & LOW_BITS)) {
    switch (getValueType()) {
      case VALUE_INTEGER:
        return m_payload.integer < other.m_payload.integer;
      case VALUE_REAL:
        return m_payload.real < other.m_payload.real;
      case VALUE_NAME:
        return m_payload.name < other.m_payload.name;
      case VALUE_STRING:
        return getStringValue() < other.getStringValue();
      case VALUE_OBJECT:
      case VALUE_COMPOUND:
        // std::less gives a total order over the pointers, which the built-in < does not guarantee
        // for unrelated objects.
        return std::less<const void*>()(m_payload.object, other.m_payload.object);
      default:
        return false;
    }
  }
  if (isNumeric() && other.isNumeric()) {
    ZelValue a(*this);
    ZelValue b(other);
    a.normalizeUnit();
    b.normalizeUnit();
    if (a.getUnitType() != b.getUnitType()) return a.getUnitType() < b.getUnitType();
    return a.numberAsDouble() < b.numberAsDouble();
  }
  if ((isString() && other.isName()) || (isName() && other.isString()))
    return getStringValue() < other.getStringValue();
  if (getValueType() == other.getValueType()) return getUnitType() < other.getUnitType();
  return getValueType() < other.getValueType();
}

// Anything that is not an integer is read as a real, so callers should check isNumeric first.
float ZelValue::numberAsFloat() const {
  return isInteger() ? static_cast<float>(m_payload.integer) : m_payload.real;
}

double ZelValue::numberAsDouble() const {
  return isInteger() ? static_cast<double>(m_payload.integer) : static_cast<double>(m_payload.real);
}

// Named values and maps.

ZelNamedValue::ZelNamedValue(const ZelValue& value, ZelName name) : ZelValue(value) {
  // Names the entry may not carry become the empty name.
  setNameBits(fitsEntryName(name) ? static_cast<ZelNameEnum>(name) : ZEL_NAME_EMPTY);
}

void ZelNamedValue::setName(ZelName name) {
  if (fitsEntryName(name)) setNameBits(name);
}

// The value is assigned through an unnamed copy, and the saved name is put back, because
// assignment replaces the name bits too.
void ZelNamedValue::setValue(const ZelValue& value) {
  ZelNameEnum name = getNameBits();
  ZelNamedValue plain(value, ZelName());
  ZelValue::operator=(plain);
  setNameBits(name);
}

ZelNamedValueMap::ZelNamedValueMap() = default;

ZelNamedValueMap::~ZelNamedValueMap() = default;

namespace {

// Maps of fewer entries insert every new name in place.
constexpr size_t kHoldFrom = 32;

// Taken by readers of a map whose entries are held, so that one merges
// while the others wait; maps in order never take it. Never destroyed, so
// that maps released by static destructors may still take it.
std::mutex& MergeLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

}  // namespace

// A binary search over the sorted entries for the first one whose name is not less; held names are
// not seen here, and names marked gone are.
ZelNamedValueMap::Entries::iterator ZelNamedValueMap::find(ZelNameEnum name) const {
  return std::lower_bound(m_entries.begin(), m_entries.end(), name,
                          [](const ZelNamedValue& e, ZelNameEnum n) { return e.getName() < n; });
}

// A name marked gone is reported as absent, though its entry still sits in the vector until the
// next merge.
ZelNamedValueMap::Entries::iterator ZelNamedValueMap::findLive(ZelNameEnum name) const {
  auto place = find(name);
  if (place == m_entries.end() || place->getName() != name) return m_entries.end();
  if (m_gone && m_gone->count(name) != 0) return m_entries.end();
  return place;
}

// A second reader that waited on the lock finds merged already set and returns. The merge
// interleaves held entries, taken in ascending name order, with live entries and drops gone ones;
// e.g. entries 2, 5, 9 with 7 held and 5 gone become 2, 7, 9.
void ZelNamedValueMap::mergeHeld() const {
  std::lock_guard<std::mutex> guard(MergeLock());
  if (m_merged.load(std::memory_order_relaxed)) return;
  Entries merged;
  merged.reserve(m_entries.size() + (m_held ? m_held->size() : 0));
  auto gone = [this](const ZelNamedValue& e) { return m_gone && m_gone->count(e.getName()) != 0; };
  auto keep = [&](ZelNamedValue& e) {
    if (!gone(e)) merged.push_back(std::move(e));
  };
  auto entry = m_entries.begin();
  if (m_held) {
    for (const auto& [name, held] : *m_held) {
      for (; entry != m_entries.end() && entry->getName() < name; ++entry) keep(*entry);
      merged.push_back(held);
    }
    m_held->clear();
  }
  for (; entry != m_entries.end(); ++entry) keep(*entry);
  m_entries.swap(merged);
  if (m_gone) m_gone->clear();
  // The release store pairs with the acquire loads in the readers, which then see the swapped
  // vector without the lock.
  m_merged.store(true, std::memory_order_release);
}

const ZelNamedValueMap::Entries& ZelNamedValueMap::ordered() const {
  if (!m_merged.load(std::memory_order_acquire)) mergeHeld();
  return m_entries;
}

// A held name is never among the entries and a gone name always is, so the sum does not double
// count; e.g. 40 entries, 3 held, 2 gone give 41.
int ZelNamedValueMap::getCount() const {
  if (m_merged.load(std::memory_order_acquire)) return static_cast<int>(m_entries.size());
  std::lock_guard<std::mutex> guard(MergeLock());
  size_t held = m_held ? m_held->size() : 0;
  size_t gone = m_gone ? m_gone->size() : 0;
  return static_cast<int>(m_entries.size() + held - gone);
}

ZelNamedValue ZelNamedValueMap::getNamedItem(ZelName name) const {
  auto inEntries = [&] {
    auto place = findLive(name);
    return place != m_entries.end() ? *place : ZelNamedValue();
  };
  if (m_merged.load(std::memory_order_acquire)) return inEntries();
  std::lock_guard<std::mutex> guard(MergeLock());
  // Held names are looked at first; they are never among the entries.
  if (m_held) {
    auto held = m_held->find(name);
    if (held != m_held->end()) return held->second;
  }
  return inEntries();
}

// A name is among the entries or held, never both: the held ones are looked
// at first, and a name after the last entry is appended. A gone name set
// again takes its old place.
void ZelNamedValueMap::setNamedItem(const ZelNamedValue& entry) {
  const ZelNameEnum name = entry.getName();
  if (m_held && !m_held->empty()) {
    auto held = m_held->find(name);
    if (held != m_held->end()) {
      held->second = entry;
      return;
    }
  }
  auto place = find(name);
  if (place != m_entries.end() && place->getName() == name) {
    *place = entry;
    // Setting a gone name revives its entry in place, and the map counts as merged again when
    // nothing else is held or gone.
    if (m_gone && m_gone->erase(name) != 0) settle();
  } else if (place == m_entries.end() || m_entries.size() < kHoldFrom) {
    m_entries.insert(place, entry);
  } else {
    if (!m_held) m_held = std::make_unique<Held>();
    m_held->emplace(name, entry);
    m_merged.store(false, std::memory_order_release);
  }
}

void ZelNamedValueMap::setNamedItem(ZelName name, const ZelValue& value) {
  if (fitsEntryName(name)) setNamedItem(ZelNamedValue(value, name));
}

// The map counts as merged only when nothing is held and nothing is gone.
void ZelNamedValueMap::settle() {
  if ((!m_held || m_held->empty()) && (!m_gone || m_gone->empty())) m_merged.store(true, std::memory_order_release);
}

// With only given, the entry goes only when it equals *only under operator==.
void ZelNamedValueMap::removeEntry(ZelNameEnum name, const ZelValue* only) {
  if (m_held && !m_held->empty()) {
    auto held = m_held->find(name);
    if (held != m_held->end()) {
      if (only != nullptr && !(held->second == *only)) return;
      m_held->erase(held);
      settle();
      return;
    }
  }
  auto place = findLive(name);
  if (place == m_entries.end() || (only != nullptr && !(*place == *only))) return;
  // The last entry, or any entry of a small map, is erased at once; others are marked gone, e.g.
  // the middle entry of 40.
  if (place + 1 == m_entries.end() || m_entries.size() < kHoldFrom) {
    m_entries.erase(place);
    return;
  }
  if (!m_gone) m_gone = std::make_unique<Gone>();
  m_gone->insert(name);
  m_merged.store(false, std::memory_order_release);
}

void ZelNamedValueMap::removeNamedItem(ZelName name) { removeEntry(name, nullptr); }

void ZelNamedValueMap::removeNamedItem(ZelName name, const ZelValue& value) { removeEntry(name, &value); }

// Indices count live entries in name order after a merge; any index out of range gives a null
// named value.
ZelNamedValue ZelNamedValueMap::item(int index) const {
  const Entries& entries = ordered();
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return ZelNamedValue();
  return entries[static_cast<size_t>(index)];
}

// The copy gets the merged entries, sharing their objects and maps and copying their strings, with
// nothing held or gone.
ZelPtr<ZelNamedValueMap> ZelNamedValueMap::clone() const {
  ZelPtr<ZelNamedValueMap> copy(new ZelNamedValueMap());
  copy->m_entries = ordered();
  return copy;
}

unsigned int ZelNamedValueMap::getTypeID() const { return getStaticTypeID(); }

bool ZelNamedValueMap::isA(unsigned int id) const { return id == getStaticTypeID() || ZelRCObject::isA(id); }

UnicodeString ZelNamedValueMap::getTypeName() const { return UnicodeString(u"ZelNamedValueMap"); }

// The iterator walks the map's merged vector by index, with the map merged once at construction.
ZelNamedValueMapIterator::ZelNamedValueMapIterator(const ZelNamedValueMap* map)
    : m_entries(&map->ordered()), m_place(0) {}

bool ZelNamedValueMapIterator::hasNext() const { return m_place < m_entries->size(); }

const ZelNamedValue& ZelNamedValueMapIterator::next() { return (*m_entries)[m_place++]; }

// The place is stepped back before reading, so previous after setToEnd returns the last entry.
const ZelNamedValue& ZelNamedValueMapIterator::previous() { return (*m_entries)[--m_place]; }

void ZelNamedValueMapIterator::setToEnd() { m_place = m_entries->size(); }

// The conversions of the other classes from a value.

ZelName::ZelName(const ZelValue& value) : m_name(value.toZelName()) {}

// The length is read from the value's points.
ZelLength::ZelLength(const ZelValue& value) : m_points(value.getLengthValue()) {}

ZelColor::ZelColor(const ZelValue& value) : ZelColor(value.getColorValue()) {}

}  // namespace ObraCommon
