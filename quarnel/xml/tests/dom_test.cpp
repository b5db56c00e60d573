// The document model: links after each tree operation, refusals with their
// messages, type ids, positions, namespace lookups, live lists and clones.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dom_test_support.h"

namespace {

using namespace dom_test;

// Table rows and single scenarios drive the node tree, attribute maps, node lists, type ids,
// source positions, namespace lookups and cloning, then compare what the public accessors report
// with what the links show. Tree builds a new document for each use, with root under the document
// and a, b and c under root in that order, so every table row starts from the same known links.
// LinksAre compares a parent's child chain with an expected vector. Catch turns a raised ZelError
// into a Raised with code, message and source. Refusal rows also check that nothing changed.
struct Tree {
  ZelPtr<ZelDocument> doc{new ZelDocument()};
  ZelPtr<ZelElement> root = doc->createElement(Nm("root"));
  ZelPtr<ZelElement> a = doc->createElement(Nm("a"));
  ZelPtr<ZelElement> b = doc->createElement(Nm("b"));
  ZelPtr<ZelTextNode> c = doc->createTextNode(u"c");
  Tree() {
    doc->appendChild(root.get());
    root->appendChild(a.get());
    root->appendChild(b.get());
    root->appendChild(c.get());
  }
};

// One row of the link table. act changes a new Tree, and expected runs only after act, so it can
// name that Tree's own nodes.
struct LinkCase {
  const char* name;
  std::function<void(Tree&)> act;
  std::function<std::vector<const ZelNode*>(Tree&)> expected;
};

TEST(DomTree, LinksAfterEachOperation) {
  // "replace the last by the first" moves a out of place 0 into c's place, leaving b, a. "move
  // under another parent" takes b away from root, leaving a, c. "delete all" is expected to report
  // the 3 children it deleted.
  const LinkCase cases[] = {
      {"as built", [](Tree&) {}, [](Tree& t) { return std::vector<const ZelNode*>{t.a.get(), t.b.get(), t.c.get()}; }},
      {"insertBefore null appends", [](Tree& t) { t.root->insertBefore(t.a.get(), nullptr); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.b.get(), t.c.get(), t.a.get()}; }},
      {"insertBefore itself", [](Tree& t) { EXPECT_EQ(t.root->insertBefore(t.b.get(), t.b.get()), t.b.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.a.get(), t.b.get(), t.c.get()}; }},
      {"insertBefore the first", [](Tree& t) { t.root->insertBefore(t.c.get(), t.a.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.c.get(), t.a.get(), t.b.get()}; }},
      {"replaceChild itself", [](Tree& t) { t.root->replaceChild(t.b.get(), t.b.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.a.get(), t.b.get(), t.c.get()}; }},
      {"replace the last by the first", [](Tree& t) { t.root->replaceChild(t.a.get(), t.c.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.b.get(), t.a.get()}; }},
      {"remove the first", [](Tree& t) { t.root->removeChild(t.a.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.b.get(), t.c.get()}; }},
      {"remove the last", [](Tree& t) { t.root->removeChild(t.c.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.a.get(), t.b.get()}; }},
      {"remove all", [](Tree& t) { t.root->removeAllChildNodes(); },
       [](Tree&) { return std::vector<const ZelNode*>{}; }},
      {"delete all", [](Tree& t) { EXPECT_EQ(t.root->deleteAllChildNodes(), 3); },
       [](Tree&) { return std::vector<const ZelNode*>{}; }},
      {"move under another parent", [](Tree& t) { t.a->appendChild(t.b.get()); },
       [](Tree& t) { return std::vector<const ZelNode*>{t.a.get(), t.c.get()}; }},
  };
  for (const LinkCase& c : cases) {
    // Each row gets its own Tree so that no row sees another row's changes.
    Tree t;
    // The reference count is read before the change. When a ends up under root again, the count
    // must be the same, so moving a within one parent neither gains nor loses a reference.
    int countA = t.a->getRefCount();
    c.act(t);
    EXPECT_TRUE(LinksAre(t.root.get(), c.expected(t))) << c.name;
    // The count check is skipped in rows where a is removed, because removal is expected to change
    // the count.
    if (t.a->getParentNodeFast() == t.root.get()) {
      EXPECT_EQ(t.a->getRefCount(), countA) << c.name;
    }
  }
}

TEST(DomTree, OnlyChildRingsToItself) {
  Tree t;
  ZelPtr<ZelElement> e = t.doc->createElement(Nm("e"));
  ZelPtr<ZelTextNode> x = t.doc->createTextNode(u"x");
  e->appendChild(x.get());
  // A text node has no children, and the only child of e has no next sibling.
  EXPECT_EQ(x->getFirstChildFast(), nullptr);
  EXPECT_EQ(e->getFirstChildFast(), x.get());
  EXPECT_EQ(x->getNextSibling(), nullptr);
  ZelPtr<ZelTextNode> y = t.doc->createTextNode(u"y");
  // replaceChild returns the node it took out, and that node's parent link is cleared.
  EXPECT_EQ(e->replaceChild(y.get(), x.get()), x.get());
  EXPECT_TRUE(LinksAre(e.get(), {y.get()}));
  EXPECT_EQ(x->getParentNodeFast(), nullptr);
  e->removeChild(y.get());
  EXPECT_TRUE(LinksAre(e.get(), {}));
}

