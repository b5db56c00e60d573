// The document model against a plain model: random operations on a small
// forest, checked after every step (links, rings, attribute order, counts)
// and, through a document whose nodes count themselves, for lifetimes:
// whatever the last holder drops is freed at once, nothing held is freed.
// Then walks of random trees against a recursive walk, and trees a million
// nodes deep or wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "dom_test_support.h"

namespace {

using namespace dom_test;

// Which counting nodes are alive, by the id each takes when made.
std::vector<bool> g_alive;

// Each counting node takes the next index of g_alive as its id and marks it alive. Ids therefore
// run 0, 1, 2 and so on over every counting node the program makes, and the model can size its
// vectors by them.
int Born() {
  g_alive.push_back(true);
  return static_cast<int>(g_alive.size()) - 1;
}

// An element that records its id when made and clears its g_alive slot when destroyed. A freed
// node shows as false, and one still in memory as true. It stores its own names because only the
// document is passed to the base.
class CountingElement : public ZelElement {
 public:
  CountingElement(ZelDocument* doc, ZelName uri, ZelName prefix, ZelName local)
      : ZelElement(doc), id(Born()), m_uri(uri), m_prefix(prefix), m_local(local) {}
  ~CountingElement() override { g_alive[id] = false; }
  ZelName getLocalName() const override { return m_local; }
  ZelName getNamespaceUri() const override { return m_uri; }
  ZelName getPrefix() const override { return m_prefix; }
  const int id;

 private:
  ZelName m_uri, m_prefix, m_local;
};

// The text counterpart of CountingElement: the same id taken at construction and the same slot
// cleared in the destructor.
class CountingText : public ZelTextNode {
 public:
  CountingText(ZelDocument* doc, const UnicodeString& text) : ZelTextNode(doc, text), id(Born()) {}
  ~CountingText() override { g_alive[id] = false; }
  const int id;
};

// An attribute with only a local name. Its owner element is read from the fast parent link, while
// getParentNode answers null. check compares that fast link with the model's parent of the
// attribute.
class CountingAttr : public ZelAttr {
 public:
  CountingAttr(ZelDocument* doc, ZelName local) : ZelAttr(doc), id(Born()), m_local(local) {}
  ~CountingAttr() override { g_alive[id] = false; }
  ZelName getNodeName() const override { return m_local; }
  ZelName getLocalName() const override { return m_local; }
  ZelNodeType getNodeType() const override { return ATTRIBUTE_NODE; }
  ZelNode* getParentNode() const override { return nullptr; }
  ZelValue getNodeValue() const override { return m_value; }
  ZelValue getValue() const override { return m_value; }
  void setValue(const ZelValue& value) override { m_value = value; }
  ZelElement* getOwnerElement() const override { return static_cast<ZelElement*>(getParentNodeFast()); }
  const int id;

 private:
  ZelName m_local;
  ZelValue m_value;
};

// Every node it creates is a counting node, including the attributes an element makes for itself
// in setAttribute. The using declarations keep the base overloads visible beside the overrides.
class CountingDocument : public ZelDocument {
 public:
  using ZelDocument::createAttributeNS;
  using ZelDocument::createElementNS;
  // A plain element is a namespaced one with empty namespace and prefix, so both creation paths
  // give a CountingElement.
  ZelPtr<ZelElement> createElement(ZelName name) override { return createElementNS(ZelName(), ZelName(), name); }
  ZelPtr<ZelElement> createElementNS(ZelName uri, ZelName prefix, ZelName local) override {
    return ZelPtr<ZelElement>(new CountingElement(this, uri, prefix, local));
  }
  ZelPtr<ZelTextNode> createTextNode(const UnicodeString& text) override {
    return ZelPtr<ZelTextNode>(new CountingText(this, text));
  }
  ZelPtr<ZelAttr> createAttribute(ZelName name) override { return ZelPtr<ZelAttr>(new CountingAttr(this, name)); }
  // Namespace and prefix are dropped: an attribute here is known by its local name alone, which is
  // how step matches attribute names.
  ZelPtr<ZelAttr> createAttributeNS(ZelName, ZelName, ZelName local) override { return createAttribute(local); }
};

// The id of a counting node. For any other node, the last dynamic_cast to a reference throws
// std::bad_cast, so every node the model meets must come from CountingDocument.
int IdOf(const ZelNode* node) {
  if (auto* e = dynamic_cast<const CountingElement*>(node)) return e->id;
  if (auto* t = dynamic_cast<const CountingText*>(node)) return t->id;
  return dynamic_cast<const CountingAttr&>(*node).id;
}

// The plain model: per node id, its parent (an attribute's: its element),
// its children and attributes in order.
struct Model {
  // One entry per id. The parent is -1 when the node is free, and kids and attrs hold ids in
  // document order.
  struct Node {
    ZelNode* node = nullptr;
    int parent = -1;
    bool attr = false;
    std::vector<int> kids;
    std::vector<int> attrs;
  };
  // Indexed by id. Entries whose node is null are ids that were never added.
  std::vector<Node> nodes;
  // These handles are the roots of reachability. Erasing one is how the test lets a node go.
  std::map<int, ZelPtr<ZelNode>> held;  // the test's own handles, by id
  // A fixed seed makes a failing run repeat step for step.
  std::mt19937 rng{20261209};
  int lastOp = -1;
  // The ids live as of the last settle, those that left the live set then
  // (they must be freed), and a mark per id for the walk.
  std::vector<int> tracked, dropped;
  // mark[id] equals stamp when the latest reachable() walk reached id. Bumping stamp makes old
  // marks stale, so they are never cleared.
  std::vector<int> mark;
  int stamp = 0;
  // The document is held by the model and released with it, before the final count of living
  // nodes.
  ZelPtr<CountingDocument> doc{new CountingDocument()};
  // With only three names, setAttribute often hits an existing attribute and replaces its value
  // instead of adding one.
  const ZelName names[3] = {Nm("x"), Nm("y"), Nm("z")};

