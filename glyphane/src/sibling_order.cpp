// The order of a position tree's siblings (see sibling_order.h).
//
// A shape does not follow a sibling that lies below it (y lower by at least
// 0.02), nor one close in y (or with a NaN y) that is not to its left by at
// least 0.02 (or has a NaN x). IEEE subtraction keeps order, so over
// siblings sorted by ascending y those below are a first run, and those not
// above (below or close) a longer first run; over siblings sorted by
// ascending x, those to the left are a first run. Putting NaN y before every
// number and NaN x after, the siblings a shape does not follow are
//   those below, a first run of the numbered y, and
//   those not above and not to the left, a first run in y order and a last
//   run in x order (one not above that is below is not followed either).
// The place is before the first of these in list order. List order is kept
// as labels (integers that grow along the list, spread out again over the
// smallest enclosing range that is sparse enough when two neighbours leave
// no room between them), and each set is asked for its smallest label
// through a prefix-minimum tree: one over y ranks, and one over y ranks of
// prefix-minimum trees over x ranks. A place costs O(log^2 n).
#include "sibling_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "vsd_session.h"

namespace glyphane {

namespace {

constexpr double kCloseEnough = 0.02;

bool Below(double y, double sy) {
  double dy = y - sy;
  return !std::isnan(dy) && std::fabs(dy) >= kCloseEnough && !(sy > y);
}

bool Above(double y, double sy) {
  double dy = y - sy;
  return !std::isnan(dy) && std::fabs(dy) >= kCloseEnough && sy > y;
}

bool LeftOf(double x, double sx) {
  double dx = x - sx;
  return !std::isnan(dx) && std::fabs(dx) >= kCloseEnough && x > sx;
}

// Lists at most this long are placed by asking each sibling in turn.
constexpr size_t kShortList = 32;
// Siblings close in y to a shape that are asked in turn rather than
// through the tree over rows and columns.
constexpr size_t kNarrowBand = 64;

// A list with labels that grow along it. Labels lie strictly between 0 and
// kTop.
class LabelledList {
 public:
  explicit LabelledList(size_t size) : label_(size), next_(size, -1), prev_(size, -1) {}

  // Links `j` before `at` (-1: at the end) and gives it a label.
  void InsertBefore(int32_t j, int32_t at) {
    int32_t p = at >= 0 ? prev_[at] : last_;
    prev_[j] = p;
    next_[j] = at;
    if (p >= 0) next_[p] = j;
    else first_ = j;
    if (at >= 0) prev_[at] = j;
    else last_ = j;
    uint64_t low = p >= 0 ? label_[p] : 0, high = at >= 0 ? label_[at] : kTop;
    if (high - low >= 2) {
      label_[j] = low + (high - low) / 2;
      return;
    }
    Spread(j, low);
  }

  bool Before(int32_t a, int32_t b) const { return label_[a] < label_[b]; }
  int32_t First() const { return first_; }
  int32_t Next(int32_t j) const { return next_[j]; }

 private:
  static constexpr int kBits = 62;
  static constexpr uint64_t kTop = uint64_t{1} << kBits;

  // Gives `j` (linked, without a label) room: the smallest aligned range
  // around `anchor` whose members (with `j`) are few enough for its width
  // is labelled again at even steps.
  void Spread(int32_t j, uint64_t anchor) {
    int32_t left = j, right = j;
    size_t count = 1;
    double density = 1;
    for (int bits = 1; bits <= kBits; ++bits) {
      density *= 1.4;
      const uint64_t width = uint64_t{1} << bits;
      const uint64_t base = anchor & ~(width - 1);
      while (prev_[left] >= 0 && label_[prev_[left]] >= base) {
        left = prev_[left];
        ++count;
      }
      while (next_[right] >= 0 && label_[next_[right]] - base < width) {
        right = next_[right];
        ++count;
      }
      if (bits < kBits && static_cast<double>(count) * density > static_cast<double>(width)) continue;
      const uint64_t step = width / (count + 1);
      uint64_t at = base;
      for (int32_t k = left;; k = next_[k]) {
        at += step;
        label_[k] = at;
        if (k == right) break;
      }
      return;
    }
  }

  std::vector<uint64_t> label_;
  std::vector<int32_t> next_, prev_;
  int32_t first_ = -1, last_ = -1;
};

// Over positions 0..size-1 (fixed in advance), the member of smallest label
// among positions below a count.
class PrefixFirst {
 public:
  PrefixFirst(size_t size, const LabelledList& list) : best_(size + 1, -1), list_(list) {}
  void Add(size_t position, int32_t j) {
    for (size_t i = position + 1; i < best_.size(); i += i & (~i + 1)) best_[i] = Earlier(best_[i], j);
  }
  int32_t Query(size_t count) const {
    int32_t best = -1;
    for (size_t i = count; i > 0; i -= i & (~i + 1)) best = Earlier(best, best_[i]);
    return best;
  }
  int32_t Earlier(int32_t a, int32_t b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return list_.Before(b, a) ? b : a;
  }