// A refusal row. code, message and source must all match the ZelError that act raises.
struct ErrorCase {
  const char* name;
  std::function<void(Tree&)> act;
  int code;
  const char* message;
  const char* source;
};

TEST(DomTree, RefusalsLeaveTheTreeAsItWas) {
  // This document outlives every row, so "append from another document" can make its node there.
  ZelPtr<ZelDocument> other(new ZelDocument());
  const ErrorCase cases[] = {
      {"append null", [](Tree& t) { t.root->appendChild(nullptr); }, 2051, "SYSTEM ERROR: newChild is null.",
       "ObraCommon::ZelNode::appendChild"},
      {"insert null", [](Tree& t) { t.root->insertBefore(nullptr, t.a.get()); }, 2051,
       "SYSTEM ERROR: newChild is null.", "ObraCommon::ZelNode::insertBefore"},
      {"replace by null", [](Tree& t) { t.root->replaceChild(nullptr, t.a.get()); }, 2051,
       "SYSTEM ERROR: newChild is null.", "ObraCommon::ZelNode::replaceChild"},
      {"replace null", [](Tree& t) { t.root->replaceChild(t.a.get(), nullptr); }, 2051,
       "SYSTEM ERROR: oldChild is null.", "ObraCommon::ZelNode::replaceChild"},
      {"remove null", [](Tree& t) { t.root->removeChild(nullptr); }, 2051, "SYSTEM ERROR: oldChild is null.",
       "ObraCommon::ZelNode::removeChild"},
      {"append from another document", [&other](Tree& t) { t.root->appendChild(other->createTextNode(u"x").get()); },
       2054, "SYSTEM ERROR: arg is created from a different document.", "ObraCommon::ZelNode::appendChild"},
      {"insert before a stranger", [](Tree& t) { t.root->insertBefore(t.c.get(), t.root.get()); }, 2057,
       "SYSTEM ERROR: refChild is not a child of this node.", "ObraCommon::ZelNode::insertBefore"},
      {"replace a stranger", [](Tree& t) { t.a->replaceChild(t.c.get(), t.b.get()); }, 2057,
       "SYSTEM ERROR: oldChild is not a child of this node.", "ObraCommon::ZelNode::replaceChild"},
      {"remove a stranger", [](Tree& t) { t.a->removeChild(t.b.get()); }, 2057,
       "SYSTEM ERROR: oldChild is not a child of this node.", "ObraCommon::ZelNode::removeChild"},
      {"remove an attribute", [](Tree& t) { t.a->removeChild(t.a->getAttributeNode(Nm("k"))); }, 2057,
       "SYSTEM ERROR: oldChild is not a child of this node.", "ObraCommon::ZelNode::removeChild"},
      {"value on an element", [](Tree& t) { t.a->setNodeValue(ZelValue(1)); }, 2059,
       "SYSTEM ERROR: Cannot set a value on node type: Element", "ObraCommon::ZelNode::setNodeValue"},
      {"append itself", [](Tree& t) { t.a->appendChild(t.a.get()); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
      {"append an ancestor", [](Tree& t) { t.a->appendChild(t.root.get()); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
      {"append the document", [](Tree& t) { t.a->appendChild(t.doc.get()); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
      {"insert an ancestor", [](Tree& t) { t.a->insertBefore(t.root.get(), nullptr); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
      {"insert an ancestor before", [](Tree& t) { t.root->insertBefore(t.doc.get(), t.a.get()); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::insertBefore"},
      {"replace by an ancestor", [](Tree& t) { t.root->replaceChild(t.root.get(), t.a.get()); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::replaceChild"},
      {"append an attribute", [](Tree& t) { t.b->appendChild(t.a->getAttributeNode(Nm("k"))); }, 2058,
       "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
      {"append an attribute's owner to it", [](Tree& t) { t.a->getAttributeNode(Nm("k"))->appendChild(t.a.get()); },
       2058, "SYSTEM ERROR: newChild cannot be inserted here.", "ObraCommon::ZelNode::appendChild"},
  };
  for (const ErrorCase& c : cases) {
    Tree t;
    // Every row gets attribute k on a, so the attribute rows have a node to use, and the last
    // check can see that the attribute survived.
    t.a->setAttribute(Nm("k"), ZelValue(UnicodeString(u"v")));
    Raised raised = Catch([&] { c.act(t); });
    EXPECT_EQ(raised.code, c.code) << c.name;
    EXPECT_EQ(raised.message, c.message) << c.name;
    EXPECT_EQ(raised.source, c.source) << c.name;
    // After a refusal, the child chains of root and of the document, and a's single attribute,
    // must be just as they were built.
    EXPECT_TRUE(LinksAre(t.root.get(), {t.a.get(), t.b.get(), t.c.get()})) << c.name;
    EXPECT_TRUE(LinksAre(t.doc.get(), {t.root.get()})) << c.name;
    EXPECT_EQ(t.a->getAttributes()->getLength(), 1) << c.name;
  }
}

// Nodes a document made live in its arena: held past the document they stay
// readable, and released at once on several threads they free their slots
// and, with the last, the arena (the sanitizer presets see any slip).
TEST(DomTree, NodesOutliveTheirDocumentOnAnyThread) {
  // The number of e elements parsed, and also the number of threads that release them.
  constexpr int kHeld = 8;
  std::vector<ZelPtr<ZelElement>> held;
  std::vector<ZelPtr<ZelNamedNodeMap>> maps;
  {
    // The document lives only inside this block. Everything read below is reached through held and
    // maps after the document's own pointer has gone.
    ZelPtr<ZelDocument> doc(new ZelDocument());
    std::string xml = "<r xmlns:p='urn:p'>";
    for (int i = 0; i < kHeld; ++i)
      xml += "<e n='" + std::to_string(i) + "' p:v='long value, past what a text keeps in place'>text " +
             std::to_string(i) + "<f/></e>";
    doc->loadXml(UnicodeString::fromUTF8(xml + "</r>"), nullptr);
    // Each child of r is one e element. Both the element and its attribute map get a reference
    // that outlives the block.
    for (ZelNode* e = doc->getDocumentElement()->getFirstChild(); e != nullptr; e = e->getNextSibling()) {
      held.emplace_back(static_cast<ZelElement*>(e));
      maps.emplace_back(e->getAttributes());
    }
    // Made and dropped before the document goes: their slots are reused.
    for (int i = 0; i < 100; ++i) doc->createTextNode(UnicodeString(i, u'x', i));
  }
  // An assertion stops the test here, so the indexed reads below never run past the vectors.
  ASSERT_EQ(held.size(), static_cast<size_t>(kHeld));
  for (int i = 0; i < kHeld; ++i) {
    EXPECT_EQ(Utf8(held[i]->getAttribute(Nm("n")).toString()), std::to_string(i));
    EXPECT_EQ(Utf8(held[i]->getAttributeNS(Nm("urn:p"), Nm("v")).toString()),
              "long value, past what a text keeps in place");
    EXPECT_EQ(Utf8(held[i]->getFirstChild()->getText()), "text " + std::to_string(i));
    // Two attributes, n and p:v. The xmlns:p declaration sits on r, not on e.
    EXPECT_EQ(maps[i]->getLength(), 2);
  }
  std::vector<std::thread> threads;
  // One thread per index. Each thread releases only its own map and then its own element, so no
  // two threads write the same vector slot.
  for (int i = 0; i < kHeld; ++i)
    threads.emplace_back([&, i] {
      maps[i].reset();
      held[i].reset();
    });
  // Every thread is joined before held and maps go out of scope.
  for (std::thread& thread : threads) thread.join();
}

// A map a caller keeps after its element is gone, with attributes and
// without: it reads as empty and refuses new ones, reaching nothing freed.
TEST(DomAttributes, MapHeldPastItsElementReadsEmpty) {
  // Maps with zero, one and twelve attributes.
  for (int count : {0, 1, 12}) {
    SCOPED_TRACE(count);
    ZelPtr<ZelDocument> doc(new ZelDocument());
    ZelPtr<ZelNamedNodeMap> map;
    ZelPtr<ZelAttr> kept;
    {
      ZelPtr<ZelElement> e = doc->createElement(Nm("e"));
      for (int i = 0; i < count; ++i) e->setAttribute(Nm(("a" + std::to_string(i)).c_str()), ZelValue(i));
      map = e->getAttributes();
      if (count > 0) kept = e->getAttributeNode(Nm("a0"));
    }
    // After the element is gone, every read and every removal answers as for an empty map.
    EXPECT_EQ(map->getLength(), 0);
    EXPECT_EQ(map->item(0), nullptr);
    EXPECT_EQ(map->getNamedItem(Nm("a0")), nullptr);
    EXPECT_FALSE(map->removeNamedItem(Nm("a0")));
    if (kept) {
      EXPECT_EQ(kept->getOwnerElement(), nullptr);
    }
    ZelPtr<ZelAttr> fresh = doc->createAttribute(Nm("x"));
    // Adding to an orphaned map is refused with the same code that the tree uses for an insertion
    // that is not allowed.
    EXPECT_EQ(Catch([&] { map->setNamedItem(fresh.get()); }).code, 2058);
  }
}

// A map read by index, then changed, then read again: item(i) and
// getLength answer what the links say after each kind of change, for maps
// below and past the size from which reads by index keep a list.
TEST(DomAttributes, IndexReadsFollowEveryChange) {
  // Each change gets the element, its document and the starting attribute count, so it can pick
  // positions such as the middle or the last.
  struct Change {
    const char* name;
    std::function<void(ZelElement&, ZelDocument&, int count)> act;
  };
  auto nameOf = [](int i) { return Nm(("a" + std::to_string(i)).c_str()); };
  // "remove and append" with count 3 starts with a0, a1, a2. Removing a1 and setting it again puts
  // it at the end, then a4 is added, giving a0, a2, a1, a4.
  const std::vector<Change> changes = {
      {"none", [](ZelElement&, ZelDocument&, int) {}},
      {"append", [&](ZelElement& e, ZelDocument&, int count) { e.setAttribute(nameOf(count), ZelValue(-1)); }},
      {"set a value", [&](ZelElement& e, ZelDocument&, int count) { e.setAttribute(nameOf(count / 2), ZelValue(-1)); }},
      {"replace the first node",
       [&](ZelElement& e, ZelDocument& doc, int) { e.setAttributeNode(doc.createAttribute(nameOf(0)).get()); }},
      {"replace a middle node",
       [&](ZelElement& e, ZelDocument& doc, int count) {
         e.setAttributeNode(doc.createAttribute(nameOf(count / 2)).get());
       }},
      {"remove the first", [&](ZelElement& e, ZelDocument&, int) { e.removeAttribute(nameOf(0)); }},
      {"remove a middle one", [&](ZelElement& e, ZelDocument&, int count) { e.removeAttribute(nameOf(count / 2)); }},
      {"remove the last", [&](ZelElement& e, ZelDocument&, int count) { e.removeAttribute(nameOf(count - 1)); }},
      {"remove all one by one",
       [&](ZelElement& e, ZelDocument&, int count) {
         for (int i = 0; i < count; ++i) e.removeAttribute(nameOf(i));
       }},
      {"remove and append",
       [&](ZelElement& e, ZelDocument&, int count) {
         e.removeAttribute(nameOf(1));
         e.setAttribute(nameOf(1), ZelValue(-1));
         e.setAttribute(nameOf(count + 1), ZelValue(-1));
       }},
  };
  for (const int count : {3, 9, 40}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(count) + " attributes");
      ZelPtr<ZelDocument> doc(new ZelDocument());
      ZelPtr<ZelElement> e = doc->createElement(Nm("e"));
      for (int i = 0; i < count; ++i) e->setAttribute(nameOf(i), ZelValue(i));
      ZelNamedNodeMap* map = e->getAttributes();
      // Builds the expected order by walking getFirstNode and getNextNode, which do not go through
      // item. Then every index, and both out-of-range indexes, must agree with that order.
      auto agree = [&] {
        std::vector<ZelNode*> linked;
        for (ZelNode* at = map->getFirstNode(); at != nullptr; at = map->getNextNode(at)) linked.push_back(at);
        ASSERT_EQ(map->getLength(), static_cast<int>(linked.size()));
        for (int i = 0; i < map->getLength(); ++i) EXPECT_EQ(map->item(i), linked[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(map->item(-1), nullptr);
        EXPECT_EQ(map->item(map->getLength()), nullptr);
      };
      // The first agree reads by index before the change, so any list kept from those reads must
      // follow the change.
      agree();
      change.act(*e, *doc, count);
      agree();
      // A shallow clone must copy the attributes, in the same order, after the change.
      ZelPtr<ZelNode> clone = e->cloneNode(false);
      ZelNamedNodeMap* cloned = clone->getAttributes();
      ASSERT_EQ(cloned->getLength(), map->getLength());
      for (int i = 0; i < map->getLength(); ++i) EXPECT_EQ(cloned->item(i)->getNodeName(), map->item(i)->getNodeName());
    }
  }
}

// Readers on several threads of a map whose list by place is not made yet:
// each sees the attributes of the links (a race here is ThreadSanitizer's
// to find).
TEST(DomAttributesThreads, IndexReadersAgree) {
  ZelPtr<ZelDocument> doc(new ZelDocument());
  ZelPtr<ZelElement> e = doc->createElement(Nm("e"));
  for (int i = 0; i < 40; ++i) e->setAttribute(Nm(("a" + std::to_string(i)).c_str()), ZelValue(i));
  ZelNamedNodeMap* map = e->getAttributes();
  std::vector<ZelNode*> linked;
  // The expected order comes from the links alone, so no read by index happens before the threads
  // start.
  for (ZelNode* at = map->getFirstNode(); at != nullptr; at = map->getNextNode(at)) linked.push_back(at);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      // Each thread reads from the last index downward, so all of them first ask for the far end
      // of a map that has not been read by place.
      for (int i = map->getLength() - 1; i >= 0; --i)
        if (map->item(i) != linked[static_cast<size_t>(i)]) ++wrong;
    });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DomAttributes, MapKeepsOrderAndRefuses) {
  Tree t;
  ZelPtr<ZelDocument> other(new ZelDocument());
  t.a->setAttribute(Nm("x"), ZelValue(1));
  t.a->setAttribute(Nm("y"), ZelValue(2));
  t.a->setAttribute(Nm("x"), ZelValue(3));  // keeps its place
  ZelNamedNodeMap* map = t.a->getAttributes();
  ASSERT_EQ(map->getLength(), 2);
  // x stays first even though it was set again after y.
  EXPECT_EQ(map->item(0)->getLocalName(), Nm("x"));
  EXPECT_EQ(t.a->getAttribute(Nm("x")), ZelValue(3));
  // A name that is absent gives a null value, not a refusal.
  EXPECT_TRUE(t.a->getAttribute(Nm("missing")).isNull());

  ZelPtr<ZelAttr> fresh = t.doc->createAttribute(Nm("x"));
  fresh->setValue(ZelValue(4));
  // Replacing x by node returns the old node, which no longer has an owner. fresh takes place 0,
  // and y at place 1 is still last.
  ZelPtr<ZelAttr> old = t.a->setAttributeNode(fresh.get());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->getOwnerElement(), nullptr);
  EXPECT_EQ(map->item(0), fresh.get());
  EXPECT_EQ(map->getNextNode(map->item(1)), nullptr);

  // y is held here so that it still exists after it is removed from a further down.
  ZelPtr<ZelAttr> y(t.a->getAttributeNode(Nm("y")));
  const ErrorCase cases[] = {
      {"null", [](Tree& t) { t.b->setAttributeNode(nullptr); }, 2051, "SYSTEM ERROR: arg is null.",
       "ObraCommon::AttrNodeMap::setNamedItem"},
      {"other document", [&other](Tree& t) { t.b->setAttributeNodeNS(other->createAttribute(Nm("q")).get()); }, 2054,
       "SYSTEM ERROR: arg is created from a different document.", "ObraCommon::AttrNodeMap::setNamedItemNS"},
      {"a text", [](Tree& t) { t.b->getAttributes()->setNamedItem(t.c.get()); }, 2055,
       "SYSTEM ERROR: arg is not an ZelAttr object.", "ObraCommon::AttrNodeMap::setNamedItem"},
      {"another's attribute", [&y](Tree& t) { t.b->setAttributeNode(y.get()); }, 2056,
       "SYSTEM ERROR: arg is an ZelAttr that is already an attribute of another ZelElement object.",
       "ObraCommon::AttrNodeMap::setNamedItem"},
      {"an attribute holding the element",
       [](Tree& t) {
         // Moving root under the attribute makes b a descendant of holder, so adding holder to b
         // must be refused. root is put back under the document before the error is thrown again,
         // so the rows after this one see the original tree.
         ZelPtr<ZelAttr> holder = t.doc->createAttribute(Nm("h"));
         holder->appendChild(t.root.get());
         Raised raised = Catch([&] { t.b->setAttributeNode(holder.get()); });
         holder->removeChild(t.root.get());
         t.doc->appendChild(t.root.get());
         throw ZelError(raised.code, UnicodeString::fromUTF8(raised.message), UnicodeString::fromUTF8(raised.source));
       },
       2058, "SYSTEM ERROR: arg cannot be inserted here.", "ObraCommon::AttrNodeMap::setNamedItem"},
      {"remove null", [](Tree& t) { t.b->removeAttributeNode(nullptr); }, 2051, "SYSTEM ERROR: oldAttr is null.",
       "ObraCommon::ZelElement::removeAttributeNode"},
  };
  for (const ErrorCase& c : cases) {
    Raised raised = Catch([&] { c.act(t); });
    EXPECT_EQ(raised.code, c.code) << c.name;
    EXPECT_EQ(raised.message, c.message) << c.name;
    EXPECT_EQ(raised.source, c.source) << c.name;
    // b must still have no attributes after each refusal.
    EXPECT_FALSE(t.b->hasAttributes()) << c.name;
  }

  // b does not own y, so removing it there gives nothing, while a gives y back.
  EXPECT_FALSE(t.b->removeAttributeNode(y.get()));
  EXPECT_EQ(t.a->removeAttributeNode(y.get()), y.get());
  t.a->removeAttribute(Nm("x"));
  EXPECT_FALSE(t.a->hasAttributes());
  // The map pointer taken earlier still belongs to a and now reads as empty.
  EXPECT_EQ(map->item(0), nullptr);
  t.a->setAttribute(Nm("z"), ZelValue(5));
  EXPECT_EQ(t.a->getAttributeNode(Nm("z"))->getOwnerElement(), t.a.get());
}

// A type row. isA holds the ids the node must answer to, and isNotA holds ids it must not answer
// to.
struct TypeCase {
  const char* name;
  std::function<ZelPtr<ZelNode>(ZelDocument&)> make;
  unsigned int id;
  const char* typeName;
  int nodeType;
  std::vector<unsigned int> isA;
  std::vector<unsigned int> isNotA;
};

TEST(DomTypes, IdsNamesAndChains) {
  // A prefixed name given to createAttribute yields the AttrNS type, which also answers isA for
  // Attr's id, while a plain Attr does not answer for AttrNS's id. ElementNS does not answer isA
  // for Element's own id.
  const TypeCase cases[] = {
      {"AttrNS", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createAttribute(Nm("p:q")).get()); }, 0x8EEE55FD,
       "AttrNS", 2, {0x8EEE55FD, 0xC5B6A2E2, 0x74DC3393, 0x90AF0240, 0xA4EBD8C4}, {0xD31942AA, 0xD27D366C}},
      {"Attr", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createAttribute(Nm("q")).get()); }, 0xC5B6A2E2, "ZelAttr",
       2, {0xC5B6A2E2}, {0x8EEE55FD}},
      {"PI", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createProcessingInstruction(u"pi x").get()); }, 0x1A6FA3CF,
       "ZelPINode", 7, {0x92151179, 0x74DC3393}, {}},
      {"ElementNS", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createElementNS(Nm("u"), Nm("e")).get()); },
       0xC08077FC, "ElementNS", 1, {0xD31942AA, 0x74DC3393}, {0xD27D366C}},
      {"Element", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createElement(Nm("e")).get()); }, 0xD27D366C,
       "Element", 1, {0xD31942AA}, {0xC08077FC}},
      {"fragment", [](ZelDocument& d) { return ZelPtr<ZelNode>(d.createDocumentFragment().get()); }, 0x319C59B1,
       "ZelDocumentFragment", 11, {0x74DC3393}, {}},
  };
  ZelPtr<ZelDocument> doc(new ZelDocument());
  for (const TypeCase& c : cases) {
    ZelPtr<ZelNode> node = c.make(*doc);
    EXPECT_EQ(node->getTypeID(), c.id) << c.name;
    EXPECT_EQ(Utf8(node->getTypeName()), c.typeName) << c.name;
    EXPECT_EQ(node->getNodeType(), c.nodeType) << c.name;
    for (unsigned int id : c.isA) EXPECT_TRUE(node->isA(id)) << c.name << " " << id;
    for (unsigned int id : c.isNotA) EXPECT_FALSE(node->isA(id)) << c.name << " " << id;
    // Only the processing-instruction row has node type 7, so only it is expected to answer
    // isText.
    EXPECT_EQ(node->isText(), c.nodeType == 7) << c.name;
    EXPECT_EQ(node->isElementNode(), c.nodeType == 1) << c.name;
    EXPECT_FALSE(node->isBlock() || node->isFO() || node->isOutOfLine()) << c.name;
  }
  // A document has no owner document.
  EXPECT_EQ(doc->getOwnerDocument(), nullptr);
  EXPECT_EQ(Utf8(doc->createProcessingInstruction(u"x")->getLocalName().toString()), "#text");
  EXPECT_EQ(doc->getChildNodes()->getTypeID(), 0xA76795D5u);
  EXPECT_EQ(doc->getDescendantNodes()->getTypeID(), 0x9814666Du);
  // Cloning a document or a fragment gives an empty pointer, even when deep.
  EXPECT_FALSE(doc->cloneNode(true));
  EXPECT_FALSE(doc->createDocumentFragment()->cloneNode(true));
}