  // Returns 0 to n-1. Every caller checks first that n is positive.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // Adds a node the test has not seen yet to tracked, so it counts as live until the next settle.
  // Growing nodes and mark together keeps them the same length.
  void add(ZelNode* node, bool hold) {
    int id = IdOf(node);
    if (static_cast<int>(nodes.size()) <= id) nodes.resize(id + 1), mark.resize(id + 1, 0);
    if (nodes[id].node == nullptr) tracked.push_back(id);
    nodes[id].node = node;
    nodes[id].attr = node->getNodeType() == ATTRIBUTE_NODE;
    if (hold) held[id] = node;
  }

  // Ids that must be alive: what the handles reach through children and
  // attributes.
  std::vector<int> reachable() {
    // A new stamp invalidates every mark of the previous walk at once.
    ++stamp;
    std::vector<int> found, work;
    for (const auto& [id, handle] : held) work.push_back(id);
    while (!work.empty()) {
      int id = work.back();
      work.pop_back();
      // A node reached twice, for example a clone's attribute also held by its own handle, is
      // counted once.
      if (mark[id] == stamp) continue;
      mark[id] = stamp;
      found.push_back(id);
      for (int k : nodes[id].kids) work.push_back(k);
      for (int a : nodes[id].attrs) work.push_back(a);
    }
    return found;
  }
  // Meaningful only for the most recent reachable() call.
  bool reached(int id) const { return mark[id] == stamp; }

  // The ids reached at the last settle, plus those added since.
  const std::vector<int>& live() const { return tracked; }

  // Removes id from its parent's attribute list or child list, whichever its kind says. Every
  // attached id is in its parent's list, so find never returns end here.
  void unlink(int id) {
    int p = nodes[id].parent;
    if (p < 0) return;
    auto& list = nodes[id].attr ? nodes[p].attrs : nodes[p].kids;
    list.erase(std::find(list.begin(), list.end(), id));
    nodes[id].parent = -1;
  }

  // True when x is p itself or one of p's ancestors, found by climbing from p. Making x a child of
  // p would then close a cycle.
  bool ancestorOrSelf(int x, int p) const {
    for (int at = p; at >= 0; at = nodes[at].parent)
      if (at == x) return true;
    return false;
  }

  // A node freed with its last holder lets go of its children and
  // attributes that are held elsewhere.
  void settle() {
    // Nodes hold their children and attributes but not their parents. Anything tracked that the
    // handles no longer reach goes to dropped, and check requires it to be freed already. A
    // reached node whose parent was not reached is detached. Example: handles on A and on its
    // child B; dropping A's handle frees A, and B, reached through its own handle, ends up with
    // parent -1.
    std::vector<int> now = reachable();
    dropped.clear();
    for (int id : tracked)
      if (!reached(id)) dropped.push_back(id);
    tracked = now;
    for (int id : tracked) {
      int p = nodes[id].parent;
      if (p >= 0 && !reached(p)) unlink(id);
    }
  }

