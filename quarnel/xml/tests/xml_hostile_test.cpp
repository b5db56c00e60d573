// Input built to mislead or exhaust the parser: skipped sections,
// overflowing references, attribute lookups in a default namespace,
// entity expansion, deep nesting and huge tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarnel/shared_strings.h"
#include "quarnel/xml_limits.h"
#include "xml_test_support.h"

namespace {

using namespace xml_test;
namespace limits = ObraCommon::XmlLimits;

// Bracketed sections other than CDATA, bad comment openers and unknown
// declarations give no event: the event before them is not delivered again.
TEST(XmlHostile, SkippedConstructsDeliverNoEventTwice) {
  struct Row {
    const char* document;
    const char* tokens;
    const char* joined;
  };
  const std::vector<Row> rows = {
      {"<a><![cdata[x]]></a>", "<a> #180F </a> $", "<a> #180F </a> $"},
      {"<a><b/><![x[y]]></a>", "<a> <b> </b> #180F </a> $", "<a> <b> </b> #180F </a> $"},
      {"<a><![[y]]>z</a>", "<a> #180F T:z </a> $", "<a> #180F T:z </a> $"},
      {"<a></a><!x>", "<a> </a> #182A $", "<a> </a> #182A $"},
      {"<a>t<!-x>u</a>", "<a> T:t #1829 T:u </a> $", "<a> #1829 T:tu </a> $"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Dump(row.document, true), row.tokens) << row.document;
    EXPECT_EQ(Dump(row.document, false), row.joined) << row.document;
  }
  Session session("<a><![cdata[x]]></a>", false);
  EXPECT_EQ(session.parser->next(), ZelXmlParser::START_TAG);
  try {
    session.parser->next();
    ADD_FAILURE() << "no throw";
  } catch (const ZelError& error) {
    EXPECT_EQ(error.getErrorCode(), 0x180F);
    EXPECT_EQ(Utf8(error.getRawMessage()).substr(0, 20), "Unexpected '<![cdata");
  }
}

// Digits past U+10FFFF are read but not added into the value, so no value
// wraps around to a valid character.
TEST(XmlHostile, CharacterReferencesDoNotOverflow) {
  for (const char* reference : {"&#x100000041;", "&#4294967361;", "&#x110000;", "&#99999999999999999999999999;",
                                "&#xFFFFFFFFFFFFFFFFFFFF41;"}) {
    const std::string document = std::string("<a>") + reference + "</a>";
    EXPECT_EQ(Dump(document, false), "<a> #1833 </a> $") << reference;
  }
  EXPECT_EQ(Dump("<a>&#x10FFFF;&#0000000065;</a>", false), "<a> T:\xF4\x8F\xBF\xBF" "A </a> $");
}

TEST(XmlHostile, UnprefixedAttributesAnswerInTheDefaultNamespace) {
  struct Row {
    const char* document;
    const char* namespaceName;  // "" for none
    const char* local;
    const char* value;          // null: absent
  };
  const std::vector<Row> rows = {
      {"<Types xmlns='urn:ct'><Default ContentType='text/xml'/></Types>", "", "ContentType", "text/xml"},
      {"<Types xmlns='urn:ct'><Default ContentType='text/xml'/></Types>", "urn:ct", "ContentType", "text/xml"},
      {"<Types xmlns='urn:ct'><Default ContentType='text/xml'/></Types>", "urn:other", "ContentType", nullptr},
      {"<r><e a='1'/></r>", "", "a", "1"},
      {"<r><e a='1'/></r>", "urn:x", "a", nullptr},
      {"<r xmlns:p='urn:p'><e p:a='1'/></r>", "urn:p", "a", "1"},
      {"<r xmlns:p='urn:p'><e p:a='1'/></r>", "", "a", nullptr},
      // A prefix bound to the default namespace: the first match in order.
      {"<r xmlns='urn:d' xmlns:p='urn:d'><e p:a='1' a='2'/></r>", "urn:d", "a", "1"},
      {"<r xmlns='urn:d' xmlns:p='urn:d'><e a='2' p:a='1'/></r>", "urn:d", "a", "2"},
      {"<r xmlns='urn:d' xmlns:p='urn:d'><e p:a='1' a='2'/></r>", "", "a", "2"},
  };
  for (const Row& row : rows) {
    Session session(row.document);
    while (session.parser->next() != ZelXmlParser::START_TAG || session.parser->getDepth() < 2) {
    }
    UnicodeString value = session.parser->getAttributeValue(
        *row.namespaceName ? ZelName(U(row.namespaceName)) : ZelName(), ZelName(U(row.local)));
    if (row.value == nullptr) EXPECT_TRUE(value.isBogus()) << row.document << " " << row.namespaceName;
    else EXPECT_EQ(Utf8(value), row.value) << row.document << " " << row.namespaceName;
  }
}

// Lookups by name give the same answers on a tag of many attributes (made
// with forty more, "@" in the document) as on a short one: the first match
// in the tag's order, whether found by the recorded namespace, by the
// prefix's binding or as unprefixed in the default namespace.
TEST(XmlHostile, AttributesByNameInLongTags) {
  struct Row {
    const char* document;
    bool lenient;
    std::vector<std::pair<std::string, const char*>> asked;  // "ns local" and value (null: absent)
  };
  const std::vector<Row> rows = {
      {"<Types xmlns='urn:ct'><Default ContentType='text/xml'@/></Types>", false,
       {{" ContentType", "text/xml"}, {"urn:ct ContentType", "text/xml"}, {"urn:other ContentType", nullptr}}},
      {"<r xmlns:p='urn:p'><e p:a='1'@/></r>", false, {{"urn:p a", "1"}, {" a", nullptr}, {"urn:p f1", nullptr}}},
      {"<r xmlns='urn:d' xmlns:p='urn:d'><e p:a='1' a='2'@/></r>", false, {{"urn:d a", "1"}, {" a", "2"}}},
      {"<r xmlns='urn:d' xmlns:p='urn:d'><e a='2'@ p:a='1'/></r>", false, {{"urn:d a", "2"}, {" a", "2"}}},
      {"<r><e a='1' a='2'@/></r>", false, {{" a", "1"}, {" f39", "39"}}},
      {"<r><e@ q:a='1' a='2'/></r>", true, {{" a", "1"}, {"q a", "1"}, {"urn:q a", nullptr}}},
      {"<!DOCTYPE r [<!ATTLIST e d CDATA 'dv' p:d CDATA 'pv'>]><r xmlns:p='urn:p'><e@/></r>", false,
       {{" d", "dv"}, {"urn:p d", "pv"}, {" f0", "0"}}},
      {"<r xmlns:p='urn:p'><e@ xmlns:p='urn:q' p:a='1'/></r>", false, {{"urn:q a", "1"}, {"urn:p a", nullptr}}},
  };
  std::string fillers;
  for (int i = 0; i < 40; ++i) fillers += " f" + std::to_string(i) + "='" + std::to_string(i) + "'";
  for (const Row& row : rows) {
    for (const bool longTag : {false, true}) {
      std::string document = row.document;
      document.replace(document.find('@'), 1, longTag ? fillers : std::string());
      Session session(document);
      session.parser->setFeature(ZelXmlParser::LENIENT_PREFIXES, row.lenient);
      while (session.parser->next() != ZelXmlParser::START_TAG || session.parser->getDepth() < 2) {
      }
      for (const auto& [name, value] : row.asked) {
        if (!longTag && name.find(" f") != std::string::npos) continue;
        const size_t space = name.find(' ');
        const UnicodeString found = session.parser->getAttributeValue(
            space == 0 ? ZelName() : ZelName(U(name.substr(0, space))), ZelName(U(name.substr(space + 1))));
        if (value == nullptr) EXPECT_TRUE(found.isBogus()) << document << " " << name;
        else EXPECT_EQ(Utf8(found), value) << document << " " << name;
      }
    }
  }
}

struct Expansion {
  const char* name;
  std::vector<std::pair<std::string, std::string>> entities;
  std::string document;
  uint16_t code;
  bool contentOnly = false;  // markup in an attribute value is reported first
};

std::vector<Expansion> ExpansionCases() {
  std::vector<Expansion> cases;
  cases.push_back({"Direct", {{"a", "x&a;y"}}, "", 0x183A});
  cases.push_back({"Mutual", {{"a", "&b;"}, {"b", "1&a;2"}}, "", 0x183A});
  cases.push_back({"ThroughMarkup", {{"a", "<e>&a;</e>"}}, "", 0x183A, true});
  Expansion laughs{"BillionLaughs", {{"l0", "lol"}}, "", 0x183B};
  for (int i = 1; i <= 9; ++i) {
    std::string text;
    for (int j = 0; j < 10; ++j) text += "&l" + std::to_string(i - 1) + ";";
    laughs.entities.push_back({"l" + std::to_string(i), text});
  }
  cases.push_back(laughs);
  Expansion deep{"SixtyFiveOpen", {}, "", 0x183B};
  for (int i = 0; i < 70; ++i) deep.entities.push_back({"d" + std::to_string(i), "&d" + std::to_string(i + 1) + ";"});
  deep.entities.push_back({"d70", "x"});
  cases.push_back(deep);
  return cases;
}

int64_t DeliveredUnits(const std::string& dump) {
  return static_cast<int64_t>(UnicodeString::fromUTF8(dump).length());
}

// Each case references its first entity in content and in an attribute
// value, with a carry-on callback and without one.
TEST(XmlHostile, EntityExpansionIsBounded) {
  for (const Expansion& c : ExpansionCases()) {
    const std::string first = c.entities.back().first == "d70" ? "d0" : c.entities.back().first;
    for (bool inAttribute : {false, true}) {
      if (inAttribute && c.contentOnly) continue;
      const std::string document =
          inAttribute ? "<r v='&" + first + ";'/>" : "<r>&" + first + ";</r>";
      char code[8];
      std::snprintf(code, sizeof code, "#%X", c.code);
      {
        Session session(document);
        for (const auto& [name, text] : c.entities) session.parser->defineEntityReplacementText(ZelName(U(name)), U(text));
        std::string dump = Dump(session, false);
        EXPECT_NE(dump.find(code), std::string::npos) << c.name << " " << inAttribute << ": " << dump.substr(0, 200);
        EXPECT_EQ(dump.substr(dump.size() - 1), "$");
        EXPECT_LE(DeliveredUnits(dump), limits::kMaxEntityUnits + 1000) << c.name;
      }
      {
        Session session(document, false);
        for (const auto& [name, text] : c.entities) session.parser->defineEntityReplacementText(ZelName(U(name)), U(text));
        try {
          Dump(session, false);
          ADD_FAILURE() << c.name << " did not throw";
        } catch (const ZelError& error) {
          EXPECT_EQ(error.getErrorCode(), c.code) << c.name;
        }
      }
    }
  }
}

// A reference to an undeclared entity is reported where the document
// itself makes it, each time; one in an entity's text once per name and
// entity, however often that entity is read. Any other report from an
// entity's text is made at its first reading alone.
TEST(XmlHostile, ReportsFromAnEntityReadManyTimesAreMadeOnce) {
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  auto laughs = [&](const std::string& declared, const std::string& inner, bool inValue) {
    const std::string outer = "<!ENTITY a '" + repeat(inner, 50) + "'><!ENTITY b '" + repeat("&a;", 50) + "'>";
    const std::string refs = repeat("&b;", 50);
    return "<!DOCTYPE r [" + declared + outer + "]>" + (inValue ? "<r v='" + refs + "'/>" : "<r>" + refs + "</r>");
  };
  struct Row {
    const char* name;
    std::string document;
    const char* code;
    size_t reports;
  };
  const std::vector<Row> rows = {
      {"in the document", "<r>&u;&u;&u;</r>", "#1E1E", 3},
      {"in an attribute of the document", "<r a='&u;&u;'/>", "#1E1E", 2},
      {"in an entity read twice", "<!DOCTYPE r [<!ENTITY a '&u;&u;'>]><r>&a;&a;</r>", "#1E1E", 1},
      {"two names", "<!DOCTYPE r [<!ENTITY a '&u;&v;&u;'>]><r>&a;&a;&a;</r>", "#1E1E", 2},
      {"one name in two entities", "<!DOCTYPE r [<!ENTITY a '&u;'><!ENTITY c '&u;'>]><r>&a;&c;&a;&c;</r>", "#1E1E", 2},
      {"in values", "<!DOCTYPE r [<!ENTITY a 'x&u;'>]><r><e v='&a;&a;'/><e v='&a;'/></r>", "#1E1E", 1},
      {"undeclared, laughs", laughs("", "&u;", false), "#1E1E", 1},
      {"recursive, laughs", laughs("<!ENTITY s 'x&s;'>", "&s;", false), "#183A", 1},
      {"external in a value, laughs", laughs("<!ENTITY x SYSTEM 'x.ent'>", "&x;", true), "#183D", 1},
      {"external not read, laughs", laughs("<!ENTITY x SYSTEM 'x.ent'>", "&x;", false), "#1E3E", 1},
      {"fifty less-than signs in a value, laughs", laughs("", "&#60;", true), "#1830", 50},
      {"two in one text", "<!DOCTYPE r [<!ENTITY a '&#60;x&#60;'>]><r v='&a;&a;&a;'/>", "#1830", 2},
  };
  for (const Row& row : rows) {
    const std::string dump = Dump(row.document, false);
    size_t reports = 0;
    for (size_t at = dump.find(row.code); at != std::string::npos; at = dump.find(row.code, at + 1)) ++reports;
    EXPECT_EQ(reports, row.reports) << row.name;
    EXPECT_EQ(dump.substr(dump.size() - 1), "$") << row.name;
  }
}

// A process may give its parsers a smaller entity budget (units and ratio
// to the document's bytes); a parser takes the one in force when its input
// is set.
TEST(XmlHostile, EntityBudgetIsSettable) {
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 5; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  // 300,000 units of text from about 320 bytes, 744,440 units with the
  // references' own.
  laughs += "]><r>&l5;</r>";
  struct Row {
    limits::EntityBudget budget;
    bool stopped;
  };
  const std::vector<Row> rows = {
      {{}, false},
      {{10000, 1}, true},
      {{700000, 1}, true},
      {{800000, 1}, false},
      {{10000, 1000}, true},
      {{10000, 4000}, false},  // the ratio to the document's bytes allows it
      {{0, 0}, true},          // taken as one unit, one byte
  };
  for (const Row& row : rows) {
    limits::setEntityBudget(row.budget);
    Session session(laughs);
    limits::setEntityBudget({});
    const std::string dump = Dump(session, false);
    EXPECT_EQ(dump.find("#183B") != std::string::npos, row.stopped) << row.budget.units << " " << row.budget.ratio;
    const int64_t bytes = static_cast<int64_t>(laughs.size());
    const int64_t most =
        std::max<int64_t>(std::max<int64_t>(row.budget.units, 1), std::max<int64_t>(row.budget.ratio, 1) * bytes);
    EXPECT_LE(DeliveredUnits(dump), row.stopped ? most + 1000 : 301000) << row.budget.units;
  }
  EXPECT_EQ(limits::entityBudget().units, limits::kMaxEntityUnits);
  EXPECT_EQ(limits::entityBudget().ratio, limits::kMaxExpansionRatio);
}

// An entity's text is replaced once for the references after it: one
// defined anew reads with its new text, in content and in values.
TEST(XmlHostile, RedefinedEntityReadsWithItsNewText) {
  Session session("<r><a v='&e;'>&e;</a><b v='&e;'>&e;</b></r>");
  session.parser->defineEntityReplacementText(ZelName(U("e")), U("one &amp; &f;"));
  session.parser->defineEntityReplacementText(ZelName(U("f")), U("1"));
  for (const char* text : {"one & 1", "two"}) {
    if (std::string(text) == "two") session.parser->defineEntityReplacementText(ZelName(U("e")), U("two"));
    while (session.parser->next() != ZelXmlParser::START_TAG || session.parser->getDepth() != 2) {
    }
    EXPECT_EQ(Utf8(session.parser->getAttributeValue(0)), text);
    EXPECT_EQ(session.parser->next(), ZelXmlParser::TEXT);
    EXPECT_EQ(Utf8(session.parser->getText()), text);
  }
  EXPECT_EQ(session.dump, "");
}

// One 1 MB text referenced 10,000 times: the expansion stops at the budget
// with one report; the references after it contribute nothing.
TEST(XmlHostile, QuadraticBlowUpStopsAtTheBudget) {
  std::string document = "<r>";
  for (int i = 0; i < 10000; ++i) document += "&big;";
  document += "</r>";
  Session session(document);
  session.parser->defineEntityReplacementText(ZelName(U("big")), UnicodeString(1 << 20, U'x', 1 << 20));
  EXPECT_EQ(session.parser->next(), ZelXmlParser::START_TAG);
  EXPECT_EQ(session.parser->next(), ZelXmlParser::TEXT);
  const int32_t units = session.parser->getText().length();
  EXPECT_LE(units, limits::kMaxEntityUnits);
  EXPECT_GT(units, limits::kMaxEntityUnits - (1 << 20));
  EXPECT_EQ(session.parser->next(), ZelXmlParser::END_TAG);
  EXPECT_EQ(session.dump, "#183B ");
}

// "&amp;" and "&lt;" count against the budget as the five units of their
// texts, in values and in the texts next() joins (nextToken hands them out
// as references): after an entity that leaves 64 units, twelve of them
// pass and the thirteenth is stopped.
TEST(XmlHostile, PredefinedReferencesCountAgainstTheBudget) {
  constexpr int32_t kLeft = 64;
  for (const bool inValue : {true, false}) {
    for (const int references : {12, 13}) {
      std::string refs;
      for (int i = 0; i < references; ++i) refs += i % 2 == 0 ? "&amp;" : "&lt;";
      // The entity in a value, which either call expands.
      const std::string document =
          "<r b='&big;'>" + (inValue ? "<e v='" + refs + "'/>" : "<e>x" + refs + "</e>") + "</r>";
      for (const bool tokens : {false, true}) {
        Session session(document);
        const int32_t units = static_cast<int32_t>(limits::kMaxEntityUnits) - kLeft;
        session.parser->defineEntityReplacementText(ZelName(U("big")), UnicodeString(units, U'x', units));
        const std::string dump = Dump(session, tokens);
        EXPECT_EQ(dump.find("#183B") != std::string::npos, references * 5 > kLeft && (inValue || !tokens))
            << references << (inValue ? " in a value" : " in a text") << (tokens ? ", tokens" : "");
      }
    }
  }
}

// Declared defaults count against the entity budget, each as the units it
// would take written in the tag (name="value" and a space) and
// kNodeUnits: d defaults on m tags deliver d * m attributes from a
// document of about d + m.
// Defaults within it are all supplied; past it, the budget's one report
// (thrown without a callback), no default after it, and the document is
// still read to its end. An entity text that leaves 64 units of the
// budget shares it with the defaults.
TEST(XmlHostile, AttributeDefaultsCountAgainstTheBudget) {
  struct Row {
    const char* name;
    int defaults;
    int tags;
    int valueUnits;
    int32_t entityUnits;  // a text referenced in the root's attribute first
    bool stopped;
  };
  const int32_t nearlyAll = static_cast<int32_t>(limits::kMaxEntityUnits) - 64;
  const std::vector<Row> rows = {
      {"few defaults on many tags", 4, 20000, 8, 0, false},
      {"many defaults on few tags", 5000, 4, 8, 0, false},
      {"defaults after a large entity text", 3, 2, 9,
       nearlyAll - static_cast<int32_t>(6 * (15 + limits::kNodeUnits)), false},
      {"empty defaults on many tags", 1000, 10000, 0, 0, true},
      {"long defaults", 200, 5000, 100, 0, true},
      {"defaults past a large entity text", 3, 3, 9, nearlyAll, true},
  };
  for (const Row& row : rows) {
    std::string document = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < row.defaults; ++i)
      document += " a" + std::to_string(i) + " CDATA '" + std::string(row.valueUnits, 'v') + "'";
    document += row.entityUnits > 0 ? ">]><r b='&big;'>" : ">]><r>";
    for (int i = 0; i < row.tags; ++i) document += "<e/>";
    document += "</r>";
    for (const bool carryOn : {true, false}) {
      Session session(document, carryOn);
      if (row.entityUnits > 0)
        session.parser->defineEntityReplacementText(ZelName(U("big")), UnicodeString(row.entityUnits, U'x', row.entityUnits));
      int64_t supplied = 0;
      int64_t suppliedUnits = 0;
      int tags = 0;
      try {
        for (ZelXmlParser::EventType event; (event = session.parser->next()) != ZelXmlParser::END_DOCUMENT;) {
          if (event != ZelXmlParser::START_TAG || session.parser->getDepth() != 2) continue;
          ++tags;
          for (int i = 0; i < session.parser->getAttributeCount(); ++i) {
            if (!session.parser->isAttributeDefault(i)) continue;
            ++supplied;
            suppliedUnits += N(session.parser->getAttributeName(i)).size() +
                             session.parser->getAttributeValue(i).length() + 4 + limits::kNodeUnits;
          }
        }
        EXPECT_TRUE(carryOn || !row.stopped) << row.name << " did not throw";
      } catch (const ZelError& error) {
        EXPECT_TRUE(!carryOn && row.stopped) << row.name << " threw " << error.getErrorCode();
        EXPECT_EQ(error.getErrorCode(), 0x183B) << row.name;
        continue;
      }
      EXPECT_EQ(tags, row.tags) << row.name;
      if (!row.stopped) {
        EXPECT_EQ(session.dump, "") << row.name;
        EXPECT_EQ(supplied, int64_t{row.defaults} * row.tags) << row.name;
        continue;
      }
      EXPECT_EQ(session.dump, "#183B ") << row.name;
      EXPECT_LT(supplied, int64_t{row.defaults} * row.tags) << row.name;
      const int64_t allowance =
          std::max<int64_t>(limits::kMaxEntityUnits, limits::kMaxExpansionRatio * static_cast<int64_t>(document.size()));
      EXPECT_LE(suppliedUnits + row.entityUnits, allowance) << row.name;
    }
  }
}