 private:
  std::vector<int32_t> best_;
  const LabelledList& list_;
};

// Over points (row, column) fixed in advance, the member of smallest label
// among points with row below one count and column below another: a
// prefix-minimum tree over rows whose cells each hold one over the columns
// of their points.
class CornerFirst {
 public:
  CornerFirst(const std::vector<uint32_t>& rows, const std::vector<uint32_t>& columns, const LabelledList& list)
      : start_(rows.size() + 2, 0), list_(list) {
    const size_t n = rows.size();
    for (size_t j = 0; j < n; ++j)
      for (size_t i = rows[j] + 1; i <= n; i += i & (~i + 1)) ++start_[i + 1];
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    columns_.resize(start_[n + 1]);
    std::vector<size_t> fill(start_.begin(), start_.end() - 1);
    for (size_t j = 0; j < n; ++j)
      for (size_t i = rows[j] + 1; i <= n; i += i & (~i + 1)) columns_[fill[i]++] = columns[j];
    for (size_t i = 1; i <= n; ++i) std::sort(columns_.begin() + start_[i], columns_.begin() + start_[i + 1]);
    best_.assign(columns_.size(), -1);
  }

  void Add(uint32_t row, uint32_t column, int32_t j) {
    const size_t n = start_.size() - 2;
    for (size_t i = row + 1; i <= n; i += i & (~i + 1)) {
      const uint32_t* cells = columns_.data() + start_[i];
      const size_t size = start_[i + 1] - start_[i];
      size_t at = static_cast<size_t>(std::lower_bound(cells, cells + size, column) - cells) + 1;
      for (; at <= size; at += at & (~at + 1)) {
        int32_t& best = best_[start_[i] + at - 1];
        if (best < 0 || list_.Before(j, best)) best = j;
      }
    }
  }

  int32_t Query(size_t row_count, uint32_t column_count, const PrefixFirst& earlier, int32_t best) const {
    for (size_t i = row_count; i > 0; i -= i & (~i + 1)) {
      const uint32_t* cells = columns_.data() + start_[i];
      const size_t size = start_[i + 1] - start_[i];
      size_t at = static_cast<size_t>(std::lower_bound(cells, cells + size, column_count) - cells);
      for (; at > 0; at -= at & (~at + 1)) best = earlier.Earlier(best, best_[start_[i] + at - 1]);
    }
    return best;
  }

 private:
  std::vector<size_t> start_;  // cells of row-tree node i: [start_[i], start_[i + 1])
  std::vector<uint32_t> columns_;
  std::vector<int32_t> best_;
  const LabelledList& list_;
};

std::vector<int32_t> ScanOrder(const std::vector<PositionNode>& tree, const std::vector<int32_t>& joined) {
  std::vector<int32_t> order;
  for (int32_t n : joined) {
    size_t at = 0;
    while (at < order.size() && Follows(tree[static_cast<size_t>(n)], tree[static_cast<size_t>(order[at])])) ++at;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), n);
  }
  return order;
}

}  // namespace

bool Follows(const PositionNode& node, const PositionNode& s) {
  double dy = node.y - s.y;
  if (!std::isnan(dy) && std::fabs(dy) >= kCloseEnough) return s.y > node.y;
  double dx = node.x - s.x;
  if (std::isnan(dx) || std::fabs(dx) < kCloseEnough) return false;
  return node.x > s.x;
}