  // Copies the model of source's subtree onto the real clone's nodes.
  void adoptClone(int source, ZelNode* clone) {
    // Pairs each source id with the matching real clone node, depth first. The clone nodes are
    // added without handles and live through the clone root that step holds.
    std::vector<std::pair<int, ZelNode*>> work{{source, clone}};
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      add(to, false);
      int id = IdOf(to);
      // The clone's attributes enter the model in the map's order, owned by the clone. Only their
      // number is compared with the source.
      ZelNamedNodeMap* map = to->getAttributes();
      for (int i = 0; map != nullptr && i < map->getLength(); ++i) {
        add(map->item(i), false);
        nodes[id].attrs.push_back(IdOf(map->item(i)));
        nodes[IdOf(map->item(i))].parent = id;
      }
      ASSERT_EQ(nodes[id].attrs.size(), nodes[from].attrs.size());
      // The clone's children are walked alongside the source's model kids, so a missing child or
      // an extra one fails the assertions.
      ZelNode* child = to->getFirstChildFast();
      for (int k : nodes[from].kids) {
        ASSERT_NE(child, nullptr);
        add(child, false);
        nodes[id].kids.push_back(IdOf(child));
        nodes[IdOf(child)].parent = id;
        work.push_back({k, child});
        child = child->getNextSiblingFast();
      }
      ASSERT_EQ(child, nullptr);
    }
  }

  ::testing::AssertionResult check() const {
    // A node whose last holder went at the last settle must already be destroyed; freeing may not
    // wait.
    for (int id : dropped)
      if (g_alive[id]) return ::testing::AssertionFailure() << "node " << id << " not freed";
    // Every reached node must still be alive, and its real links must match the model.
    for (int id : tracked) {
      if (!g_alive[id]) return ::testing::AssertionFailure() << "node " << id << " freed while held";
      const Node& n = nodes[id];
      // For an attribute, only the owner link is compared.
      if (n.attr) {
        if (n.node->getParentNodeFast() != (n.parent < 0 ? nullptr : nodes[n.parent].node))
          return ::testing::AssertionFailure() << "owner of attribute " << id;
        continue;
      }
      std::vector<const ZelNode*> kids;
      for (int k : n.kids) kids.push_back(nodes[k].node);
      ::testing::AssertionResult links = LinksAre(n.node, kids);
      if (!links) {
        // On a mismatch, the message gets the model's kid ids and the real ones for comparison.
        links << " of node " << id << " model kids:";
        for (int k : n.kids) links << " " << k;
        links << " real:";
        for (ZelNode* c = n.node->getFirstChildFast(); c; c = c->getNextSiblingFast()) links << " " << IdOf(c);
        return links << " parent " << n.parent;
      }
      ZelNamedNodeMap* map = n.node->getAttributes();
      // A text node has no attribute map, so it counts as having none.
      int length = map == nullptr ? 0 : map->getLength();
      if (length != static_cast<int>(n.attrs.size())) return ::testing::AssertionFailure() << "attributes of " << id;
      // The map is walked through its node links and must give the model's attrs in order.
      ZelNode* attr = length == 0 ? nullptr : map->getFirstNode();
      for (int i = 0; i < length; ++i, attr = map->getNextNode(attr))
        if (attr != nodes[n.attrs[i]].node) return ::testing::AssertionFailure() << "attribute order " << id;
      // Past the last attribute, the chain must end.
      if (map != nullptr && length > 0 && map->getNextNode(map->getLastNode()) != nullptr)
        return ::testing::AssertionFailure() << "attribute end " << id;
    }
    return ::testing::AssertionSuccess();
  }