// Start tags and attributes read from an entity's text, and supplied
// defaults, count kNodeUnits each against the budget on top of their
// written units, so that short markup repeated by references cannot build
// more elements and attributes than the budget over kNodeUnits (and the
// rest of the one text being read when it stops).
TEST(XmlHostile, MarkupFromEntitiesCountsAgainstTheBudget) {
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  struct Row {
    const char* name;
    std::string document;
    int64_t budget;  // units, with a ratio of 1
    int textNodes;   // elements and attributes of one entity text
    int written;     // elements written in the document's own text
    bool stopped;
  };
  std::string defaults = "<!ATTLIST e";
  for (int i = 0; i < 10; ++i) defaults += " d" + std::to_string(i) + " CDATA 'v'";
  defaults += ">";
  const std::vector<Row> rows = {
      {"empty tags", "<!DOCTYPE r [<!ENTITY e '" + repeat("<a/>", 100) + "'>]><r>" + repeat("&e;", 400) + "</r>",
       200000, 100, 0, true},
      {"tags with attributes",
       "<!DOCTYPE r [<!ENTITY e '" + repeat("<a x=\"1\" y=\"2\"/>", 50) + "'>]><r>" + repeat("&e;", 200) + "</r>",
       200000, 150, 0, true},
      {"defaults on written tags", "<!DOCTYPE r [" + defaults + "]><r>" + repeat("<e/>", 2000) + "</r>", 200000, 0,
       2000, true},
      {"nested entities", "<!DOCTYPE r [<!ENTITY a '<b/><b/>'><!ENTITY e '" + repeat("&a;", 50) + "'>]><r>" +
                              repeat("&e;", 500) + "</r>",
       200000, 100, 0, true},
      {"a few references", "<!DOCTYPE r [<!ENTITY e '<a x=\"1\"/><a/>'>]><r>&e;&e;&e;</r>", limits::kMaxEntityUnits, 3,
       0, false},
  };
  for (const Row& row : rows) {
    limits::setEntityBudget({row.budget, 1});
    Session session(row.document);
    limits::setEntityBudget({});
    int64_t nodes = 0;
    for (ZelXmlParser::EventType event; (event = session.parser->next()) != ZelXmlParser::END_DOCUMENT;)
      if (event == ZelXmlParser::START_TAG && session.parser->getDepth() > 1)
        nodes += 1 + session.parser->getAttributeCount();
    EXPECT_EQ(session.dump.find("#183B") != std::string::npos, row.stopped) << row.name << ": " << session.dump;
    EXPECT_LE(nodes * limits::kNodeUnits, row.budget + (row.textNodes + row.written) * limits::kNodeUnits)
        << row.name;
    EXPECT_GT(nodes, 0) << row.name;
  }
}

