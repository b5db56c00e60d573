// The building of the run loops' indexes (codec_indexes.h): a target's
// merged index from its tables, its encoded index and a source's decoded
// index from the loops' steps. Each is built outside the lock, and the
// first one published under it is kept.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "codec_indexes.h"

namespace cconv {

namespace {

std::mutex& IndexLock() {
  static std::mutex lock;
  return lock;
}

// Publishes a target's encoded index once; the one already published, if
// another thread was first.
const EncodedIndex* PublishEncoded(const CconvCharset* charset, std::unique_ptr<EncodedIndex> index) {
  std::lock_guard<std::mutex> guard(IndexLock());
  if (const EncodedIndex* built = charset->encoded_index.load(std::memory_order_acquire)) return built;
  const EncodedIndex* built = index.get();
  charset->encoded_index_owned = std::move(index);
  charset->encoded_index.store(built, std::memory_order_release);
  return built;
}

// The encoded index's entries two bytes each, when they all fit: the
// fast loop's lookups then touch half the cache lines.
std::unique_ptr<uint16_t[]> PairsOf(const EncodedIndex& index) {
  auto pairs = std::make_unique<uint16_t[]>(EncodedIndex::kValues);
  // U+0000 is left to the general path, as the four-byte form's step does.
  for (uint32_t u = 1; u < EncodedIndex::kValues; ++u) {
    uint32_t entry = index.entry[u];
    uint32_t n = entry >> 24;
    uint32_t first = entry & 0xFF, second = (entry >> 8) & 0xFF;
    if (n == 0 || (n == 1 && first == 0)) continue;
    if (n > 2 || (n == 2 && second == 0)) return nullptr;
    pairs[u] = static_cast<uint16_t>(entry & 0xFFFF);
  }
  return pairs;
}

}  // namespace

// The merged index of a target charset: built when every table that
// MapCharacter's search by Unicode value reaches is settled and has a file
// (a set without one maps every value, and needs no index).
IndexState TablesFor(const CconvCharset* charset) {
  if (charset->sets.size() >= MapIndex::kHandlers) return IndexState::kNever;
  IndexState state = IndexState::kReady;
  auto check = [&state](const CconvTable* table) {
    if (!table->has_file()) state = IndexState::kNever;
    else if (table->state() == CconvTable::State::kNotLoaded && state == IndexState::kReady) state = IndexState::kLater;
  };
  for (size_t i = 0; i < charset->sets.size(); ++i) {
    const CconvCodeSet* set = charset->sets[i];
    if (set->kind == 3) continue;
    check(set->to_code.get());
    if (i < charset->dstables.size())
      for (const auto& table : charset->dstables[i]) check(table.get());
  }
  return state;
}

const MapIndex* TargetIndex(const CconvCharset* charset) {
  if (const MapIndex* built = charset->map_index.load(std::memory_order_acquire)) return built;
  if (TablesFor(charset) != IndexState::kReady) return nullptr;
  std::vector<std::pair<size_t, const CconvTable*>> order;  // set index, table
  for (size_t i = 0; i < charset->sets.size(); ++i) {
    const CconvCodeSet* set = charset->sets[i];
    if (set->kind == 3) continue;
    order.emplace_back(i, set->to_code.get());
    if (i < charset->dstables.size())
      for (const auto& table : charset->dstables[i]) order.emplace_back(i, table.get());
  }
  if (order.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(IndexLock());
  if (const MapIndex* built = charset->map_index.load(std::memory_order_acquire)) return built;
  static const MapIndex::Page kEmpty{};
  auto index = std::make_unique<MapIndex>();
  index->pages.assign(256, &kEmpty);
  for (uint32_t page = 0; page < 256; ++page) {
    MapIndex::Page* filled = nullptr;
    for (uint32_t low = 0; low < 256; ++low) {
      uint32_t u = page << 8 | low;
      for (const auto& [i, table] : order) {
        uint32_t code = table->Lookup(u);
        if (code == 0) continue;
        if (filled == nullptr) {
          index->owned.push_back(std::make_unique<MapIndex::Page>());
          filled = index->owned.back().get();
          index->pages[page] = filled;
        }
        // A further table's entry wider than its set's unit is a run of
        // codes, which the encoder writes itself.
        const CconvCodeSet* set = charset->sets[i];
        bool run = table != set->to_code.get() && table->entry_width() > Width(set);
        filled->code[low] = code;
        filled->set[low] = run ? MapIndex::kHandlers : static_cast<uint8_t>(i);
        break;
      }
    }
  }
  const MapIndex* built = index.get();
  charset->map_index_owned = std::move(index);
  charset->map_index.store(built, std::memory_order_release);
  return built;
}

const EncodedIndex* EncodedFor(const CconvCharset* charset, const RunPlan& p, PutStep put) {
  const EncodedIndex* built = charset->encoded_index.load(std::memory_order_acquire);
  if (built != nullptr || p.index == nullptr) return built;
  auto index = std::make_unique<EncodedIndex>();
  index->encoder = p.encoder;
  for (uint32_t u = 0; u < EncodedIndex::kValues; ++u) {
    // A value of a user-defined area is the areas' before the index's.
    bool area = false;
    for (int k = 0; k < p.area_count; ++k)
      if (u >= 0xE000 && u - 0xE000 < p.target[p.areas[k]].set->area_count) area = true;
    if (area) continue;
    const MapIndex::Page* page = p.index->pages[u >> 8];
    RunChar c{};
    c.out_code = page->code[u & 0xFF];
    uint8_t set = page->set[u & 0xFF];
    if (c.out_code == 0 || set == MapIndex::kHandlers) continue;
    c.target = set;
    c.unicode = u;
    uint8_t bytes[kRoom];
    int n = put(p, c, bytes);
    if (n < 1 || n > 3) continue;
    index->entry[u] = static_cast<uint32_t>(n) << 24 | bytes::LoadUnit(bytes, static_cast<size_t>(n), false);
  }
  index->pairs = PairsOf(*index);
  return PublishEncoded(charset, std::move(index));
}

const EncodedIndex* ShownIndexFor(const CconvCharset* charset, const RunPlan& p, PutStep put) {
  const EncodedIndex* built = charset->encoded_index.load(std::memory_order_acquire);
  if (built != nullptr) return built;
  auto index = std::make_unique<EncodedIndex>();
  index->encoder = p.encoder;
  index->shown = std::make_unique<uint64_t[]>(EncodedIndex::kValues / 64);
  for (uint32_t u = 1; u < EncodedIndex::kValues; ++u) {
    RunChar c{};
    c.unicode = c.out_code = u;
    uint8_t bytes[kRoom];
    if (put(p, c, bytes) == 2) index->shown[u >> 6] |= uint64_t{1} << (u & 63);
  }
  return PublishEncoded(charset, std::move(index));
}

const DecodedIndex* DecodedFor(const CconvCharset* charset, const RunPlan& p, NextStep next, int triple_lead) {
  const DecodedIndex* built = charset->decoded_index.load(std::memory_order_acquire);
  if (built != nullptr) return built->decoder == p.decoder ? built : nullptr;
  for (int i = 0; i < p.source_count; ++i)
    if (p.source[i].set != nullptr && (!p.source[i].ready || (p.source[i].table && !Settled(p.source[i].table))))
      return nullptr;
  auto index = std::make_unique<DecodedIndex>();
  index->decoder = p.decoder;
  auto entry = [&p, next](const uint8_t* bytes, int count) -> uint32_t {
    RunChar c{};
    if (!next(p, bytes, count, &c) || c.bytes != count) return 0;
    uint32_t raw = bytes::LoadUnit(bytes, static_cast<size_t>(count), true);
    if (c.raw != raw || c.unicode == 0 || c.unicode > 0xFFFFFF || c.source < 0 || c.source > 0xFF) return 0;
    return static_cast<uint32_t>(c.source) << 24 | c.unicode;
  };
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t bytes[2] = {static_cast<uint8_t>(b), 0};
    index->single[b] = entry(bytes, 1);
    for (uint32_t t = 0; t < 256; ++t) {
      bytes[1] = static_cast<uint8_t>(t);
      index->pair[b << 8 | t] = index->single[b] != 0 ? 0 : entry(bytes, 2);
    }
  }
  if (triple_lead >= 0) {
    index->triple = std::make_unique<uint32_t[]>(0x10000);
    for (uint32_t x = 0; x < 0x10000; ++x) {
      uint8_t bytes[3] = {static_cast<uint8_t>(triple_lead)};
      bytes::StoreBe16(bytes + 1, static_cast<uint16_t>(x));
      index->triple[x] = entry(bytes, 3);
    }
  }
  std::lock_guard<std::mutex> guard(IndexLock());
  if ((built = charset->decoded_index.load(std::memory_order_acquire)) != nullptr)
    return built->decoder == p.decoder ? built : nullptr;
  built = index.get();
  charset->decoded_index_owned = std::move(index);
  charset->decoded_index.store(built, std::memory_order_release);
  return built;
}

}  // namespace cconv