  // One random operation, applied to the tree and the model alike.
  void step() {
    // A copy of live, split into attributes, tree nodes and, among these, elements.
    std::vector<int> ids = live();
    std::vector<int> treeNodes, elements, attrs;
    for (int id : ids) {
      if (nodes[id].attr) {
        attrs.push_back(id);
        continue;
      }
      treeNodes.push_back(id);
      if (nodes[id].node->isElementNode()) elements.push_back(id);
    }
    // Ops 12 and 13 fall to the default case and drop a handle, so handle drops come about twice
    // as often as any other operation.
    int op = pick(14);
    // Above 40 live ids, the ops that create nodes (a new element, a new text, a clone) become
    // handle drops, which keeps the forest small.
    if (ids.size() > 40 && (op < 2 || op == 9)) op = 13;
    lastOp = op;
    // Every other operation needs a parent element, so with none live one is made.
    if (elements.empty() || op == 0) {
      // The temporary ZelPtr returned by createElement lives to the end of the full expression, so
      // held takes its handle before that temporary lets go.
      add(doc->createElement(names[pick(3)]).get(), true);
      return;
    }
    if (op == 1) {
      add(doc->createTextNode(u"t").get(), true);
      return;
    }
    // p is a random element, x a random tree node to move, and ref a random kid of p, or -1 when p
    // has none.
    int p = elements[pick(static_cast<int>(elements.size()))];
    ZelNode* parent = nodes[p].node;
    int x = treeNodes[pick(static_cast<int>(treeNodes.size()))];
    ZelNode* child = nodes[x].node;
    std::vector<int>& kids = nodes[p].kids;
    int ref = kids.empty() ? -1 : kids[pick(static_cast<int>(kids.size()))];
    switch (op) {
      case 2:
      case 3: {  // append, or insert before a child or before null
        // Refused when x is an attribute or x is p or an ancestor of p. Inserting a child before
        // itself is allowed and changes nothing. raised.code is -1 when the call throws nothing.
        bool insert = op == 3;
        // One time in four the node to place is an attribute, which must be refused.
        if (!attrs.empty() && pick(4) == 0) x = attrs[pick(static_cast<int>(attrs.size()))], child = nodes[x].node;
        bool refused = nodes[x].attr || ancestorOrSelf(x, p);
        if (insert && x == ref) refused = false;
        Raised raised = Catch([&] {
          if (insert)
            parent->insertBefore(child, ref < 0 ? nullptr : nodes[ref].node);
          else
            parent->appendChild(child);
        });
        ASSERT_EQ(raised.code, refused ? 2058 : -1) << raised.message;
        if (refused || (insert && x == ref)) return;
        // x is detached from its old parent first; that may be p itself. ref is then found by
        // value. Example: kids [4,7,9], x=9, ref=7 gives [4,7] and then [4,9,7].
        unlink(x);
        auto at = ref < 0 || !insert ? kids.end() : std::find(kids.begin(), kids.end(), ref);
        kids.insert(at, x);
        nodes[x].parent = p;
        return;
      }
      case 4: {  // replace
        if (ref < 0) return;
        // Replacing a child with itself is allowed and is a no-op. Otherwise an x that is p or an
        // ancestor of p is refused; x here is never an attribute.
        bool refused = ancestorOrSelf(x, p) && x != ref;
        Raised raised = Catch([&] { parent->replaceChild(child, nodes[ref].node); });
        ASSERT_EQ(raised.code, refused ? 2058 : -1) << raised.message;
        if (refused || x == ref) return;
        unlink(x);
        *std::find(kids.begin(), kids.end(), ref) = x;
        nodes[x].parent = p;
        nodes[ref].parent = -1;
        return;
      }
      case 5:  // remove
        if (ref < 0) return;
        parent->removeChild(nodes[ref].node);
        unlink(ref);
        return;
      // If p already has an attribute of that name, its value changes in place and the model stays
      // as it is. Otherwise the new node is fetched from the element and appended.
      case 6: {  // set an attribute by name
        ZelName name = names[pick(3)];
        static_cast<ZelElement*>(parent)->setAttribute(name, ZelValue(pick(100)));
        for (int a : nodes[p].attrs)
          if (nodes[a].node->getLocalName() == name) return;
        ZelNode* made = static_cast<ZelElement*>(parent)->getAttributeNode(name);
        add(made, false);
        nodes[p].attrs.push_back(IdOf(made));
        nodes[IdOf(made)].parent = p;
        return;
      }
      // a is the last free attribute found among the live ones. Replacing an attribute detaches
      // the old one, which settle frees unless a handle holds it.
      case 7: {  // set a free attribute node, replacing one of its name in place
        int a = -1;
        for (int id : attrs)
          if (nodes[id].parent < 0) a = id;
        if (a < 0) return;
        auto& list = nodes[p].attrs;
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](int id) { return nodes[id].node->getLocalName() == nodes[a].node->getLocalName(); });
        if (same == list.end()) {
          list.push_back(a);
        } else {
          nodes[*same].parent = -1;
          *same = a;
        }
        nodes[a].parent = p;
        static_cast<ZelElement*>(parent)->setAttributeNode(static_cast<ZelAttr*>(nodes[a].node));
        return;
      }
      // Holding the removed attribute half the time leaves free attributes for case 7 to reuse.
      // Otherwise settle finds it unreached and it must be freed.
      case 8: {  // remove an attribute, keeping a handle on it now and then
        if (nodes[p].attrs.empty()) return;
        int a = nodes[p].attrs[pick(static_cast<int>(nodes[p].attrs.size()))];
        if (pick(2) == 0) held[a] = nodes[a].node;
        static_cast<ZelElement*>(parent)->removeAttributeNode(static_cast<ZelAttr*>(nodes[a].node));
        unlink(a);
        return;
      }
      // The clone is shallow or deep at random. When it has no children, p's kids are hidden for
      // the copy so adoptClone expects none; the attributes are copied either way.
      case 9: {  // clone
        ZelPtr<ZelNode> clone = parent->cloneNode(pick(2) == 0);
        if (clone->hasChildNodesFast()) {
          adoptClone(p, clone.get());
        } else {
          std::vector<int> saved;
          saved.swap(nodes[p].kids);
          adoptClone(p, clone.get());
          saved.swap(nodes[p].kids);
        }
        held[IdOf(clone.get())] = clone;
        return;
      }
      // The kids are copied first because unlink erases from the list being walked.
      case 10:  // remove all children
        parent->removeAllChildNodes();
        for (int k : std::vector<int>(kids)) unlink(k);
        return;
      // expected counts every descendant, not attributes. Example: p has kid a, and a has kids b
      // and c, so 3. Each descendant is left standing alone, kept only by the handles.
      case 11: {  // take the whole subtree apart
        long expected = 0;
        std::vector<int> work(kids);
        while (!work.empty()) {
          int k = work.back();
          work.pop_back();
          ++expected;
          for (int g : nodes[k].kids) work.push_back(g);
          nodes[k].kids.clear();
          nodes[k].parent = -1;
        }
        kids.clear();
        ASSERT_EQ(parent->deleteAllChildNodes(), expected);
        return;
      }
      // If nothing else reaches the node whose handle went, settle finds it dropped and check
      // requires it to be freed.
      default: {  // drop a handle
        if (held.empty()) return;
        auto it = held.begin();
        std::advance(it, pick(static_cast<int>(held.size())));
        held.erase(it);
        return;
      }
    }
  }
};

