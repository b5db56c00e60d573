// Where the engine says a text's characters end (cconvCharEnds and the
// helpers of char_ends.h), against the engine's driver converting the same
// bytes to UTF-16 with its run loops on: for every charset the engine
// loads and the two UTF-16 source names, every byte alone, every pair of
// bytes, every pair of pieces (the charset's own characters, letters and
// the marks they join, hostile bytes) and random texts of them. Each end
// is where the driver stops when its output fills after a character, the
// input split there converts as it does whole, a head of the input has
// the same ends before its last, and the ends it has with more to follow
// are the whole input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codecs.h"
#include "codecs_support.h"
#include "dalvex/char_ends.h"
#include "testsupport/sanitizers.h"

namespace {

using codectest::Bytes;
using codectest::Options;

class CharEndsTable : public codectest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The run loops' indexed paths from the first byte on.
    cconv::SetIndexThreshold(0);
  }
  void TearDown() override {
    cconv::SetIndexThreshold(cconv::kIndexThreshold);
    EngineTest::TearDown();
  }
};

// A source as the table reads it: a charset name and its source options.
struct Source {
  std::string name;
  CconvCharsetOptions options;
};

// The driver's road through `input`, converted to UTF-16 in one session
// whose output room grows by a unit at a time: where each call that
// filled the output left the input (between two characters), where the
// last call left it, its status and all the output.
struct DriverRoad {
  std::vector<int32_t> stops;
  std::vector<int32_t> written;  // the output's length at each stop
  int32_t position = 0;
  int status = -1;
  std::string out;
};

Options OracleOptions(const Source& source) {
  Options o;
  o.source = source.options;
  o.target.substitute = 1;
  o.target.substitute_low = o.target.substitute_high = '?';
  return o;
}

DriverRoad Drive(const Source& source, const std::string& input) {
  DriverRoad road;
  Options o = OracleOptions(source);
  CconvSession s{};
  if (cconvInitConvert(&s, &o.target, "UTF-16") != 0 || cconvChgCharset(&s, &o.source, source.name.c_str()) != 0)
    return road;
  std::string out(input.size() * 8 + 64, '\0');
  s.input = reinterpret_cast<const uint8_t*>(input.data());
  s.input_length = static_cast<int32_t>(input.size());
  s.output = reinterpret_cast<uint8_t*>(out.data());
  int32_t room = 2;
  for (;;) {
    const int32_t before = s.output_length;
    s.output_capacity = std::min<int32_t>(before + room, static_cast<int32_t>(out.size()));
    road.status = cconvConvert(&s);
    if (road.status != 22) break;
    if (road.stops.empty() || road.stops.back() != s.input_position) {
      road.stops.push_back(s.input_position);
      road.written.push_back(s.output_length);
    }
    room = s.output_length == before ? room + 2 : 2;
    if (room > 64) break;
  }
  road.position = s.input_position;
  road.stops.push_back(s.input_position);
  road.written.push_back(s.output_length);
  road.out.assign(out.data(), static_cast<size_t>(s.output_length));
  return road;
}

// One session over `input`, fed in two calls split at `cut`: the status
// and position of the first call, and all the output.
struct SplitRoad {
  int first_status = -1;
  int32_t first_position = 0;
  std::string first_out;
  int status = -1;
  std::string out;
};

SplitRoad DriveSplit(const Source& source, const std::string& input, int32_t cut) {
  SplitRoad road;
  Options o = OracleOptions(source);
  CconvSession s{};
  if (cconvInitConvert(&s, &o.target, "UTF-16") != 0 || cconvChgCharset(&s, &o.source, source.name.c_str()) != 0)
    return road;
  std::string out(input.size() * 8 + 64, '\0');
  s.output = reinterpret_cast<uint8_t*>(out.data());
  s.output_capacity = static_cast<int32_t>(out.size());
  s.input = reinterpret_cast<const uint8_t*>(input.data());
  s.input_length = cut;
  road.first_status = cconvConvert(&s);
  road.first_position = s.input_position;
  road.first_out.assign(out.data(), static_cast<size_t>(s.output_length));
  s.input = reinterpret_cast<const uint8_t*>(input.data()) + s.input_position;
  s.input_length = static_cast<int32_t>(input.size()) - s.input_position;
  s.input_position = 0;
  road.status = cconvConvert(&s);
  road.out.assign(out.data(), static_cast<size_t>(s.output_length));
  return road;
}