TEST(DomPositions, NeighboursFallBack) {
  Tree t;
  t.root->setSourceLineNumber(3);
  t.root->setSourceColumnNumber(5);
  t.b->setSourceLineNumber(12);
  ZelPtr<ZelTextNode> lone = t.doc->createTextNode(u"x");
  EXPECT_EQ(t.a->getSourceLineNumber(), 3);  // first child: the parent's
  EXPECT_EQ(t.c->getSourceLineNumber(), 12);  // after the element at line 12
  EXPECT_EQ(t.c->getSourceColumnNumber(), 5);  // b has no column: the parent's
  EXPECT_EQ(t.b->getSourceLineNumber(), 12);
  // A node with no parent and no position of its own, and the document itself, both report -1.
  EXPECT_EQ(lone->getSourceLineNumber(), -1);
  EXPECT_EQ(t.doc->getSourceLineNumber(), -1);
}

TEST(DomNamespaces, LookupsFollowTheDeclarationsInForce) {
  ZelPtr<ZelDocument> doc(new ZelDocument());
  ZelPtr<ZelElement> top = doc->createElement(Nm("top"));
  doc->appendChild(top.get());
  // Declarations are made through ordinary setAttribute calls, not through a namespace-aware
  // setter.
  top->setAttribute(Nm("xmlns"), ZelValue(Nm("urn:d")));
  top->setAttribute(Nm("xmlns:p"), ZelValue(Nm("urn:p")));
  // mid is made without a URI. Its p prefix resolves through top's declaration only once mid is
  // inserted under top.
  ZelPtr<ZelElement> mid = doc->createElement(Nm("p:mid"));
  top->appendChild(mid.get());
  // leaf has no xmlns:q attribute, yet lookups for q find urn:q through its own name.
  ZelPtr<ZelElement> leaf = doc->createElementNS(Nm("urn:q"), Nm("q:leaf"));
  mid->appendChild(leaf.get());
  leaf->setAttribute(Nm("p:at"), ZelValue(1));
  ZelAttr* at = leaf->getAttributeNode(Nm("p:at"));
  ASSERT_NE(at, nullptr);

  EXPECT_EQ(mid->getNamespaceUri(), Nm("urn:p"));
  EXPECT_EQ(at->getNamespaceUri(), Nm("urn:p"));
  EXPECT_EQ(top->getNamespaceUri(), Nm("urn:d"));
  EXPECT_EQ(leaf->lookupNamespaceUri(Nm("q")), Nm("urn:q"));
  // An empty prefix looks up the default namespace, which is declared on top.
  EXPECT_EQ(leaf->lookupNamespaceUri(ZelName()), Nm("urn:d"));
  EXPECT_EQ(doc->lookupNamespaceUri(Nm("p")), Nm("urn:p"));
  EXPECT_EQ(leaf->lookupPrefix(Nm("urn:p")), Nm("p"));
  EXPECT_EQ(leaf->lookupPrefix(Nm("urn:q")), Nm("q"));
  EXPECT_TRUE(top->isDefaultNamespace(Nm("urn:d")));
  EXPECT_TRUE(mid->isDefaultNamespace(Nm("urn:d")));
  // leaf is expected not to report urn:q as its default namespace.
  EXPECT_FALSE(leaf->isDefaultNamespace(Nm("urn:q")));
  EXPECT_TRUE(doc->createDocumentFragment()->lookupNamespaceUri(Nm("p")).isEmpty());

  // The answers move with the declarations.
  mid->setAttribute(Nm("xmlns:p"), ZelValue(Nm("urn:p2")));
  // A new declaration on mid overrides top's for mid and for the attribute below it.
  EXPECT_EQ(mid->getNamespaceUri(), Nm("urn:p2"));
  EXPECT_EQ(at->getNamespaceUri(), Nm("urn:p2"));
  // With mid detached and its own declaration removed, nothing above at declares p any more.
  top->removeChild(mid.get());
  mid->removeAttribute(Nm("xmlns:p"));
  EXPECT_TRUE(at->getNamespaceUri().isEmpty());
}