// Each step is followed by settle and check, so a wrong link or lifetime is caught at the
// operation that caused it.
TEST(DomModel, RandomOperationsAgreeWithAPlainModel) {
  constexpr int kSteps = 100000;
  {
    Model model;
    for (int i = 0; i < kSteps; ++i) {
      model.step();
      // An ASSERT inside step returns only from step, so the loop stops on the fatal failure
      // itself.
      if (::testing::Test::HasFatalFailure()) FAIL() << "at step " << i;
      model.settle();
      ::testing::AssertionResult ok = model.check();
      if (!ok) FAIL() << "after step " << i << " (operation " << model.lastOp << "): " << ok.message();
    }
    // With no handles left, every tracked node is dropped and must be freed.
    model.held.clear();
    model.settle();
    EXPECT_TRUE(model.check());
  }
  // With the model and its document gone, no counting node ever made may still be alive.
  EXPECT_EQ(std::count(g_alive.begin(), g_alive.end(), true), 0);
}

// ---- walks

void RecursiveWalk(ZelNode* node, bool isRoot, std::vector<std::pair<ZelNode*, bool>>& out) {
  // Records every node twice, a pre visit (false) and a post visit (true). isRoot is unused.
  out.push_back({node, false});
  for (ZelNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) RecursiveWalk(c, false, out);
  out.push_back({node, true});
  (void)isRoot;
}

// Adds size nodes, each under a random element made so far; one in three is a text node. Size 0
// gives a bare root.
ZelPtr<ZelNode> RandomTree(ZelDocument& doc, std::mt19937& rng, int size) {
  ZelPtr<ZelNode> root(doc.createElement(Nm("r")).get());
  std::vector<ZelNode*> elements{root.get()};
  for (int i = 0; i < size; ++i) {
    ZelNode* parent = elements[rng() % elements.size()];
    if (rng() % 3 == 0) {
      parent->appendChild(doc.createTextNode(u"t").get());
    } else {
      // The loop's handle goes at the end of the iteration, after which the parent holds the
      // element.
      ZelPtr<ZelElement> e = doc.createElement(rng() % 2 ? Nm("a") : Nm("b"));
      parent->appendChild(e.get());
      elements.push_back(e.get());
    }
  }
  return root;
}