// No recursion per element: a million open elements cost a million scopes.
TEST(XmlHostile, AMillionNestedElements) {
  constexpr int kDepth = 1000000;
  std::string document;
  document.reserve(kDepth * 7);
  for (int i = 0; i < kDepth; ++i) document += "<a>";
  for (int i = 0; i < kDepth; ++i) document += "</a>";
  for (bool tokens : {false, true}) {
    Session session(document);
    int maxDepth = 0;
    int events = 0;
    ZelXmlParser::EventType event;
    while ((event = tokens ? session.parser->nextToken() : session.parser->next()) != ZelXmlParser::END_DOCUMENT) {
      ++events;
      if (session.parser->getDepth() > maxDepth) maxDepth = session.parser->getDepth();
    }
    EXPECT_EQ(maxDepth, kDepth);
    EXPECT_EQ(events, 2 * kDepth);
    EXPECT_EQ(session.dump, "");
  }
}

TEST(XmlHostile, ATagWithAHundredThousandAttributes) {
  constexpr int kCount = 100000;
  std::string distinct = "<a";
  std::string equal = "<a";
  for (int i = 0; i < kCount; ++i) {
    distinct += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    equal += " n='" + std::to_string(i) + "'";
  }
  distinct += "/>";
  equal += "/>";
  Session session(distinct);
  ASSERT_EQ(session.parser->next(), ZelXmlParser::START_TAG);
  EXPECT_EQ(session.parser->getAttributeCount(), kCount);
  EXPECT_EQ(Utf8(session.parser->getAttributeValue(ZelName(), ZelName(U("n99999")))), "99999");
  EXPECT_EQ(session.dump, "");
  // Each later duplicate is reported once, so the reports stay linear.
  Session same(equal);
  ASSERT_EQ(same.parser->next(), ZelXmlParser::START_TAG);
  EXPECT_EQ(same.dump.size(), (kCount - 1) * std::string("#1808 ").size());
}