// The child, descendant and by-name lists answer item(i) and getLength()
// as a walk of the tree as it stands does, in any order of indexes, after
// every kind of change between the calls and while a pull load adds
// nodes.
TEST(DomLists, ItemsFollowEveryChange) {
  // Produces the reference answer by following first-child and next-sibling links. The start node
  // itself is never included, and a name matches element local names only.
  auto walk = [](const ZelNode* root, bool deep, const char* name) {
    std::vector<ZelNode*> out;
    std::function<void(const ZelNode*)> visit = [&](const ZelNode* node) {
      for (ZelNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (name == nullptr || (child->isElementNode() && child->getLocalName() == Nm(name))) out.push_back(child);
        if (deep) visit(child);
      }
    };
    visit(root);
    return out;
  };
  // Reads the indexes in three orders: ascending, descending, then alternating from both ends. For
  // n = 5 the last pass is 0, 4, 1, 3, 2.
  auto check = [](ZelNodeList* list, const std::vector<ZelNode*>& want, const std::string& step) {
    const int n = static_cast<int>(want.size());
    std::vector<int> order;
    for (int i = 0; i < n; ++i) order.push_back(i);
    for (int i = n - 1; i >= 0; --i) order.push_back(i);
    for (int i = 0; i < n; ++i) order.push_back(i % 2 == 0 ? i / 2 : n - 1 - i / 2);
    for (int i : order) ASSERT_EQ(list->item(i), want[static_cast<size_t>(i)]) << step << " item " << i;
    EXPECT_EQ(list->getLength(), n) << step;
    EXPECT_EQ(list->item(n), nullptr) << step;
    EXPECT_EQ(list->item(-1), nullptr) << step;
  };
  ZelPtr<ZelDocument> doc(new ZelDocument());
  std::string xml = "<r>";
  // Every third entry is a b holding c, a text node and another b. The others are c elements
  // holding text, giving 10 outer b groups and 20 plain c elements.
  for (int i = 0; i < 30; ++i) xml += i % 3 == 0 ? "<b><c/>t<b/></b>" : "<c>x</c>";
  doc->loadXml(UnicodeString::fromUTF8(xml + "</r>"), nullptr);
  ZelElement* root = doc->getDocumentElement();
  // The steps build on each other in order. Each one is followed by a check of all three lists.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"loaded", [] {}},
      {"removed", [&] { root->removeChild(root->getFirstChild()->getNextSibling()); }},
      {"inserted", [&] { root->insertBefore(doc->createElement(Nm("b")).get(), root->getFirstChild()); }},
      {"appended", [&] { root->appendChild(doc->createElement(Nm("c")).get()); }},
      {"replaced", [&] { root->replaceChild(doc->createElement(Nm("b")).get(), root->getLastChild()); }},
      {"moved", [&] { root->appendChild(root->getFirstChild()->getNextSibling()); }},
      {"grandchildren removed", [&] { root->getFirstChild()->getNextSibling()->removeAllChildNodes(); }},
      {"deep append", [&] { root->getLastChild()->appendChild(doc->createElement(Nm("b")).get()); }},
  };
  // The lists are taken once, before any change, and are reused at every step, so they must stay
  // live.
  ZelPtr<ZelNodeList> children = root->getChildNodes();
  ZelPtr<ZelNodeList> descendants = doc->getDescendantNodes();
  ZelPtr<ZelNodeList> named = doc->getElementsByTagName(Nm("b"));
  for (const auto& [step, change] : steps) {
    change();
    check(children.get(), walk(root, false, nullptr), step + std::string(" children"));
    check(descendants.get(), walk(doc.get(), true, nullptr), step + std::string(" descendants"));
    check(named.get(), walk(doc.get(), true, "b"), step + std::string(" by name"));
  }
  // Pulled: each item(i) may load the nodes it reaches.
  ZelPtr<ZelDocument> pulled(new ZelDocument());
  // Pull mode is set before load, so nodes can come in while the list below is read.
  pulled->setPullMode(true);
  std::istringstream in(xml + "</r>");
  pulled->load(in, nullptr);
  ZelPtr<ZelNodeList> pulledNamed = pulled->getElementsByTagName(Nm("c"));
  std::vector<ZelNode*> seen;
  // The loop stops at the first null item. It reads upward so that each item can pull in the nodes
  // it reaches.
  for (int i = 0; ZelNode* node = pulledNamed->item(i); ++i) seen.push_back(node);
  EXPECT_EQ(seen, walk(pulled.get(), true, "c"));
  check(pulledNamed.get(), seen, "pulled");
}

