// The order of the siblings of a page's position tree. A shape joins its
// parent's list (or the top list) before the first sibling it does not
// follow: siblings run by descending y and, for y values closer than 0.02,
// by ascending x; a NaN compares as equal. The lists are the tree's own
// links (PositionNode next and prev, first_child).
//
// Closeness makes "follows" no ordering (a, b and c can each be close to
// the next and a not to c), so the place is the first sibling not followed
// in the list as it stands. The shapes of a list are noted as they join and
// placed when the links are asked for: with every coordinate of the list
// known, the siblings a shape does not follow are two ranges over sorted
// coordinates, and the first of them in list order is found through
// prefix-minimum trees over those ranges, keyed by labels that keep the
// list's order (see sibling_order.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace glyphane {

struct PositionNode;

// Whether `node` comes after sibling `s`.
bool Follows(const PositionNode& node, const PositionNode& s);

class SiblingOrder {
 public:
  // Notes that node `n` joins the list of `parent` (a node index, or -1 for
  // the top list) after the nodes noted before it.
  void Insert(int32_t parent, int32_t n);
  // Links every list changed since the last call into `tree`: each node's
  // next and prev, each parent's first_child and, for the top list,
  // `*top_head`.
  void Resolve(std::vector<PositionNode>& tree, int32_t* top_head);
  void Clear() {
    lists_.clear();
    changed_.clear();
  }

  // The list order of the nodes `joined` (indexes into `tree`, in the order
  // they joined).
  static std::vector<int32_t> Order(const std::vector<PositionNode>& tree, const std::vector<int32_t>& joined);

 private:
  struct List {
    std::vector<int32_t> joined;
    bool changed = false;
  };
  std::unordered_map<int32_t, List> lists_;
  std::vector<int32_t> changed_;  // parents whose lists changed
};

}  // namespace glyphane