TEST(XmlHostile, ValueLengthsAreBounded) {
  // Each construct at a lowered bound and one unit past it: the value is
  // delivered whole, or the limit is reported and the input ends.
  constexpr int32_t kBound = 1000;
  struct Row {
    const char* what;
    std::string head, tail;
    const char* accepted;  // the dump, with the value shown as "V"
    const char* refused;
  };
  const std::vector<Row> rows = {
      {"attribute value", "<d a='", "'/>", "<d a=\"V\"> </d> $", "#183C #1801 $"},
      {"attribute value with white space", "<d a='\t", "'/>", "<d a=\"V\"> </d> $", "#183C #1801 $"},
      {"attribute value with a reference", "<d a='&amp;", "'/>", "<d a=\"V\"> </d> $", "#183C #1801 $"},
      {"text", "<d>", "</d>", "<d> T:V </d> $", "<d> #183C #1801 $"},
      {"text joined across a reference", "<d>&amp;", "</d>", "<d> T:V </d> $", "<d> #183C #1801 $"},
      {"CDATA section", "<d><![CDATA[", "]]></d>", "<d> T:V </d> $", "<d> #183C #1801 $"},
      {"comment", "<d><!--", "--></d>", "<d> </d> $", "<d> #183C #1801 $"},
      {"processing instruction", "<d><?p ", "?></d>", "<d> </d> $", "<d> #183C #1801 $"},
      {"entity value", "<!DOCTYPE d [<!ENTITY e '", "'>]><d/>", "<d> </d> $", "#183C $"},
  };
  for (const Row& row : rows) {
    for (const bool over : {false, true}) {
      // The construct's own characters count: a reference is one unit, a
      // processing instruction's target and space two.
      const std::string head = row.head;
      int32_t own = head.find("&amp;") != std::string::npos || head.find('\t') != std::string::npos ? 1 : 0;
      if (head.find("<?p ") != std::string::npos) own = 2;
      const std::string body(static_cast<size_t>(kBound - own + (over ? 1 : 0)), 'v');
      Session session(head + body + row.tail);
      session.parser->setValueLengthLimit(kBound);
      std::string dump = Dump(session, false);
      const std::string value = (head.find("&amp;") != std::string::npos ? "&" : head.find('\t') != std::string::npos ? " " : "") + body;
      for (size_t at; (at = dump.find(value)) != std::string::npos;) dump.replace(at, value.size(), "V");
      EXPECT_EQ(dump, over ? row.refused : row.accepted) << row.what << (over ? ", one past the bound" : "");
    }
  }
  // The default bound, on an attribute value and a text.
  ASSERT_EQ(limits::kMaxValueLength, 10000000);
  for (const std::string& head : {std::string("<d a='"), std::string("<d>")}) {
    const std::string tail = head == "<d>" ? "</d>" : "'/>";
    for (const bool over : {false, true}) {
      Session session(head + std::string(static_cast<size_t>(limits::kMaxValueLength + (over ? 1 : 0)), 'v') + tail);
      int32_t longest = 0;
      for (auto event = session.parser->next(); event != ZelXmlParser::END_DOCUMENT; event = session.parser->next()) {
        if (event == ZelXmlParser::START_TAG && session.parser->getAttributeCount() == 1)
          longest = session.parser->getAttributeValue(0).length();
        if (event == ZelXmlParser::TEXT) longest = session.parser->getText().length();
      }
      EXPECT_EQ(longest, over ? 0 : limits::kMaxValueLength) << head;
      EXPECT_EQ(session.dump.find("#183C") != std::string::npos, over) << head << session.dump;
    }
  }
}