TEST(DomLists, LiveListsAndLoneIterators) {
  Tree t;
  // The wildcard matches every element, here root, a and b. The text node c does not count.
  ZelPtr<ZelNodeList> all = t.doc->getElementsByTagName(Nm("*"));
  EXPECT_EQ(all->getLength(), 3);
  ZelPtr<ZelElement> d = t.doc->createElement(Nm("b"));
  t.a->appendChild(d.get());
  EXPECT_EQ(all->getLength(), 4);
  // In document order, d comes after root and a and before b, so it has index 2.
  EXPECT_EQ(all->item(2), d.get());
  EXPECT_EQ(t.doc->getElementsByTagName(Nm("b"))->getLength(), 2);
  EXPECT_EQ(t.doc->getElementsByTagNameNS(Nm("*"), Nm("b"))->getLength(), 2);
  EXPECT_EQ(Utf8(t.root->getInnerText()), "c");
  // Depth counts the document element as 0, so d, under a under root, has depth 2.
  EXPECT_EQ(d->getNodeDepth(), 2);
  EXPECT_EQ(t.root->getNodeDepth(), 0);
  EXPECT_EQ(d->getCommonAncestor(t.c.get()), t.root.get());
  // The "or self" form returns root itself when one node is the other's ancestor.
  EXPECT_EQ(t.c->getCommonAncestorOrSelf(t.root.get()), t.root.get());
  EXPECT_TRUE(t.c->isFollowingOf(d.get()));
  EXPECT_TRUE(d->isPrecedingOf(t.c.get()));
  EXPECT_FALSE(d->isFollowingOf(t.a.get()));

  ZelPtr<ZelElement> lone = t.doc->createElement(Nm("lone"));
  // In pre- and post-order, a lone element is returned twice, once entering and once leaving, and
  // then null.
  ZelTreeIterator it(lone.get(), nullptr, false, ZelTreeIterator::PRE_AND_POST_ORDER);
  EXPECT_EQ(it.nextNode(), lone.get());
  EXPECT_TRUE(it.hasNextNode());
  EXPECT_EQ(it.nextNode(), lone.get());
  EXPECT_EQ(it.nextNode(), nullptr);
  // A text node is returned only once in the same mode.
  ZelTreeIterator text(t.c.get(), nullptr, false, ZelTreeIterator::PRE_AND_POST_ORDER);
  EXPECT_EQ(text.nextNode(), t.c.get());
  EXPECT_FALSE(text.hasNextNode());
  EXPECT_EQ(text.nextNode(), nullptr);
}

