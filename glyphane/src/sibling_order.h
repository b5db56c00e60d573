// The order of the siblings of a page's position tree. A shape joins its
// parent's list (or the top list) before the first sibling it does not
// follow: siblings run by descending y and, for y values closer than 0.02,
// by ascending x; a NaN compares as equal. The lists are the tree's own
// links (PositionNode next and prev, first_child).
//
// Closeness makes "follows" no ordering (a, b and c can each be close to
// the next and a not to c), so the place is the first sibling not followed
// in the list as it stands. To find it without asking every sibling, each
// list is also kept in blocks of consecutive siblings with a summary that
// answers exactly whether a shape follows every sibling of the block; only
// the block holding the place, or one changed since its summary, is read
// sibling by sibling. A list's extremes tell at once that a shape goes
// after every sibling, as shapes listed in reading order do.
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
  // Links node `n` of `tree` into the list of `parent` (a node index, or -1
  // for the top list), whose first node is `*head`.
  void Insert(std::vector<PositionNode>& tree, int32_t parent, int32_t* head, int32_t n);
  void Clear() { lists_.clear(); }

 private:
  struct Block {
    std::vector<int32_t> members;  // in list order
    // The members with a y that is a number, by ascending y: their y, and
    // the largest x (of those that are numbers) and the count of NaN x up to
    // each; the same for the members whose y is NaN.
    std::vector<double> y;
    std::vector<double> max_x;
    std::vector<uint32_t> nan_x;
    double nan_y_max_x = 0;
    uint32_t nan_y_count = 0;
    uint32_t nan_y_nan_x = 0;
    // Members changed since the summary was made: it is made again when a
    // place is next looked for through this block.
    bool stale = true;

    void Summarise(const std::vector<PositionNode>& tree);
    bool AllFollowed(const PositionNode& node) const;
  };
  // Extremes over a whole list, enough to tell that a shape follows every
  // sibling for the same reason (each far enough above, or each close in y
  // and far enough to the left): shapes listed in reading order are placed
  // at the end at once.
  struct Extremes {
    double min_y = 0, max_y = 0, max_x = 0;
    uint32_t numbered_y = 0, nan_x = 0, count = 0;

    void Add(const PositionNode& node);
    bool AllFollowed(const PositionNode& node) const;
  };
  struct List {
    std::vector<Block> blocks;
    size_t size = 0;
    Extremes extremes;
  };
  std::unordered_map<int32_t, List> lists_;
};

}  // namespace glyphane