TEST(DomWalks, IteratorsAndListsMatchARecursiveWalk) {
  std::mt19937 rng(7);
  ZelPtr<ZelDocument> doc(new ZelDocument());
  for (int round = 0; round < 60; ++round) {
    ZelPtr<ZelNode> root = RandomTree(*doc, rng, round % 20);
    std::vector<std::pair<ZelNode*, bool>> visits;
    RecursiveWalk(root.get(), true, visits);
    // In PRE_AND_POST_ORDER a text leaf is reported once, while an element is reported twice even
    // when empty. Example: root r with one text t gives r, t, r.
    for (auto order : {ZelTreeIterator::PRE_ORDER, ZelTreeIterator::POST_ORDER, ZelTreeIterator::PRE_AND_POST_ORDER}) {
      std::vector<ZelNode*> expected;
      for (auto [node, post] : visits) {
        bool leaf = !node->hasChildNodes();
        bool report = order == ZelTreeIterator::PRE_ORDER    ? !post
                      : order == ZelTreeIterator::POST_ORDER ? post
                                                             : !post || !leaf || node->isElementNode();
        if (report) expected.push_back(node);
      }
      // Built with the third argument false, the iterator is walked forward from its start. Built
      // with true, it is walked back from the end.
      ZelTreeIterator it(root.get(), nullptr, false, order);
      std::vector<ZelNode*> forward;
      for (;;) {
        // hasNextNode must agree with nextNode at every step, including the last one, which
        // returns null.
        bool has = it.hasNextNode();
        ZelNode* n = it.nextNode();
        ASSERT_EQ(has, n != nullptr) << "round " << round << " order " << order << " at " << forward.size();
        if (n == nullptr) break;
        forward.push_back(n);
      }
      EXPECT_EQ(forward, expected) << "round " << round << " order " << order;
      ZelTreeIterator back(root.get(), nullptr, true, order);
      std::vector<ZelNode*> backward;
      for (;;) {
        bool has = back.hasPreviousNode();
        ZelNode* n = back.previousNode();
        ASSERT_EQ(has, n != nullptr) << "round " << round << " order " << order << " at " << backward.size();
        if (n == nullptr) break;
        backward.push_back(n);
      }
      // The backward walk is reversed so it can be compared with the forward order.
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, expected) << "round " << round << " order " << order;
    }
    // The expected lists come from the pre visits without the root: all descendants, the elements,
    // and the elements with local name a.
    std::vector<ZelNode*> descendants, elements, named;
    for (auto [node, post] : visits) {
      if (post || node == root.get()) continue;
      descendants.push_back(node);
      if (node->isElementNode()) elements.push_back(node);
      if (node->isElementNode() && node->getLocalName() == Nm("a")) named.push_back(node);
    }
    // Reads a list forward by index, or backward from its last node through getPreviousNode,
    // reversed to forward order.
    auto listed = [](const ZelPtr<ZelNodeList>& list, bool backwards) {
      std::vector<ZelNode*> out;
      if (!backwards) {
        for (int i = 0; i < list->getLength(); ++i) out.push_back(list->item(i));
        return out;
      }
      for (ZelNode* n = list->getLastNode(); n != nullptr; n = list->getPreviousNode(n)) out.push_back(n);
      std::reverse(out.begin(), out.end());
      return out;
    };
    for (bool backwards : {false, true}) {
      // The "*" wildcards must match every element name, and a namespace of "*" must match
      // elements that have none.
      EXPECT_EQ(listed(root->getDescendantNodes(), backwards), descendants) << round;
      EXPECT_EQ(listed(root->getElementsByTagName(Nm("*")), backwards), elements) << round;
      EXPECT_EQ(listed(root->getElementsByTagNameNS(Nm("*"), Nm("a")), backwards), named) << round;
    }
    std::vector<ZelNode*> iterated;
    // The same iterator is walked forward to its end and then back from there.
    ZelNodeIterator nodes(root.get(), nullptr);
    while (nodes.hasNextNode()) iterated.push_back(nodes.nextNode());
    EXPECT_EQ(iterated, descendants);
    std::vector<ZelNode*> reversed;
    while (nodes.hasPreviousNode()) reversed.push_back(nodes.previousNode());
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, descendants);
    std::vector<ZelNode*> children, childList;
    for (ZelNode* c = root->getFirstChild(); c != nullptr; c = c->getNextSibling()) children.push_back(c);
    // A child list's iterator must give the first-child and next-sibling chain.
    ZelNodeIterator kids = root->getChildNodes()->getIterator();
    while (ZelNode* n = kids.nextNode()) childList.push_back(n);
    EXPECT_EQ(childList, children);
  }
}

// ---- a million nodes

constexpr int kMillion = 1000000;

struct BigCase {
  const char* name;
  bool nested;
};