// A document that makes no element named "drop".
class DroppingDocument : public ZelDocument {
 public:
  // Returns an empty pointer when the local name is drop. Every other name goes to the base class.
  ZelPtr<ZelElement> createElementNS(ZelName uri, ZelName prefix, ZelName local) override {
    if (local == Nm("drop")) return ZelPtr<ZelElement>();
    return ZelDocument::createElementNS(uri, prefix, local);
  }
  using ZelDocument::createElementNS;
};

TEST(DomClone, InstructionsStayAndEmptyClonesAreLeftOut) {
  ZelPtr<ZelDocument> doc(new DroppingDocument());
  ZelPtr<ZelElement> e = doc->createElement(Nm("e"));
  e->setAttribute(Nm("k"), ZelValue(7));
  e->appendChild(doc->createProcessingInstruction(u"pi data").get());
  e->appendChild(doc->createElement(Nm("drop")).get());
  e->appendChild(doc->createDocumentFragment().get());
  ZelPtr<ZelElement> kept = doc->createElement(Nm("kept"));
  e->appendChild(kept.get());
  kept->appendChildText(u"t");
  // The loading flag and another bit are set on the source, so the clone can be checked for which
  // flags it keeps.
  e->setFlag(ZelNode::FLAG_LOADING | 8, true);

  ZelPtr<ZelNode> clone = e->cloneNode(true);
  ASSERT_TRUE(clone);
  // The processing instruction and kept remain. The drop element, which the document refuses to
  // make, and the fragment, whose clone is empty, are both left out.
  ASSERT_EQ(clone->getChildNodeCount(), 2);
  EXPECT_EQ(clone->getFirstChild()->getNodeType(), PROCESSING_INSTRUCTION_NODE);
  EXPECT_EQ(Utf8(clone->getFirstChild()->getText()), "pi data");
  EXPECT_EQ(Utf8(clone->getInnerText()), "t");
  EXPECT_EQ(static_cast<ZelElement*>(clone.get())->getAttribute(Nm("k")), ZelValue(7));
  // The clone is expected not to be loading, to be marked loaded, and to keep the other bit.
  EXPECT_FALSE(clone->isLoading());
  EXPECT_TRUE(clone->getFlag(ZelNode::FLAG_LOADED));
  EXPECT_TRUE(clone->getFlag(8));
  EXPECT_EQ(e->cloneNode(false)->getChildNodeCount(), 0);
}

}  // namespace
