// Typed values: ownership of strings, objects and maps; equality and order
// across units; entries of compound values; conversions checked against
// each other; arithmetic by unit rules, including the integer and float
// edge cases that would otherwise be undefined; and the text of each kind.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "quarnel/builtin_names.h"
#include "quarnel/color.h"
#include "quarnel/value.h"
#include "support.h"

using namespace ObraCommon;
using quarnel_test::Counted;
using quarnel_test::Utf8;

namespace {

// A quiet NaN: it must compare unequal to itself, read as integer 0 and print as "nan".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A name built from the text "red". The tests show it equals Text(u"red") under == and gives
// colour 0xFF0000.
ZelName Red() { return ZelName(UnicodeString(u"red")); }

// Values made from text take UNIT_NONE unless a unit is given, such as UNIT_LITERAL or UNIT_URI.
ZelValue Text(const char16_t* text, ZelValueUnitType unit = UNIT_NONE) { return ZelValue(UnicodeString(text), unit); }

TEST(ZelValue, LayoutAndTypeWords) {
  // A value must stay 16 bytes, whatever kind it holds.
  EXPECT_EQ(sizeof(ZelValue), 16u);
  struct Case {
    ZelValue value;
    ZelValueType kind;
    ZelValueUnitType unit;
  };
  // A long that fits 32 bits stays an integer, while 5000000000 becomes a real. true is stored as
  // a name. A colour is an integer with UNIT_COLOR. Null pointers give a null value.
  const Case cases[] = {
      {ZelValue(), VALUE_NULL, UNIT_NONE},
      {ZelValue(7), VALUE_INTEGER, UNIT_NUMBER},
      {ZelValue(7L), VALUE_INTEGER, UNIT_NUMBER},
      {ZelValue(5000000000L), VALUE_REAL, UNIT_NUMBER},
      {ZelValue(ZelLength(3.0f)), VALUE_REAL, UNIT_PT},
      {ZelValue(true), VALUE_NAME, UNIT_NAME},
      {ZelValue(ZelColor(0x102030u)), VALUE_INTEGER, UNIT_COLOR},
      {ZelValue(static_cast<ZelRCObject*>(nullptr)), VALUE_NULL, UNIT_NONE},
      {ZelValue(static_cast<ZelNamedValueMap*>(nullptr)), VALUE_NULL, UNIT_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.getValueType(), c.kind) << Utf8(c.value.toString());
    EXPECT_EQ(c.value.getUnitType(), c.unit) << Utf8(c.value.toString());
  }
  // 5e9 is 9765625 × 2^9, and 9765625 fits a float's 24-bit mantissa, so the real holds it exactly
  // and == is enough.
  EXPECT_EQ(ZelValue(5000000000L).getRealValue(UNIT_NUMBER), 5e9f);
  EXPECT_FALSE(ZelValue(static_cast<ZelRCObject*>(nullptr)).isRCObject());
}

TEST(ZelValue, StringCopiesAreIndependent) {
  // first lives on the heap and is deleted before the reads, so second and third must hold their
  // own text.
  ZelValue* first = new ZelValue(Text(u"abc", UNIT_LITERAL));
  ZelValue second(*first);
  ZelValue third;
  third = second;
  ZelValue& alias = third;
  third = alias;  // self-assignment keeps the text
  delete first;
  EXPECT_EQ(Utf8(second.getStringValue()), "abc");
  EXPECT_EQ(Utf8(third.toString()), "abc");
  EXPECT_TRUE(third.isLiteralString());
  // Replacing third's text with an integer must leave second's text untouched.
  third = ZelValue(4);
  EXPECT_EQ(Utf8(second.getStringValue()), "abc");
}

TEST(ZelValue, ObjectsAndMapsAreSharedByCount) {
  std::atomic<int> destroyed{0};
  // Counted adds one to destroyed in its destructor. The ZelValue below takes the reference, so
  // the count starts at 1.
  Counted* object = new Counted(&destroyed);
  {
    ZelValue a(static_cast<ZelRCObject*>(object));
    EXPECT_EQ(object->getRefCount(), 1);
    ZelValue b(a);
    ZelValue c;
    c = b;
    ZelValue& alias = c;
    c = alias;
    // a, b and c each hold one reference. The self-assignment through alias neither adds one nor
    // drops one.
    EXPECT_EQ(object->getRefCount(), 3);
    EXPECT_EQ(Utf8(a.toString()), "##Counted");
    // Overwriting b with an integer releases its reference: 3 becomes 2.
    b = ZelValue(1);
    EXPECT_EQ(object->getRefCount(), 2);
    // An object inside a compound is held by the entry.
    ZelValue compound(2);
    // Setting an entry turns the integer 2 into a compound. The entry holding a brings the count
    // back to 3.
    compound.setNamedItem(ZelName(NAME_VALUE), a);
    EXPECT_EQ(object->getRefCount(), 3);
    // Copying a compound shares its map instead of cloning it. A set through shared is therefore
    // seen in compound, and the map's count is 2.
    ZelValue shared(compound);
    shared.setNamedItem(ZelName(NAME_NAME), ZelValue(9));
    EXPECT_EQ(compound.getNamedItem(ZelName(NAME_NAME)), ZelValue(9));
    EXPECT_EQ(compound.getNamedValueMap(), shared.getNamedValueMap());
    EXPECT_EQ(compound.getNamedValueMap()->getRefCount(), 2);
  }
  // Once every holder has left scope, the object has been destroyed exactly once.
  EXPECT_EQ(destroyed.load(), 1);
}

// true equals the name true, 72pt equals 1in, and text "red" equals the name red. Literal and URI
// texts differ, with the literal first. Percent against a plain number is neither equal nor less,
// and NaN is never equal to itself.
TEST(ZelValue, EqualityAndOrder) {
  const struct {
    ZelValue a;
    ZelValue b;
    bool equal;
    bool less;
  } cases[] = {
      {ZelValue(true), ZelValue(ZelName(NAME_TRUE)), true, false},
      {ZelValue(72.0f, UNIT_PT), ZelValue(1.0f, UNIT_IN), true, false},
      {ZelValue(5), ZelValue(5.0f), true, false},
      {Text(u"red"), ZelValue(Red()), true, false},
      {Text(u"a", UNIT_LITERAL), Text(u"a", UNIT_URI), false, true},
      {ZelValue(2), ZelValue(3.0f), false, true},
      {ZelValue(1.0f, UNIT_CM), ZelValue(1.0f, UNIT_DEG), false, true},
      {ZelValue(1.0f, UNIT_PERCENT), ZelValue(1.0f), false, false},
      {ZelValue(kNaN), ZelValue(kNaN), false, false},
      {ZelValue(INT_MIN), ZelValue(INT_MAX), false, true},
      {ZelValue(), Text(u""), false, true},
  };
  for (const auto& c : cases) {
    std::string what = Utf8(c.a.toString()) + " vs " + Utf8(c.b.toString());
    EXPECT_EQ(c.a == c.b, c.equal) << what;
    EXPECT_EQ(c.a != c.b, !c.equal) << what;
    EXPECT_EQ(c.a < c.b, c.less) << what;
    EXPECT_EQ(c.b > c.a, c.less) << what;
    // >= is checked as "not less", so it also holds for pairs that cannot be compared, such as
    // percent against number or NaN against NaN.
    EXPECT_EQ(c.a >= c.b, !c.less) << what;
  }
  // The names yes and no count as true and false.
  EXPECT_TRUE(ZelValue(ZelName(NAME_YES)).isTrue());
  EXPECT_TRUE(ZelValue(ZelName(NAME_NO)).isFalse());
}

TEST(ZelValue, Entries) {
  ZelValue five(5);
  // On a value that is not compound, the empty name reads the value itself and any other name
  // reads null.
  EXPECT_EQ(five.getNamedItem(ZelName()), ZelValue(5));
  EXPECT_TRUE(five.getNamedItem(ZelName(NAME_NAME)).isNull());
  // Setting a name makes the value compound. The old value stays under the empty name, which
  // prints as ".".
  five.setNamedItem(ZelName(NAME_NAME), ZelValue(3));
  ASSERT_TRUE(five.isCompound());
  EXPECT_EQ(five.getNamedValueMap()->getCount(), 2);
  EXPECT_EQ(five.getNamedItem(ZelName()), ZelValue(5));
  EXPECT_EQ(Utf8(five.toString()), "{.: 5; name: 3}");
  // A name beyond the 24 name bits cannot name an entry.
  five.setNamedItem(ZelName(ZelValue::MAX_ENTRY_NAME + 1), ZelValue(1));
  EXPECT_EQ(five.getNamedValueMap()->getCount(), 2);
  five.removeNamedItem(ZelName(NAME_NAME));
  EXPECT_EQ(five.getNamedValueMap()->getCount(), 1);
  // An entry keeps its old name when given an oversized one. setValue takes only the value of
  // another named value and keeps the entry's own name.
  ZelNamedValue entry(ZelValue(1), ZelName(NAME_NAME));
  entry.setName(ZelName(ZelValue::MAX_ENTRY_NAME + 1));
  EXPECT_EQ(entry.getName(), ZelName(NAME_NAME));
  entry.setValue(ZelNamedValue(Text(u"x"), ZelName(NAME_VALUE)));
  EXPECT_EQ(entry.getName(), ZelName(NAME_NAME));
  EXPECT_EQ(ZelNamedValue(entry.getValue(), ZelName()).getName(), ZelName());
  EXPECT_EQ(Utf8(entry.getStringValue()), "x");
}

TEST(ZelNamedValueMap, OrderRemovalCloneAndIteration) {
  ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
  EXPECT_TRUE(map->isA(0xE7D947B0u) && map->isA(0x90AF0240u) && map->isA(0xA4EBD8C4u));
  // The map keeps entries in order of name, not of insertion. The empty name comes first, then
  // black, then yellow. Setting black again replaces 2 with 4 and keeps the count at 3.
  map->setNamedItem(ZelName(NAME_YELLOW), ZelValue(1));
  map->setNamedItem(ZelName(NAME_BLACK), ZelValue(2));
  map->setNamedItem(ZelName(), ZelValue(3));
  map->setNamedItem(ZelName(NAME_BLACK), ZelValue(4));
  ASSERT_EQ(map->getCount(), 3);
  EXPECT_EQ(map->item(0), ZelValue(3));
  EXPECT_EQ(map->item(1), ZelValue(4));
  EXPECT_EQ(map->item(2).getName(), ZelName(NAME_YELLOW));
  // Indexes outside 0..count-1 read null.
  EXPECT_TRUE(map->item(-1).isNull() && map->item(3).isNull());
  // Removal with a value acts only when the stored value matches: 5 is not 4, so black stays.
  // Removing the absent cyan changes nothing.
  map->removeNamedItem(ZelName(NAME_BLACK), ZelValue(5));
  map->removeNamedItem(ZelName(NAME_CYAN));
  EXPECT_EQ(map->getCount(), 3);
  std::vector<ZelNameEnum> forward, backward;
  ZelNamedValueMapIterator walk(map.get());
  while (walk.hasNext()) forward.push_back(walk.next().getName());
  // After setToEnd, previous walks back. Inserting at the front rebuilds forward order, so both
  // walks must agree.
  walk.setToEnd();
  while (walk.hasPrevious()) backward.insert(backward.begin(), walk.previous().getName());
  EXPECT_EQ(forward, (std::vector<ZelNameEnum>{0, NAME_BLACK, NAME_YELLOW}));
  EXPECT_EQ(forward, backward);

  ZelValue inner(1);
  inner.setNamedItem(ZelName(NAME_NAME), ZelValue(2));
  map->setNamedItem(ZelName(NAME_VALUE), inner);
  // clone copies the map's entries, but a compound entry still shares its inner map. A set through
  // the copy is seen in map, while removing black from the copy leaves map with 4 entries.
  ZelPtr<ZelNamedValueMap> copy = map->clone();
  copy->getNamedItem(ZelName(NAME_VALUE)).setNamedItem(ZelName(NAME_NAME), ZelValue(7));
  EXPECT_EQ(map->getNamedItem(ZelName(NAME_VALUE)).getNamedItem(ZelName(NAME_NAME)), ZelValue(7));
  copy->removeNamedItem(ZelName(NAME_BLACK));
  EXPECT_EQ(map->getCount(), 4);
  // A map held as an object prints as "##" followed by its type name.
  EXPECT_EQ(Utf8(ZelValue(static_cast<ZelRCObject*>(map.get())).toString()), "##ZelNamedValueMap");
}

// Names set in rising, falling, zig-zag and random order, with reads by
// name, removals (some only for a matching value), reads in order and
// clones between them: every answer is a sorted map's.
TEST(ZelNamedValueMap, AnyOrderOfSetsReadsAsASortedMap) {
  constexpr int kNames = 3000;
  auto rising = [](int i) { return i; };
  auto falling = [](int i) { return kNames - 1 - i; };
  // Alternates ends: steps 0, 1, 2 and 3 give keys 0, 2999, 1 and 2998.
  auto zigzag = [](int i) { return i % 2 == 0 ? i / 2 : kNames - 1 - i / 2; };
  std::vector<int> shuffled(kNames);
  for (int i = 0; i < kNames; ++i) shuffled[static_cast<size_t>(i)] = i;
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every run sees the same sequence. The shift
  // drops the weakest low bits before the modulo.
  auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  // Fisher–Yates shuffle: each place swaps with a random place at or below it.
  for (int i = kNames - 1; i > 0; --i) std::swap(shuffled[static_cast<size_t>(i)], shuffled[random(static_cast<uint32_t>(i) + 1)]);
  const std::vector<std::pair<const char*, std::function<int(int)>>> orders = {
      {"rising", rising}, {"falling", falling}, {"zig-zag", zigzag},
      {"random", [&shuffled](int i) { return shuffled[static_cast<size_t>(i)]; }}};
  // Names 1000 + 7 × key leave gaps between used names, from 1000 up to 1000 + 7 × 2999.
  auto nameOf = [](int key) { return ZelName(static_cast<ZelNameEnum>(1000 + 7 * key)); };
  for (const auto& entry : orders) {
    // Named rather than bound: clang 14 lets no lambda capture a binding.
    const char* const order = entry.first;
    const std::function<int(int)>& keyAt = entry.second;
    ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
    std::map<ZelNameEnum, int> model;
    // Compares count, iterator order, each value and item(i) with the sorted model. An ASSERT here
    // returns only from the lambda.
    auto agree = [&](int step) {
      ASSERT_EQ(map->getCount(), static_cast<int>(model.size())) << order << " " << step;
      int i = 0;
      ZelNamedValueMapIterator walk(map.get());
      for (const auto& [name, value] : model) {
        ASSERT_TRUE(walk.hasNext()) << order << " " << step;
        const ZelNamedValue& entry = walk.next();
        ASSERT_EQ(static_cast<ZelNameEnum>(entry.getName()), name) << order << " " << step;
        ASSERT_EQ(entry, ZelValue(value)) << order << " " << step;
        ASSERT_EQ(map->item(i++), ZelValue(value)) << order << " " << step;
      }
      EXPECT_FALSE(walk.hasNext());
      EXPECT_TRUE(map->item(i).isNull());
    };
    // Each key order is run twice, so the second pass overwrites values of keys that survived the
    // first.
    for (int step = 0; step < 2 * kNames; ++step) {
      const int key = keyAt(step % kNames);
      const ZelName name = nameOf(key);
      map->setNamedItem(name, ZelValue(step));
      model[name] = step;
      const int other = static_cast<int>(random(kNames));
      const auto found = model.find(nameOf(other));
      // A probe of a random name must read null exactly when the model lacks it.
      EXPECT_EQ(map->getNamedItem(nameOf(other)), found == model.end() ? ZelValue() : ZelValue(found->second));
      if (step % 5 == 0) {
        const bool matching = random(2) == 0;
        // With matching false the value is off by one, so the removal must leave the entry. For an
        // absent name, 0 is passed and nothing changes.
        const int value = found == model.end() ? 0 : found->second + (matching ? 0 : 1);
        map->removeNamedItem(nameOf(other), ZelValue(value));
        if (found != model.end() && matching) model.erase(found);
      } else if (step % 7 == 0) {
        map->removeNamedItem(name);
        model.erase(name);
      }
      if (step % 401 == 0) agree(step);
      if (step % 997 == 0) {
        // Carried on in the copy.
        map = map->clone();
        agree(step);
      }
    }
    agree(2 * kNames);
  }
}

// Many names removed in any order, some set again, read by name, by
// count, by place and through a copy, against a sorted map.
TEST(ZelNamedValueMap, RemovalsInAnyOrderReadAsASortedMap) {
  constexpr int kNames = 2000;
  auto nameOf = [](int key) { return ZelName(static_cast<ZelNameEnum>(1000 + 3 * key)); };
  const std::vector<std::pair<const char*, std::function<int(int)>>> orders = {
      {"from the front", [](int i) { return i; }},
      {"from the back", [](int i) { return kNames - 1 - i; }},
      {"every third", [](int i) { return (3 * i) % kNames; }}};
  for (const auto& [order, keyAt] : orders) {
    SCOPED_TRACE(order);
    ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
    std::map<ZelNameEnum, int> model;
    for (int key = 0; key < kNames; ++key) {
      map->setNamedItem(nameOf(key), ZelValue(key));
      model[nameOf(key)] = key;
    }
    for (int step = 0; step < kNames; ++step) {
      const int key = keyAt(step);
      map->removeNamedItem(nameOf(key));
      model.erase(nameOf(key));
      // A name removed a while ago comes back, in its place.
      if (step % 11 == 10) {
        const int again = keyAt(step - 5);
        map->setNamedItem(nameOf(again), ZelValue(-again));
        model[nameOf(again)] = -again;
      }
      ASSERT_EQ(map->getCount(), static_cast<int>(model.size())) << step;
      const int probe = keyAt((step * 7) % kNames);
      const auto found = model.find(nameOf(probe));
      ASSERT_EQ(map->getNamedItem(nameOf(probe)), found == model.end() ? ZelValue() : ZelValue(found->second)) << step;
      if (step % 400 == 399) {
        // The copy's names and the original's values are both checked against the model's order.
        ZelPtr<ZelNamedValueMap> copy = map->clone();
        int i = 0;
        for (const auto& [name, value] : model) {
          ASSERT_EQ(static_cast<ZelNameEnum>(copy->item(i).getName()), name) << step;
          ASSERT_EQ(map->item(i++), ZelValue(value)) << step;
        }
        ASSERT_TRUE(map->item(i).isNull()) << step;
      }
    }
  }
}

// Readers on several threads of a map whose entries are held apart: each
// sees the same entries (a race here is ThreadSanitizer's to find).
TEST(ZelNamedValueMapThreads, ReadersOfHeldEntriesAgree) {
  ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
  // Set in falling name order. Reads still find entry i at place i - 1, so item(1999) is 2000.
  for (int i = 2000; i > 0; --i) map->setNamedItem(ZelName(static_cast<ZelNameEnum>(i)), ZelValue(i));
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // Four threads only read the map. Disagreements are counted in an atomic so the threads can
    // add to it at once.
    readers.emplace_back([&map, &wrong, t] {
      if (map->getNamedItem(ZelName(static_cast<ZelNameEnum>(7 + t))) != ZelValue(7 + t)) ++wrong;
      if (map->getCount() != 2000) ++wrong;
      ZelNamedValueMapIterator walk(map.get());
      for (int i = 1; walk.hasNext(); ++i)
        if (walk.next() != ZelValue(i)) ++wrong;
      if (map->item(1999) != ZelValue(2000)) ++wrong;
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

constexpr ZelValueUnitType kUnits[] = {UNIT_NUMBER, UNIT_PERCENT, UNIT_EM, UNIT_EX,  UNIT_PX,  UNIT_CM,
                                       UNIT_MM,     UNIT_IN,      UNIT_PT, UNIT_PC,  UNIT_JPT, UNIT_Q,
                                       UNIT_DEG,    UNIT_RAD,     UNIT_GRAD, UNIT_MS, UNIT_S,  UNIT_HZ,
                                       UNIT_KHZ,    UNIT_CHAR,    UNIT_DPI, UNIT_TWIP};

TEST(ZelValue, ConversionsGoThereAndBack) {
  // These conversions work in one direction only, so they are checked only for a non-NaN result,
  // not for a round trip.
  auto oneWay = [](ZelValueUnitType from, ZelValueUnitType to) {
    return (from == UNIT_PERCENT && (to == UNIT_NUMBER || to == UNIT_DPI)) || (from == UNIT_DPI && to == UNIT_NUMBER) ||
           (from == UNIT_NUMBER && to == UNIT_PERCENT);
  };
  int pairs = 0;
  for (ZelValueUnitType from : kUnits) {
    for (ZelValueUnitType to : kUnits) {
      if (from == to) continue;
      ZelValue value(3.5f, from);
      float there = value.getRealValue(to);
      if (oneWay(from, to)) {
        EXPECT_FALSE(std::isnan(there)) << from << " to " << to;
        continue;
      }
      // NaN marks units that do not convert. The reverse must then be NaN too, unless the reverse
      // is one of the one-way pairs.
      if (std::isnan(there)) {
        if (!oneWay(to, from)) {
          EXPECT_TRUE(std::isnan(ZelValue(1.0f, to).getRealValue(from))) << from << " to " << to;
        }
        continue;
      }
      ++pairs;
      // Converting back must return 3.5 within a relative 1e-5.
      EXPECT_NEAR(ZelValue(there, to).getRealValue(from), 3.5f, 3.5e-5f) << from << " to " << to;
    }
  }
  // Seven mutually convertible units give 7 × 6 ordered pairs, three angle units give 3 × 2, and
  // two pairs of two units give 2 + 2.
  EXPECT_EQ(pairs, 7 * 6 + 6 + 2 * 2);  // lengths, angles, times and frequencies
  EXPECT_FLOAT_EQ(ZelValue(50.0f, UNIT_PERCENT).getRealValue(UNIT_NUMBER), 0.5f);
  EXPECT_FLOAT_EQ(ZelValue(0.5f).getRealValue(UNIT_PERCENT), 50.0f);
  // 90 degrees is a quarter turn, which is 100 grads.
  EXPECT_FLOAT_EQ(ZelValue(90.0f, UNIT_DEG).getRealValue(UNIT_GRAD), 100.0f);
  // Unit type 30 is not among kUnits and converts to NaN.
  EXPECT_TRUE(std::isnan(ZelValue(1.0f, UNIT_PT).getRealValue(static_cast<ZelValueUnitType>(30))));
  for (ZelValueUnitType unit : kUnits) {
    ZelValue value(2.25f, unit);
    ZelValue normal(value);
    // Normalizing must not change the value measured in points; units with no point value stay NaN
    // either way.
    normal.normalizeUnit();
    float direct = value.getRealValue(UNIT_PT);
    float viaNormal = normal.getRealValue(UNIT_PT);
    EXPECT_TRUE(std::isnan(direct) ? std::isnan(viaNormal) : std::fabs(direct - viaNormal) < 1e-5f) << unit;
    float length = value.getLengthValue();
    EXPECT_TRUE(std::isnan(direct) ? std::isnan(length) : length == ZelLength(2.25f, unit)) << unit;
  }
  // A compound with a length entry converts to ZelLength through that entry: 10pt here.
  ZelValue record(1);
  record.setNamedItem(ZelName(NAME_LENGTH), ZelValue(10.0f, UNIT_PT));
  EXPECT_EQ(static_cast<float>(ZelLength(record)), 10.0f);
  EXPECT_EQ(ZelName(ZelValue(Red())), Red());
  // A name made from an integer has that integer's digits as its text.
  EXPECT_EQ(ZelName(ZelValue(12)).toString(), UnicodeString(u"12"));
}

TEST(ZelValue, IntegerValueSaturates) {
  const struct {
    float real;
    int expected;
  } cases[] = {{2.5f, 3}, {-2.5f, -2}, {kNaN, 0}, {kInf, INT_MAX}, {-kInf, INT_MIN}, {1e30f, INT_MAX}, {-1e30f, INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(ZelValue(c.real).getIntegerValue(), c.expected) << c.real;
  // A value that is not a number reads 0.
  EXPECT_EQ(ZelValue(Red()).getIntegerValue(), 0);
}

// Mixed lengths add in the right operand's unit: 1in + 36pt is 72 + 36 = 108pt. Percent plus
// number is null. Square and cubic points print without a unit, and pt / pt is a plain number. 50%
// of 10pt is 5pt. round works on plain numbers only, and a remainder keeps the dividend's sign: -7
// % 2 is -1.
TEST(ZelValue, ArithmeticByUnitRules) {
  const struct {
    ZelValue result;
    ZelValue expected;
    const char* text;
  } cases[] = {
      {ZelValue(1.0f, UNIT_IN) + ZelValue(36.0f, UNIT_PT), ZelValue(108.0f, UNIT_PT), "108pt"},
      {ZelValue(3) + ZelValue(0.5f), ZelValue(3.5f), "3.5"},
      {ZelValue(1.0f, UNIT_PERCENT) + ZelValue(1), ZelValue(), ""},
      {ZelValue(2.0f, UNIT_PT) * ZelValue(3.0f, UNIT_PT), ZelValue(6.0f, UNIT_SQUARE_PT), "6"},
      {ZelValue(6.0f, UNIT_SQUARE_PT) / ZelValue(3.0f, UNIT_PT), ZelValue(2.0f, UNIT_PT), "2pt"},
      {ZelValue(6.0f, UNIT_SQUARE_PT) * ZelValue(1.0f, UNIT_PT), ZelValue(6.0f, UNIT_CUBIC_PT), "6"},
      {ZelValue(6.0f, UNIT_CUBIC_PT) / ZelValue(2.0f, UNIT_PT), ZelValue(3.0f, UNIT_SQUARE_PT), "3"},
      {ZelValue(6.0f, UNIT_PT) / ZelValue(2.0f, UNIT_PT), ZelValue(3.0f), "3"},
      {ZelValue(6) / ZelValue(2.0f, UNIT_PT), ZelValue(), ""},
      {ZelValue(50.0f, UNIT_PERCENT) * ZelValue(10.0f, UNIT_PT), ZelValue(5.0f, UNIT_PT), "5pt"},
      {ZelValue(1.0f, UNIT_DEG) * ZelValue(1.0f, UNIT_PT), ZelValue(), ""},
      {ZelValue(2.5f).round(), ZelValue(3.0f), "3"},
      {ZelValue(2.5f, UNIT_PT).round(), ZelValue(), ""},
      {ZelValue(-2.5f).floor(), ZelValue(-3.0f), "-3"},
      {ZelValue(-2.5f).ceiling(), ZelValue(-2.0f), "-2"},
      {ZelValue(7.5f) % ZelValue(2), ZelValue(1.5f), "1.5"},
      {ZelValue(-7) % ZelValue(2), ZelValue(-1), "-1"},
      // Integers wrap as 32-bit integers; a remainder by -1 is 0, by 0 null.
      {ZelValue(INT_MAX) + ZelValue(1), ZelValue(INT_MIN), "-2147483648"},
      {ZelValue(INT_MIN) - ZelValue(1), ZelValue(INT_MAX), "2147483647"},
      {-ZelValue(INT_MIN), ZelValue(INT_MIN), "-2147483648"},
      {ZelValue(INT_MIN).abs(), ZelValue(INT_MIN), "-2147483648"},
      {ZelValue(-4.0f, UNIT_MM).abs(), ZelValue(4.0f, UNIT_MM), "4mm"},
      {ZelValue(INT_MIN) % ZelValue(-1), ZelValue(0), "0"},
      {ZelValue(5) % ZelValue(0), ZelValue(), ""},
      {-Text(u"a"), ZelValue(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.getValueType(), c.expected.getValueType()) << c.text;
    EXPECT_EQ(c.result.getUnitType(), c.expected.getUnitType()) << c.text;
    EXPECT_TRUE(c.result == c.expected) << c.text;
    // A null result prints as the empty string.
    EXPECT_EQ(Utf8(c.result.toString()), c.text);
  }
}

TEST(ZelValue, TextOfEachKind) {
  const struct {
    ZelValue value;
    const char* text;
  } cases[] = {
      {ZelValue(12), "12"},
      {ZelValue(12.0f), "12"},
      {ZelValue(12.5f, UNIT_MM), "12.5mm"},
      {ZelValue(0.25f), "0.25"},
      {ZelValue(true), "true"},
      {Text(u"x y", UNIT_URI), "x y"},
      {ZelValue(ZelColor(0xFF0000u)), "#FF0000"},
      {ZelValue(), ""},
      {ZelValue(kNaN), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(c.value.toString()), c.text);
  // An integer with UNIT_CHAR prints as the character with that code: 65 prints "A".
  ZelValue letter(65);
  letter.setUnitType(UNIT_CHAR);
  EXPECT_EQ(Utf8(letter.toString()), "A");
  EXPECT_EQ(Utf8(ZelValue::getUnitString(UNIT_TWIP)), "twip");
  // The colour unit has no unit text.
  EXPECT_EQ(Utf8(ZelValue::getUnitString(UNIT_COLOR)), "");
}

TEST(ZelValue, ColourValues) {
  const ZelColor colours[] = {
      ZelColor(0x123456u),
      ZelColor(0.0f, 1.0f, 1.0f, 0.0f),
      ZelColor(0.5f),
      ZelColor(ZelColor(0xFFD700u), UnicodeString(u"Gold"), 0.5f),
      ZelColor(UnicodeString(u"Spot"), 0.25f, 0.1f, 0.2f, 0.3f, 0.4f),
      ZelColor(ZelColor(0x010203u), UnicodeString(u"#CMYK"), 0.1f, 0.2f, 0.3f, 0.4f),
  };
  // Each colour must survive the trip into a value and back. It must print as toString(false) does
  // and compare equal after a copy.
  for (const ZelColor& colour : colours) {
    ZelValue value(colour);
    EXPECT_TRUE(value.isColor()) << Utf8(colour.toString(false));
    EXPECT_TRUE(ZelColor(value) == colour) << Utf8(colour.toString(false));
    EXPECT_EQ(Utf8(value.toString()), Utf8(colour.toString(false)));
    ZelValue copy(value);
    EXPECT_TRUE(copy == value);
  }
  EXPECT_EQ(ZelValue(Red()).getColorValue().getRGB(), 0xFF0000u);
  // Only names are looked up as colours. The text "red" gives transparent, even though it equals
  // the name red under ==.
  EXPECT_TRUE(ZelValue(ZelName(NAME_NAME)).getColorValue().isTransparent());
  EXPECT_TRUE(Text(u"red").getColorValue().isTransparent());
}

}  // namespace