// Builds a chain a million elements deep, or a root with a million text children. Lookups, depth,
// a deep clone and taking the children apart must all work at that size.
TEST(DomLarge, MillionNodesDeepOrWide) {
  for (const BigCase& c : {BigCase{"nested", true}, BigCase{"siblings", false}}) {
    ZelPtr<ZelDocument> doc(new ZelDocument());
    // The root's prefix b carries urn:big, and its xmlns:c attribute declares prefix c.
    ZelPtr<ZelElement> root = doc->createElementNS(Nm("urn:big"), Nm("b:root"));
    root->setAttribute(Nm("xmlns:c"), ZelValue(Nm("urn:c")));
    doc->appendChild(root.get());
    // Only the root is given a line number, yet the last node made must report 1.
    root->setSourceLineNumber(1);
    ZelNode* at = root.get();
    ZelNode* last = nullptr;
    for (int i = 0; i < kMillion; ++i) {
      if (c.nested) {
        // With their namespace stored, so that cloning does not ask the
        // ancestors for it at every level.
        ZelPtr<ZelElement> e = doc->createElementNS(ZelName(), Nm("e"));
        at->appendChild(e.get());
        at = last = e.get();
      } else {
        last = root->appendChildText(u"t");
      }
    }
    EXPECT_EQ(last->getSourceLineNumber(), 1) << c.name;
    // From the deepest or last node, prefix and namespace lookups must reach the root's
    // declarations.
    EXPECT_EQ(last->lookupNamespaceUri(Nm("b")), Nm("urn:big")) << c.name;
    EXPECT_EQ(last->lookupNamespaceUri(Nm("c")), Nm("urn:c")) << c.name;
    EXPECT_EQ(last->lookupPrefix(Nm("urn:c")), Nm("c")) << c.name;
    if (c.nested) {
      // The qualified name c:leaf gets its namespace from the prefix declared on the root once the
      // leaf sits under last.
      ZelPtr<ZelElement> plain = doc->createElement(Nm("c:leaf"));
      last->appendChild(plain.get());
      EXPECT_EQ(plain->getNamespaceUri(), Nm("urn:c")) << c.name;
      last->removeChild(plain.get());
    }
    // Text directly under the root has depth 1, so the root itself counts 0.
    EXPECT_EQ(last->getNodeDepth(), c.nested ? kMillion : 1) << c.name;
    {
      // The block frees the clone before its children are taken apart.
      ZelPtr<ZelNode> clone = root->cloneNode(true);
      ZelNode* deepest = clone.get();
      int count = 0;
      if (c.nested) {
        while (deepest->getFirstChildFast() != nullptr) deepest = deepest->getFirstChildFast(), ++count;
      } else {
        count = clone->getChildNodeCount();
      }
      EXPECT_EQ(count, kMillion) << c.name;
    }
    // kept holds the root's first child through the deletion. It must be left without children of
    // its own, since every descendant is taken apart.
    ZelPtr<ZelNode> kept(root->getFirstChild());
    EXPECT_EQ(root->deleteAllChildNodes(), kMillion) << c.name;
    EXPECT_FALSE(kept->hasChildNodesFast()) << c.name;
    // And once more, released as a whole with the document.
    at = root.get();
    // This second tree is not deleted. It is freed when the handles on root and doc go at the end
    // of the iteration.
    for (int i = 0; i < kMillion; ++i) {
      if (c.nested) {
        ZelPtr<ZelElement> e = doc->createElement(Nm("e"));
        at->appendChild(e.get());
        at = e.get();
      } else {
        root->appendChildText(u"t");
      }
    }
  }
}

// ---- attributes by name