// Texts and values handed out are kept by callers (a document keeps one
// per node): each holds storage of about its own length, not the room the
// parser's buffers grew to for longer ones read before.
TEST(XmlHostile, HandedOutTextsHoldTheirOwnLength) {
  for (const std::string& first : {std::string(5000, 'x'), std::string(50, 'x')}) {
    Session session("<d a='" + first + "'>" + first + "<e a='" + std::string(100, 'v') + "'>" +
                    std::string(100, 't') + "</e></d>");
    std::vector<UnicodeString> kept;
    for (auto event = session.parser->next(); event != ZelXmlParser::END_DOCUMENT; event = session.parser->next()) {
      if (event == ZelXmlParser::TEXT) kept.push_back(session.parser->getText());
      if (event == ZelXmlParser::START_TAG) kept.push_back(session.parser->getAttributeValue(0));
    }
    ASSERT_EQ(kept.size(), 4u) << session.dump;
    for (const UnicodeString& text : kept)
      EXPECT_LE(text.getCapacity(), text.length() + text.length() / 8 + 16) << text.length() << " " << first.size();
  }
}

// The predefined references at a lowered bound: each is one unit of the
// value, and the limit is reported where it was passed.
TEST(XmlHostile, PredefinedReferencesCountOnce) {
  struct Row {
    std::string document;
    int32_t bound;
    std::string joined;
  };
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::vector<Row> rows = {
      // Texts of references alone, which join without a plain run between
      // them: at the bound, and one unit past it.
      {"<d>" + repeat("&amp;", 100) + "</d>", 100, "<d> T:" + std::string(100, '&') + " </d> $"},
      {"<d>" + repeat("&amp;", 101) + "</d>", 100, "<d> #183C #1801 $"},
      {"<d>" + repeat("&#65;", 100) + "</d>", 100, "<d> T:" + std::string(100, 'A') + " </d> $"},
      {"<d>" + repeat("&#65;", 101) + "</d>", 100, "<d> #183C #1801 $"},
      {"<d>" + repeat("&lt;&#x42;", 50) + "</d>", 100, "<d> T:" + repeat("<B", 50) + " </d> $"},
      {"<d>" + repeat("&lt;&#x42;", 50) + "&lt;</d>", 100, "<d> #183C #1801 $"},
      {"<d>" + repeat("x&#65;", 50) + "</d>", 100, "<d> T:" + repeat("xA", 50) + " </d> $"},
      {"<d>" + repeat("x&#65;", 50) + "&#65;</d>", 100, "<d> #183C #1801 $"},
      // A character past U+FFFF is two units.
      {"<d>" + repeat("&#x1F600;", 50) + "</d>", 100, "<d> T:" + repeat("\xF0\x9F\x98\x80", 50) + " </d> $"},
      {"<d>" + repeat("&#x1F600;", 50) + "&#65;</d>", 100, "<d> #183C #1801 $"},
      {"<d>&lt;&amp;&gt;&apos;&quot;</d>", 5, "<d> T:<&>'\" </d> $"},
      {"<d>&lt;&amp;&gt;&apos;&quot;</d>", 4, "<d> #183C #1801 $"},
      {"<d>&lt;&amp;&lt;&amp;x</d>", 3, "<d> #183C #1801 $"},
      {"<d>x&amp;&amp;&amp;y</d>", 5, "<d> T:x&&&y </d> $"},
      {"<d>x&amp;&amp;&amp;y</d>", 4, "<d> #183C #1801 $"},
      {"<d a='&lt;&amp;&gt;&apos;&quot;'/>", 14, "<d a=\"<&>'\"\"> </d> $"},
      {"<d a='xxxxxxxx&amp;&lt;'/>", 10, "<d a=\"xxxxxxxx&<\"> </d> $"},
      {"<d a='xxxxxxxx&amp;&lt;'/>", 9, "#183C #1801 $"},
  };
  for (const Row& row : rows) {
    Session session(row.document);
    session.parser->setValueLengthLimit(row.bound);
    EXPECT_EQ(Dump(session, false), row.joined) << row.document << " at " << row.bound;
  }
}

