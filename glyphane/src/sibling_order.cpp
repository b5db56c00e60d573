// The order of a position tree's siblings (see sibling_order.h).
//
// Whether a shape follows every sibling of a block is answered from the
// block's members sorted by y. A sibling far enough above (y greater by at
// least 0.02) is followed whatever its x; those are the members from some y
// on, since a larger y is further above. Every other member must lie close
// in y and more than 0.02 to the left: close in y all of them are when the
// lowest of them is (no lower one is further below), and to the left when
// the largest of their x is and no x is NaN. Each test there is the very
// comparison Follows makes, on the member that decides it; IEEE subtraction
// keeps order, so every other member passes when that one does.
#include "sibling_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vsd_session.h"

namespace glyphane {

namespace {

constexpr double kCloseEnough = 0.02;
constexpr double kNoX = -std::numeric_limits<double>::infinity();

// Blocks grow to twice this many members before they are split: about the
// square root of the list, so that a place costs a few block tests and one
// block's members.
size_t BlockTarget(size_t list_size) {
  size_t root = static_cast<size_t>(std::sqrt(static_cast<double>(list_size)));
  return std::max<size_t>(64, 4 * root);
}

}  // namespace

bool Follows(const PositionNode& node, const PositionNode& s) {
  double dy = node.y - s.y;
  if (!std::isnan(dy) && std::fabs(dy) >= kCloseEnough) return s.y > node.y;
  double dx = node.x - s.x;
  if (std::isnan(dx) || std::fabs(dx) < kCloseEnough) return false;
  return node.x > s.x;
}

void SiblingOrder::Block::Summarise(const std::vector<PositionNode>& tree) {
  std::vector<std::pair<double, double>> numbered;  // (y, x)
  nan_y_count = nan_y_nan_x = 0;
  nan_y_max_x = kNoX;
  for (int32_t m : members) {
    const PositionNode& s = tree[static_cast<size_t>(m)];
    if (!std::isnan(s.y)) {
      numbered.emplace_back(s.y, s.x);
      continue;
    }
    ++nan_y_count;
    if (std::isnan(s.x)) ++nan_y_nan_x;
    else nan_y_max_x = std::max(nan_y_max_x, s.x);
  }
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  y.resize(numbered.size());
  max_x.resize(numbered.size());
  nan_x.resize(numbered.size());
  double largest = kNoX;
  uint32_t nans = 0;
  for (size_t i = 0; i < numbered.size(); ++i) {
    y[i] = numbered[i].first;
    if (std::isnan(numbered[i].second)) ++nans;
    else largest = std::max(largest, numbered[i].second);
    max_x[i] = largest;
    nan_x[i] = nans;
  }
  stale = false;
}

bool SiblingOrder::Block::AllFollowed(const PositionNode& node) const {
  // Members that are only followed for their x: all of them are when the
  // one of the largest x is and none has a NaN x.
  auto all_left = [&](double largest, uint32_t nans) {
    if (nans > 0) return false;
    double dx = node.x - largest;
    return !std::isnan(dx) && std::fabs(dx) >= kCloseEnough && node.x > largest;
  };
  if (nan_y_count > 0 && !all_left(nan_y_max_x, nan_y_nan_x)) return false;
  if (y.empty()) return true;
  if (std::isnan(node.y)) return all_left(max_x.back(), nan_x.back());
  auto above = [&](double sy) {
    double dy = node.y - sy;
    return !std::isnan(dy) && std::fabs(dy) >= kCloseEnough && sy > node.y;
  };
  size_t first_above =
      static_cast<size_t>(std::partition_point(y.begin(), y.end(), [&](double sy) { return !above(sy); }) - y.begin());
  if (first_above == 0) return true;
  double dy = node.y - y[0];
  if (!std::isnan(dy) && std::fabs(dy) >= kCloseEnough) return false;  // the lowest lies below
  return all_left(max_x[first_above - 1], nan_x[first_above - 1]);
}

void SiblingOrder::Extremes::Add(const PositionNode& node) {
  if (!std::isnan(node.y)) {
    min_y = numbered_y == 0 ? node.y : std::min(min_y, node.y);
    max_y = numbered_y == 0 ? node.y : std::max(max_y, node.y);
    ++numbered_y;
  }
  if (std::isnan(node.x)) ++nan_x;
  else max_x = count == nan_x ? node.x : std::max(max_x, node.x);
  ++count;
}

bool SiblingOrder::Extremes::AllFollowed(const PositionNode& node) const {
  if (count == 0) return true;
  // Each far enough above: all y are numbers and the lowest is.
  if (numbered_y == count) {
    double dy = node.y - min_y;
    if (!std::isnan(dy) && std::fabs(dy) >= kCloseEnough && min_y > node.y) return true;
  }
  // Each close in y (or NaN) and far enough to the left.
  auto close = [&](double y) {
    double dy = node.y - y;
    return std::isnan(dy) || std::fabs(dy) < kCloseEnough;
  };
  if (numbered_y > 0 && !(close(min_y) && close(max_y))) return false;
  if (nan_x > 0) return false;
  double dx = node.x - max_x;
  return !std::isnan(dx) && std::fabs(dx) >= kCloseEnough && node.x > max_x;
}

void SiblingOrder::Insert(std::vector<PositionNode>& tree, int32_t parent, int32_t* head, int32_t n) {
  List& list = lists_[parent];
  const PositionNode& node = tree[static_cast<size_t>(n)];
  int32_t prev = -1, at = -1;
  size_t block_at = list.blocks.size(), member_at = 0;
  const bool after_all = list.extremes.AllFollowed(node);
  if (after_all && !list.blocks.empty()) prev = list.blocks.back().members.back();
  for (size_t b = 0; b < list.blocks.size() && at < 0 && !after_all; ++b) {
    Block& block = list.blocks[b];
    if (!block.stale && block.AllFollowed(node)) {
      prev = block.members.back();
      continue;
    }
    // The place is in this block, or the block changed since its summary:
    // its members are asked in turn, and a changed block passed over whole
    // is summarised for the places looked for after.
    for (size_t m = 0; m < block.members.size(); ++m) {
      int32_t s = block.members[m];
      if (!Follows(node, tree[static_cast<size_t>(s)])) {
        at = s;
        block_at = b;
        member_at = m;
        break;
      }
      prev = s;
    }
    if (at < 0 && block.stale) block.Summarise(tree);
  }
  if (at < 0) {  // after every sibling: the end of the last block
    if (list.blocks.empty()) list.blocks.emplace_back();
    block_at = list.blocks.size() - 1;
    member_at = list.blocks.back().members.size();
  }
  Block& block = list.blocks[block_at];
  block.members.insert(block.members.begin() + static_cast<std::ptrdiff_t>(member_at), n);
  ++list.size;
  list.extremes.Add(node);
  if (block.members.size() > 2 * BlockTarget(list.size)) {
    Block second;
    const size_t half = block.members.size() / 2;
    second.members.assign(block.members.begin() + static_cast<std::ptrdiff_t>(half), block.members.end());
    block.members.resize(half);
    block.stale = true;
    list.blocks.insert(list.blocks.begin() + static_cast<std::ptrdiff_t>(block_at) + 1, std::move(second));
  } else {
    block.stale = true;
  }

  PositionNode& placed = tree[static_cast<size_t>(n)];
  placed.prev = prev;
  placed.next = at;
  if (at >= 0) tree[static_cast<size_t>(at)].prev = n;
  if (prev >= 0)
    tree[static_cast<size_t>(prev)].next = n;
  else
    *head = n;
}

}  // namespace glyphane