std::vector<int32_t> Ends(const Source& source, const std::string& input, bool more = false) {
  std::vector<int32_t> ends(input.size() + 1);
  CconvCharsetOptions options = source.options;
  const int n = cconvCharEnds(source.name.c_str(), &options, reinterpret_cast<const uint8_t*>(input.data()),
                              static_cast<int>(input.size()), ends.data(), static_cast<int>(ends.size()), more);
  ends.resize(static_cast<size_t>(std::max(n, 0)));
  return ends;
}

std::string Show(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    if (!s.empty()) s += ' ';
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string Show(const std::vector<int32_t>& ends) {
  std::string s;
  for (int32_t e : ends) s += (s.empty() ? "" : ",") + std::to_string(e);
  return "[" + s + "]";
}

// Checks one input; answers a description of the first disagreement, or
// an empty text.
std::string Check(const Source& source, const std::string& input) {
  const std::vector<int32_t> ends = Ends(source, input);
  const int32_t n = static_cast<int32_t>(input.size());
  auto where = [&] { return source.name + " " + Show(input) + " ends " + Show(ends); };
  for (size_t i = 0; i < ends.size(); ++i)
    if (ends[i] <= (i ? ends[i - 1] : 0) || ends[i] > n) return where() + ": not ascending within the input";
  const DriverRoad road = Drive(source, input);
  const std::set<int32_t> known(ends.begin(), ends.end()), known_stops(road.stops.begin(), road.stops.end());
  for (int32_t stop : road.stops)
    if (stop != 0 && !known.count(stop)) return where() + ": the driver stopped at " + std::to_string(stop);
  const int32_t last = ends.empty() ? 0 : ends.back();
  if (road.position != last)
    return where() + ": the driver ended at " + std::to_string(road.position) + " status " +
           std::to_string(road.status);
  const SplitRoad one = DriveSplit(source, input, n);
  if (one.out != road.out || one.status != road.status)
    return where() + ": one call wrote " + Show(one.out) + " where the driver stopping at each character wrote " +
           Show(road.out);
  size_t head_written = 0;  // by the head up to the end before, when it was taken whole
  for (int32_t end : ends) {
    const SplitRoad split = DriveSplit(source, input, end);
    // The head up to an end, converted alone, writes what the whole
    // conversion had written when it passed there; only where invalid
    // input is known as such by the bytes after it, less.
    size_t passed = 0;
    for (size_t i = 0; i < road.stops.size() && road.stops[i] <= end; ++i) passed = static_cast<size_t>(road.written[i]);
    const bool whole_head = split.first_status == 0 && split.first_position == end;
    if (!road.out.starts_with(split.first_out) || (whole_head && split.first_out.size() != passed) ||
        (!whole_head && split.first_status != 12))
      return where() + ": the head up to " + std::to_string(end) + " wrote " + Show(split.first_out) + " status " +
             std::to_string(split.first_status) + " took " + std::to_string(split.first_position);
    if (split.out != road.out || split.status != road.status)
      return where() + ": split at " + std::to_string(end) + " wrote " + Show(split.out) + " status " +
             std::to_string(split.status) + " where one call wrote " + Show(road.out);
    // A step that wrote something ends where the driver stops.
    if (whole_head && split.first_out.size() > head_written && !known_stops.count(end))
      return where() + ": the driver passed " + std::to_string(end) + " without stopping";
    head_written = whole_head ? split.first_out.size() : SIZE_MAX;
  }
  // Every end but the last of a head of the input is an end of the whole
  // input, and so is every end the head has when more may follow; that
  // one leaves out the last end or none.
  auto starts = [&ends](const std::vector<int32_t>& head) {
    return head.size() <= ends.size() && std::equal(head.begin(), head.end(), ends.begin());
  };
  for (int32_t k = 0; k <= n; ++k) {
    const std::string head = input.substr(0, static_cast<size_t>(k));
    std::vector<int32_t> all = Ends(source, head);
    const std::vector<int32_t> standing = Ends(source, head, true);
    if (!starts(standing) || standing.size() + 1 < all.size() ||
        !std::equal(standing.begin(), standing.end(), all.begin()))
      return where() + ": the first " + std::to_string(k) + " bytes, more to follow, end at " + Show(standing);
    if (!all.empty()) all.pop_back();
    if (!starts(all)) return where() + ": the first " + std::to_string(k) + " bytes end at " + Show(all);
  }
  return {};
}

// Whether the source's decoder reads its byte order and marks: the
// Unicode decoders do, the byte charsets' do not.
bool ReadsUnits(const std::string& name) {
  CconvSession s{};
  if (cconvChgCharset(&s, nullptr, name.c_str()) != 0) return false;
  return s.decoder == cconv::DecodeUtf8 || s.decoder == cconv::DecodeUtf16 || s.decoder == cconv::DecodeUcs2 ||
         s.decoder == cconv::DecodeUcs4 || s.decoder == cconv::DecodeUtf16Units;
}

// Every charset the engine loads, and the two UTF-16 source names, with
// invalid input skipped; those that read units also in the other byte
// order and, with `marks`, expecting a byte-order mark.
std::vector<Source> AllSources(bool marks = true) {
  std::vector<std::string> names;
  char name[260];
  for (int index = 0; cconvEnumGroup(index, name); ++index) names.push_back(name);
  names.push_back("UTF-16LE");
  names.push_back("UTF-16BE");
  std::vector<Source> sources;
  for (const std::string& charset : names) {
    // The UTF-16 source names fix their byte order.
    const bool ordered = charset.starts_with("UTF-16") && charset.size() == 8;
    const bool units = ReadsUnits(charset);
    for (int32_t big : {0, 1})
      for (int32_t mark : {0, 1})
        if ((big == 0 || (units && !ordered)) && (mark == 0 || (units && marks)))
          sources.push_back({charset, {big, mark, 1}});
  }
  return sources;
}

// The characters a random text is made of: each of a pool of characters
// the charset holds, in its own bytes (written by the engine from UTF-16
// units, which it reads without tags or marks joined), and hostile bytes:
// lead bytes, escapes, lone surrogates, tags and marks in every unit form,
// overlong and over-long UTF-8 forms.
struct Pieces {
  std::vector<std::string> own, bases, marks, hostile;
};

Pieces PiecesOf(const Source& source) {
  Pieces p;
  const bool big = source.options.big_endian != 0 || source.name == "UTF-16BE";
  const std::string writer = source.name == "UTF-16LE" || source.name == "UTF-16BE" ? "UTF-16" : source.name;
  auto encode = [&](const std::u16string& units) {
    Options o;
    o.target.big_endian = big ? 1 : 0;
    const std::string in(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    codectest::Result r = codectest::Convert("UTF-16LE", writer, in, o);
    return r.status == 0 ? r.out : std::string();
  };
  const std::u16string own[] = {u"A", u"z", u"0", u" ", u"\r", u"\n", u"\t", u"\x7F", std::u16string(1, u'\0'),
                                u"é", u"ÿ", u"¥", u"€", u"あ", u"ｱ", u"漢", u"丂", u"纊", u"①", u"中", u"한",
                                u"\U0002000B", u"\U000200A2", u"\U0001F600", u"\uFEFF", u"\u2028", u"\uE000",
                                u"\U000E0001", u"\U000E0065", u"\U000E007F", u"\U0010FFFF"};
  const std::u16string bases[] = {u"か", u"カ", u"ト", u"ㇷ", u"æ", u"ɔ", u"ʌ", u"ə", u"ɚ", u"˩", u"˥"};
  const std::u16string marks[] = {u"\u309A", u"\u0300", u"\u0301", u"\u02E5", u"\u02E9"};
  for (const auto& u : own)
    if (std::string b = encode(u); !b.empty()) p.own.push_back(b);
  for (const auto& u : bases)
    if (std::string b = encode(u); !b.empty()) p.bases.push_back(b);
  for (const auto& u : marks)
    if (std::string b = encode(u); !b.empty()) p.marks.push_back(b);
  p.hostile = {
      Bytes({0x81}), Bytes({0x8E}), Bytes({0x8F}), Bytes({0xA4}), Bytes({0xE3}), Bytes({0xF0}), Bytes({0xFE}),
      Bytes({0xFF}), Bytes({0x1B}), Bytes({0x80}), Bytes({0x00, 0xD8}), Bytes({0xD8, 0x00}), Bytes({0x00, 0xDC}),
      Bytes({0xDC, 0x00}), Bytes({0x3D, 0xD8, 0x00, 0xDE}), Bytes({0x00, 0xDE, 0x3D, 0xD8}),
      Bytes({0xFF, 0xFE}), Bytes({0xFE, 0xFF}), Bytes({0xEF, 0xBB, 0xBF}),
      // UTF-8: a lone surrogate, overlong NUL and U+0300, U+0300 in five
      // and six bytes, U+309A behind a lead the decoder skips.
      Bytes({0xED, 0xA0, 0x80}), Bytes({0xC0, 0x80}), Bytes({0xE0, 0x8C, 0x80}), Bytes({0xF0, 0x80, 0x8C, 0x80}),
      Bytes({0xF8, 0x80, 0x80, 0x8C, 0x80}), Bytes({0xFC, 0x80, 0x80, 0x80, 0x8C, 0x80}),
      Bytes({0xFE, 0x80, 0x80, 0x83, 0x82, 0x9A}),
      // Tags: U+E0001, a letter, the cancel, in UTF-8, UTF-16 and UCS-4
      // of both orders.
      Bytes({0xF3, 0xA0, 0x80, 0x81}), Bytes({0xF3, 0xA0, 0x81, 0xA5}), Bytes({0xF3, 0xA0, 0x81, 0xBF}),
      Bytes({0x40, 0xDB, 0x01, 0xDC}), Bytes({0xDB, 0x40, 0xDC, 0x01}), Bytes({0x40, 0xDB, 0x65, 0xDC}),
      Bytes({0xDB, 0x40, 0xDC, 0x65}), Bytes({0x01, 0x00, 0x0E, 0x00}), Bytes({0x00, 0x0E, 0x00, 0x01}),
      Bytes({0x65, 0x00, 0x0E, 0x00}), Bytes({0x00, 0x0E, 0x00, 0x65}),
      // ISO-2022 escapes, known, unknown and long.
      "\x1B$B", "\x1B(B", "\x1B(I", "\x1B(J", "\x1B$@", "\x1B$(Q", "\x1B$(P", "\x1B(Z", "\x1B$$$$$B", "\x1B$",
      // GB18030's four-byte codes, a Big5 and a KSC code.
      Bytes({0x81, 0x30, 0x81, 0x30}), Bytes({0x90, 0x30, 0x81, 0x30}), Bytes({0xA1, 0x40}), Bytes({0xC8, 0xA1})};
  return p;
}

// A random text of up to `pieces` pieces; sometimes cut inside its last.
std::string RandomText(const Pieces& p, std::mt19937& rng, int pieces) {
  std::string text;
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from.empty() ? std::string() : from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  const int n = std::uniform_int_distribution<int>(1, pieces)(rng);
  for (int i = 0; i < n; ++i) {
    const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
    if (kind < 50) text += pick(p.own);
    else if (kind < 58) text += pick(p.bases);
    else if (kind < 68) text += pick(p.bases) + pick(p.marks);
    else if (kind < 73) text += pick(p.marks);
    else text += pick(p.hostile);
  }
  if (!text.empty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
    text.resize(text.size() - std::uniform_int_distribution<size_t>(1, std::min<size_t>(text.size(), 5))(rng));
  return text;
}

// Under the sanitizers (about sixteen times slower) one case in eight of
// each family below is checked, every byte value and piece still among
// them.
constexpr int kThinning = testsupport::kAddressesSanitized ? 8 : 1;

// For every source: every byte alone, every pair of bytes, every pair of
// the pieces texts are made of, and random texts of them. Sources that
// read units are taken in both byte orders, and but for the byte pairs
// also expecting a byte-order mark.
TEST_F(CharEndsTable, EndsAreWhereTheDriverStops) {
  int failures = 0;
  auto check = [&failures](const Source& source, const std::string& input) {
    if (failures >= 20) return;
    const std::string bad = Check(source, input);
    if (!bad.empty()) {
      ADD_FAILURE() << bad;
      ++failures;
    }
  };
  for (const Source& source : AllSources(false)) {
    for (int a = 0; a < 256; ++a) {
      const std::string one(1, static_cast<char>(a));
      check(source, one);
      for (int b = a % kThinning; b < 256; b += kThinning) check(source, one + static_cast<char>(b));
    }
  }
  for (const Source& source : AllSources()) {
    const Pieces p = PiecesOf(source);
    std::vector<std::string> all;
    for (const auto* group : {&p.own, &p.bases, &p.marks, &p.hostile})
      all.insert(all.end(), group->begin(), group->end());
    for (size_t a = 0; a < all.size(); ++a)
      for (size_t b = a % kThinning; b < all.size(); b += kThinning) check(source, all[a] + all[b]);
    std::mt19937 rng(12345);
    for (int i = 0; i < 400 / kThinning; ++i) check(source, RandomText(p, rng, 24));
  }
}

// The helpers of char_ends.h read a window of a long text: their answers
// at every place are those the ends of the whole text give. The texts put
// the steps that outrun a window everywhere: a tag of 259 letters and one
// of 260, a long escape, long stretches of skipped bytes.
TEST_F(CharEndsTable, HelpersAnswerAsTheWholeText) {
  int failures = 0;
  for (const Source& source : AllSources(false)) {
    Pieces p = PiecesOf(source);
    // Tags in every unit form, as long as a tag may be and a letter longer:
    // U+E0001 and letters U+E0061.
    const std::pair<std::string, std::string> tags[] = {
        {Bytes({0xF3, 0xA0, 0x80, 0x81}), Bytes({0xF3, 0xA0, 0x81, 0xA1})},
        {Bytes({0x40, 0xDB, 0x01, 0xDC}), Bytes({0x40, 0xDB, 0x61, 0xDC})},
        {Bytes({0xDB, 0x40, 0xDC, 0x01}), Bytes({0xDB, 0x40, 0xDC, 0x61})},
        {Bytes({0x01, 0x00, 0x0E, 0x00}), Bytes({0x61, 0x00, 0x0E, 0x00})},
        {Bytes({0x00, 0x0E, 0x00, 0x01}), Bytes({0x00, 0x0E, 0x00, 0x61})}};
    for (const auto& [begin, letter] : tags) {
      std::string tag = begin;
      for (int i = 0; i < 259; ++i) tag += letter;
      p.hostile.push_back(tag);
      p.hostile.push_back(tag + letter);
    }
    p.hostile.push_back("\x1B" + std::string(1500, '$') + "\x1B");
    p.hostile.push_back(std::string(1500, '\xFE'));
    p.hostile.push_back(std::string(1200, '\x8F'));
    std::mt19937 rng(777);
    for (int t = 0; t < (kThinning > 1 ? 1 : 3) && failures < 20; ++t) {
      std::string text;
      while (text.size() < 5000) text += RandomText(p, rng, 60);
      const char* name = source.name.c_str();
      const bool big = source.options.big_endian != 0;
      const std::vector<int32_t> ends = Ends(source, text), standing = Ends(source, text, true);
      std::uniform_int_distribution<size_t> place(0, text.size());
      for (int k = 0; k < 40 && failures < 20; ++k) {
        const size_t at = place(rng);
        auto first = std::lower_bound(ends.begin(), ends.end(), static_cast<int32_t>(at));
        auto first_standing = std::lower_bound(standing.begin(), standing.end(), static_cast<int32_t>(at));
        auto within = std::upper_bound(ends.begin(), ends.end(), static_cast<int32_t>(at));
        const size_t kept = at >= text.size() ? text.size() : within == ends.begin() ? 0 : within[-1];
        const size_t from_final = first == ends.end() ? text.size() : *first;
        const size_t from_more = first_standing == standing.end() ? 0 : *first_standing;
        const size_t got_kept = dalvex::WholeCharsWithin(name, text, at, big);
        const size_t got_final = dalvex::CharEndFrom(name, text, at, true, big);
        const size_t got_more = dalvex::CharEndFrom(name, text, at, false, big);
        if (got_kept != kept || got_final != from_final || got_more != from_more) {
          ADD_FAILURE() << source.name << (big ? " big-endian" : "") << " text " << t << " at " << at << ": within "
                        << got_kept << " (" << kept << "), from " << got_final << " (" << from_final << "), from, more to follow, "
                        << got_more << " (" << from_more << ")";
          ++failures;
        }
      }
    }
  }
}

}  // namespace