TEST(XmlHostile, StructuralBoundsEndTheInput) {
  std::string longName(limits::kMaxNameLength + 10, 'n');
  Session session("<" + longName + "/>");
  EXPECT_EQ(Dump(session, true), "#183C $");
  Session silent("<" + longName + "/>", false);
  try {
    silent.parser->next();
    ADD_FAILURE() << "no throw";
  } catch (const ZelError& error) {
    EXPECT_EQ(error.getErrorCode(), 0x183C);
    EXPECT_EQ(Utf8(error.getRawMessage()).substr(0, 35), "Parser limit exceeded: name length.");
  }
}

}  // namespace

// A report whose callback starts the parser on another document and reads
// its tags: the attribute being read when the report came, and the
// attribute-list declarations of its element, must outlive them (under
// AddressSanitizer this fails when the wide tag moves the attributes read
// so far, or when the new document drops the declarations while a value
// is normalised or a default supplied).
struct ReadOnState {
  XmlParserImpl* parser;
  std::istringstream wide;
  int calls = 0;
};

void ReadOn(const ObraCommon::ZelError&, void* data) {
  auto* state = static_cast<ReadOnState*>(data);
  if (++state->calls > 1) return;
  state->parser->setInput(state->wide, UnicodeString(), UnicodeString());
  for (int i = 0; i < 3; ++i) state->parser->next();
}