// An element's attributes found, set, replaced and removed by qualified
// name and by namespace, against a plain list walked for the first match:
// many attributes, names shared by several of them, prefixes changed in
// place, attributes whose namespace comes from their prefix.
TEST(DomAttributes, NamedOperationsAgreeWithAListWalk) {
  // A fixed seed makes every step repeat.
  std::mt19937 rng(20261213);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  // Empty entries stand for no namespace and no prefix.
  const ZelName uris[] = {ZelName(), Nm("urn:a"), Nm("urn:b")};
  const ZelName prefixes[] = {ZelName(), Nm("p"), Nm("q")};
  constexpr size_t kLocals = 20;
  std::vector<ZelName> locals, qnames;
  // The names l0 to l19, plus p:l0 to p:l3 and q:l0 to q:l3, whose local parts clash with the
  // plain ones.
  for (size_t i = 0; i < kLocals; ++i) locals.push_back(Nm(("l" + std::to_string(i)).c_str()));
  qnames = locals;
  for (const char* prefix : {"p:", "q:"})
    for (size_t i = 0; i < 4; ++i) qnames.push_back(Nm((prefix + std::string("l") + std::to_string(i)).c_str()));
  ZelPtr<ZelDocument> doc(new ZelDocument());
  ZelPtr<ZelElement> element = doc->createElement(Nm("r"));
  ZelNamedNodeMap* map = element->getAttributes();
  // The expected attribute nodes of the element, in map order.
  std::vector<ZelNode*> list;
  // The first node whose qualified name matches. The element must find the same one.
  auto byName = [&](ZelName name) {
    for (ZelNode* at : list)
      if (at->getNodeName() == name) return at;
    return static_cast<ZelNode*>(nullptr);
  };
  auto byNamespace = [&](ZelName uri, ZelName local) {
    for (ZelNode* at : list)
      if (at->getLocalName() == local && at->getNamespaceUri() == uri) return at;
    return static_cast<ZelNode*>(nullptr);
  };
  // A null node, meaning no match was found, changes nothing.
  auto erase = [&](ZelNode* node) {
    if (node != nullptr) list.erase(std::find(list.begin(), list.end(), node));
  };
  // A replaced attribute keeps its position, and a new one goes last.
  auto placeOf = [&](ZelNode* match, ZelNode* node) {
    if (match == nullptr) list.push_back(node);
    else *std::find(list.begin(), list.end(), match) = node;
  };
  for (int step = 0; step < 8000; ++step) {
    const ZelName uri = uris[pick(3)], prefix = prefixes[pick(3)], local = locals[pick(kLocals)];
    const ZelName qname = qnames[pick(qnames.size())];
    size_t op = pick(8);
    // Up past the attributes a map walks, and down to a few, by turns.
    const bool growing = step / 2000 % 2 == 0;
    if (growing && list.size() < 70 && op >= 4 && pick(4) != 0) op -= 4;
    if (!growing && list.size() > 10 && op < 4) op += 4;
    switch (op) {
      case 0:
        // A null placeholder marks a new name. After the call it is filled with the map's last
        // node. An existing name keeps its node and only its value changes.
        if (byName(qname) == nullptr) list.push_back(nullptr);
        element->setAttribute(qname, ZelValue(step));
        if (list.back() == nullptr) list.back() = map->getLastNode();
        break;
      case 1:
        if (byNamespace(uri, local) == nullptr) list.push_back(nullptr);
        element->setAttributeNS(uri, prefix, local, ZelValue(step));
        // Here a match is made by namespace and local name, so a node with the same qualified name
        // may still be appended.
        if (!list.empty() && list.back() == nullptr) list.back() = map->getLastNode();
        break;
      case 2: {
        // setAttributeNode replaces by qualified name, in place.
        ZelPtr<ZelAttr> made = doc->createAttributeNS(uri, prefix, local);
        placeOf(byName(made->getNodeName()), made.get());
        element->setAttributeNode(made.get());
        break;
      }
      case 3: {
        ZelPtr<ZelAttr> made = pick(2) ? doc->createAttribute(qname) : doc->createAttributeNS(uri, prefix, local);
        placeOf(byNamespace(made->getNamespaceUri(), made->getLocalName()), made.get());
        // setAttributeNodeNS replaces by namespace and local name, in place.
        element->setAttributeNodeNS(made.get());
        break;
      }
      case 4:
      case 5:
        // Only the first attribute with that qualified name goes.
        erase(byName(qname));
        element->removeAttribute(qname);
        break;
      case 6:
        erase(byNamespace(uri, local));
        element->removeAttributeNS(uri, local);
        break;
      default:
        if (list.empty()) break;
        // Removes a random attribute by its node.
        ZelNode* gone = list[pick(list.size())];
        erase(gone);
        element->removeAttributeNode(static_cast<ZelAttr*>(gone));
        break;
    }
    // Length, index order and the backward links of the map must all match the list.
    ASSERT_EQ(map->getLength(), static_cast<int>(list.size())) << "step " << step << " operation " << op;
    ZelNode* previous = nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(map->item(static_cast<int>(i)), list[i]) << "step " << step << " operation " << op;
      ASSERT_EQ(map->getPreviousNode(list[i]), previous) << "step " << step << " operation " << op;
      previous = list[i];
    }
    // Each lookup must return the list walk's first match, or null when there is none.
    for (ZelName name : qnames)
      ASSERT_EQ(element->getAttributeNode(name), byName(name)) << "step " << step << " operation " << op;
    for (ZelName u : uris)
      for (size_t l = 0; l < kLocals; ++l)
        ASSERT_EQ(element->getAttributeNodeNS(u, locals[l]), byNamespace(u, locals[l]))
            << "step " << step << " operation " << op;
  }
}

}  // namespace