std::vector<int32_t> SiblingOrder::Order(const std::vector<PositionNode>& tree, const std::vector<int32_t>& joined) {
  const size_t n = joined.size();
  if (n <= kShortList) return ScanOrder(tree, joined);
  auto y = [&](size_t j) { return tree[static_cast<size_t>(joined[j])].y; };
  auto x = [&](size_t j) { return tree[static_cast<size_t>(joined[j])].x; };

  // Numbered y ascending; rows: NaN y first, then numbered y ascending.
  // Columns: NaN x first, then numbered x descending, so that the siblings
  // not to the left of a shape come first.
  std::vector<uint32_t> by_y, by_x;
  size_t nan_y = 0, nan_x = 0;
  for (size_t j = 0; j < n; ++j) {
    if (std::isnan(y(j))) ++nan_y;
    else by_y.push_back(static_cast<uint32_t>(j));
    if (std::isnan(x(j))) ++nan_x;
    else by_x.push_back(static_cast<uint32_t>(j));
  }
  std::stable_sort(by_y.begin(), by_y.end(), [&](uint32_t a, uint32_t b) { return y(a) < y(b); });
  std::stable_sort(by_x.begin(), by_x.end(), [&](uint32_t a, uint32_t b) { return x(a) > x(b); });
  std::vector<double> y_sorted(by_y.size()), x_sorted(by_x.size());
  std::vector<uint32_t> y_rank(n, 0), rows(n), columns(n);
  for (size_t j = 0, nans_y = 0, nans_x = 0; j < n; ++j) {
    if (std::isnan(y(j))) rows[j] = static_cast<uint32_t>(nans_y++);
    if (std::isnan(x(j))) columns[j] = static_cast<uint32_t>(nans_x++);
  }
  for (size_t r = 0; r < by_y.size(); ++r) {
    y_sorted[r] = y(by_y[r]);
    y_rank[by_y[r]] = static_cast<uint32_t>(r);
    rows[by_y[r]] = static_cast<uint32_t>(nan_y + r);
  }
  for (size_t c = 0; c < by_x.size(); ++c) {
    x_sorted[c] = x(by_x[c]);
    columns[by_x[c]] = static_cast<uint32_t>(nan_x + c);
  }

  // Per shape, the numbered y below it and those not above it. When every
  // shape has few siblings close to it in y (or of NaN y), those are asked
  // in turn and no tree over rows and columns is made.
  std::vector<uint32_t> below_count(n), not_above(n);
  std::vector<uint32_t> nan_y_members;
  bool narrow = true;
  for (size_t j = 0; j < n; ++j) {
    const double ny = y(j);
    below_count[j] = static_cast<uint32_t>(
        std::partition_point(y_sorted.begin(), y_sorted.end(), [&](double sy) { return Below(ny, sy); }) -
        y_sorted.begin());
    not_above[j] = static_cast<uint32_t>(
        std::partition_point(y_sorted.begin(), y_sorted.end(), [&](double sy) { return !Above(ny, sy); }) -
        y_sorted.begin());
    narrow = narrow && nan_y + (not_above[j] - below_count[j]) <= kNarrowBand;
    if (std::isnan(ny)) nan_y_members.push_back(static_cast<uint32_t>(j));
  }

  LabelledList list(n);
  PrefixFirst below(by_y.size(), list);
  std::optional<CornerFirst> corner;
  if (!narrow) corner.emplace(rows, columns, list);
  std::vector<bool> placed(n, false);
  for (size_t j = 0; j < n; ++j) {
    const double ny = y(j), nx = x(j);
    int32_t at = below.Query(below_count[j]);
    if (corner) {
      // Descending x: those not to the left come first.
      const size_t not_left = static_cast<size_t>(
          std::partition_point(x_sorted.begin(), x_sorted.end(), [&](double sx) { return !LeftOf(nx, sx); }) -
          x_sorted.begin());
      at = corner->Query(nan_y + not_above[j], static_cast<uint32_t>(nan_x + not_left), below, at);
    } else {
      auto ask = [&](uint32_t k) {
        if (placed[k] && !LeftOf(nx, x(k))) at = below.Earlier(at, static_cast<int32_t>(k));
      };
      for (uint32_t r = below_count[j]; r < not_above[j]; ++r) ask(by_y[r]);
      for (uint32_t k : nan_y_members) ask(k);
    }
    list.InsertBefore(static_cast<int32_t>(j), at);
    placed[j] = true;
    if (!std::isnan(ny)) below.Add(y_rank[j], static_cast<int32_t>(j));
    if (corner) corner->Add(rows[j], columns[j], static_cast<int32_t>(j));
  }
  std::vector<int32_t> order;
  order.reserve(n);
  for (int32_t j = list.First(); j >= 0; j = list.Next(j)) order.push_back(joined[static_cast<size_t>(j)]);
  return order;
}

void SiblingOrder::Insert(int32_t parent, int32_t n) {
  List& list = lists_[parent];
  list.joined.push_back(n);
  if (!list.changed) {
    list.changed = true;
    changed_.push_back(parent);
  }
}

void SiblingOrder::Resolve(std::vector<PositionNode>& tree, int32_t* top_head) {
  for (int32_t parent : changed_) {
    List& list = lists_[parent];
    list.changed = false;
    const std::vector<int32_t> order = Order(tree, list.joined);
    int32_t prev = -1;
    for (int32_t n : order) {
      PositionNode& node = tree[static_cast<size_t>(n)];
      node.prev = prev;
      node.next = -1;
      if (prev >= 0) tree[static_cast<size_t>(prev)].next = n;
      prev = n;
    }
    int32_t first = order.empty() ? -1 : order.front();
    if (parent < 0) *top_head = first;
    else tree[static_cast<size_t>(parent)].first_child = first;
  }
  changed_.clear();
}

}  // namespace glyphane