TEST(XmlHostile, AReportThatReadsOnInsideATag) {
  std::string wide = "<w";
  for (int i = 0; i < 200; ++i) wide += " a" + std::to_string(i) + "='v'";
  wide += "/>";
  const std::string declared = "<!DOCTYPE r [<!ATTLIST a b NMTOKENS #IMPLIED c NMTOKENS 'x' d CDATA 'y'>]>";
  const std::string defaultBinding = "<!DOCTYPE r [<!ATTLIST a xmlns:xml CDATA 'x' c CDATA '1' d CDATA '2'>]>";
  const std::vector<std::string> documents = {
      "<r><a xmlns:xml='x' b='1'>", "<r><a b='&#1;' c='2'>", "<r><a b='1' b='2'>",
      declared + "<r><a b='&#1;' c=' x  y '>", declared + "<r><a xmlns:xml='x' b=' t '>",
      defaultBinding + "<r><a>"};
  for (const std::string& tag : documents) {
    std::istringstream input(tag + "</a></r>");
    ZelPtr<XmlParserImpl> parser(new XmlParserImpl());
    ReadOnState state{parser.get(), std::istringstream(wide)};
    parser->setCallbackError(ReadOn, &state);
    parser->setInput(input, UnicodeString(), UnicodeString());
    int events = 0;
    while (parser->next() != ZelXmlParser::END_DOCUMENT) ASSERT_LT(++events, 1000) << tag;
    EXPECT_GE(state.calls, 1) << tag;
  }
}
