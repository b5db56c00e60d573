// Header and footer codes and the page's header and footer lines (see
// header_footer.h).
#include "header_footer.h"

#include <algorithm>

#include "bytes/byte_cursor.h"
#include "carried_text.h"
#include "code_pages.h"
#include "dalvex/char_ends.h"
#include "text_bytes.h"
#include "win32/utf16.h"

namespace glyphane {

namespace {

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// A file name part in the text's own encoding.
std::optional<NamePartForm> NamePart(std::string_view utf8, bool utf16, uint32_t code_page) {
  NamePartForm form;
  if (utf16) {
    auto wide = win32::Utf8ToUtf16(utf8);
    if (!wide) return std::nullopt;
    form.bytes.reserve(wide->size() * 2);
    for (char16_t u : *wide) bytes::AppendLe16(&form.bytes, u);
    return form;
  }
  // ASCII is the same in every code page the text may be in.
  if (IsAscii(utf8)) {
    form.bytes = std::string(utf8);
    return form;
  }
  CodePageText held;
  if (TextForItem(utf8, kCodePageUtf8, code_page, &held) != 0) return std::nullopt;
  if (held.code_page == code_page) {
    form.bytes = std::move(held.text);
    return form;
  }
  // Character by character, as the engine reads them, in both forms: a
  // cut may keep some of them.
  const std::vector<int32_t> ends = dalvex::CharEnds(CharsetOfCodePage(kCodePageUtf8), utf8);
  std::string in_code_page, in_utf16;
  size_t from = 0;
  for (int32_t end : ends) {
    const std::string_view character = utf8.substr(from, static_cast<size_t>(end) - from);
    from = static_cast<size_t>(end);
    if (ConvertBetweenCodePages(kCodePageUtf8, code_page, character, &in_code_page) != 0 ||
        ConvertBetweenCodePages(kCodePageUtf8, kCodePageUcs2, character, &in_utf16) != 0)
      return std::nullopt;
    form.bytes += in_code_page;
    form.characters.emplace_back(in_code_page.size(), std::move(in_utf16));
  }
  return form;
}

}  // namespace

SourcePathParts SplitSourcePath(std::string_view path) {
  SourcePathParts parts;
  size_t slash = path.rfind('/');
  std::string_view name = path;
  if (slash != std::string_view::npos) {
    parts.folder = std::string(path.substr(0, slash));
    name = path.substr(slash + 1);
  }
  parts.file_name = std::string(name);
  size_t dot = name.find_last_of('.');
  parts.base_name = std::string(name.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(name.substr(dot));
  return parts;
}

std::optional<ExpandedText> ExpandHeaderFooter(std::string_view stored, bool utf16, uint32_t code_page,
                                               const SourcePathParts& path) {
  const uint32_t unit_page = utf16 ? kCodePageUcs2 : code_page;
  std::optional<NamePartForm> base, extension;  // converted at their first use
  ExpandedText out;
  const size_t width = utf16 ? 2 : 1;
  const size_t units = stored.size() / width;
  auto unit_at = [&](size_t k) -> uint16_t {
    if (!utf16) return static_cast<uint8_t>(stored[k]);
    return bytes::LoadLe16(stored.data() + 2 * k);
  };
  // Expanded as far as the bytes that decide the last character kept.
  for (size_t k = 0; k < units && out.text.size() < kHeaderFooterBytes + kCutDecidingBytes; ++k) {
    uint16_t u = unit_at(k);
    if (u != '&') {
      if (!utf16 && IsLeadByte(code_page, static_cast<uint8_t>(u)) && k + 1 < units) {
        out.text.append(stored.substr(k, 2));
        ++k;
      } else {
        out.text.append(stored.substr(k * width, width));
      }
      continue;
    }
    if (k + 1 >= units) break;  // a lone '&' at the end is a code without its letter
    uint16_t letter = unit_at(++k);
    if (letter == 'F' || letter == 'f') {
      if (!base && !(base = NamePart(path.base_name, utf16, code_page))) return std::nullopt;
      if (!base->characters.empty()) out.unheld.push_back({out.text.size(), true});
      out.text += base->bytes;
    } else if (letter == 'E' || letter == 'e') {
      if (!extension && !(extension = NamePart(path.extension, utf16, code_page))) return std::nullopt;
      if (!extension->characters.empty()) out.unheld.push_back({out.text.size(), false});
      out.text += extension->bytes;
    } else if (letter == 'N' || letter == 'n') {
      out.page_mark = out.text.size();
    }
  }
  CutToCapacity(&out.text, kHeaderFooterBytes, unit_page);
  if (out.page_mark && *out.page_mark > out.text.size()) out.page_mark = out.text.size();
  while (!out.unheld.empty() && out.unheld.back().at >= out.text.size()) out.unheld.pop_back();
  if (!out.unheld.empty()) {
    if (base) out.base = std::move(*base);
    if (extension) out.extension = std::move(*extension);
  }
  return out;
}

std::string CarriedSlice(const ExpandedText& text, size_t from, size_t to, uint32_t code_page) {
  std::string carried;
  const CarriedRun::Add add = [&carried](std::string_view bytes) {
    carried.append(bytes);
    return true;
  };
  CarriedRun run(kCodePageUcs2);
  to = std::min(to, text.text.size());
  size_t at = from;  // what of the text is carried so far
  for (const ExpandedText::Unheld& unheld : text.unheld) {
    const NamePartForm& name = unheld.base ? text.base : text.extension;
    if (unheld.at >= to) break;
    if (unheld.at + name.bytes.size() <= from) continue;
    if (unheld.at > at) run.Take(std::string_view(text.text).substr(at, unheld.at - at), code_page, add);
    run.Finish(add);
    size_t pos = unheld.at;
    for (const auto& [length, utf16] : name.characters) {
      if (pos >= from && pos + length <= to) carried += utf16;
      pos += length;
    }
    at = std::max(at, std::min(pos, to));
  }
  if (at < to) run.Take(std::string_view(text.text).substr(at, to - at), code_page, add);
  run.Finish(add);
  return carried;
}

namespace {

// How many bytes of start + name + end CutToCapacity keeps, read from the
// bytes around the name at each page: the start's characters are read once
// (all its ends but the last stand whatever name follows), and the end,
// from the character start where the reading enters it, once for each such
// entry and each room the names leave it. The whole item is read again
// only when the bytes around the name do not settle where the reading
// enters the end, or an odd UTF-16 item loses its last byte first.
size_t KeptOfMarkedItem(std::string_view start, std::string_view name, std::string_view end, uint32_t code_page,
                        MarkedItemCuts* cuts) {
  const size_t capacity = kHeaderFooterBytes;
  const size_t before_end = start.size() + name.size();
  auto whole_item = [&] {
    std::string item;
    item.reserve(before_end + end.size());
    item.append(start).append(name).append(end);
    CutToCapacity(&item, capacity, code_page);
    return item.size();
  };
  if (start.size() > capacity || (code_page == kCodePageUcs2 && ((before_end + end.size()) & 1))) return whole_item();
  const TextCharset charset = TextCharsetOf(code_page);
  if (!cuts->start_stands) {
    const std::vector<int32_t> ends = dalvex::CharEnds(charset.name, start, charset.big_endian);
    cuts->start_stands = ends.size() >= 2 ? static_cast<size_t>(ends[ends.size() - 2]) : 0;
  }
  // The start's last character, the name and the bytes of the end that
  // decide where the reading enters it.
  const size_t from = *cuts->start_stands;
  const size_t end_read = std::min(end.size(), 2 * dalvex::kCharEndLookahead);
  std::string around;
  around.reserve(before_end - from + end_read);
  around.append(start.substr(from)).append(name).append(end.substr(0, end_read));
  const std::vector<int32_t> ends = dalvex::CharEnds(charset.name, around, charset.big_endian);
  // The last end at or before the capacity among ends[first, last), which
  // all stand; none: the start's end the look began at.
  auto kept_among = [&](std::vector<int32_t>::const_iterator first, std::vector<int32_t>::const_iterator last) {
    auto past = std::upper_bound(first, last, static_cast<int32_t>(capacity - from));
    return past == first ? from : from + static_cast<size_t>(past[-1]);
  };
  if (end_read == end.size()) return kept_among(ends.begin(), ends.end());
  auto at = std::lower_bound(ends.begin(), ends.end(), static_cast<int32_t>(before_end - from));
  if (at == ends.end() || at + 1 == ends.end()) return whole_item();
  const size_t entry_at = from + static_cast<size_t>(*at);
  if (entry_at > capacity) return kept_among(ends.begin(), at);
  const size_t entry = entry_at - before_end, room = capacity - before_end;
  for (const MarkedItemCuts::Cut& cut : cuts->end_cuts)
    if (cut.entry == entry && cut.room == room) return before_end + cut.kept;
  const size_t kept =
      entry + dalvex::WholeCharsWithin(charset.name, end.substr(entry), room - entry, charset.big_endian);
  if (cuts->end_cuts.size() < MarkedItemCuts::kCutsKept) cuts->end_cuts.push_back({entry, room, kept});
  return before_end + kept;
}

// The bytes [from, to) of an expansion in UTF-16, made once for each of
// the few cuts pages need (beyond them, into *scratch at each write).
std::string_view Carried(const ExpandedText& text, size_t from, size_t to, ExpandedHeaderFooter* made,
                         std::string* scratch) {
  const std::pair<size_t, size_t> key{from, to};
  auto found = made->carried.find(key);
  if (found != made->carried.end()) return found->second;
  if (made->carried.size() < ExpandedHeaderFooter::kCarriedKept)
    return made->carried.emplace(key, CarriedSlice(text, from, to, made->code_page)).first->second;
  *scratch = CarriedSlice(text, from, to, made->code_page);
  return *scratch;
}

}  // namespace

int32_t WriteHeaderFooter(TextOutput& out, const VsdSession& session, TextRef page_name,
                          const SourcePathParts& path, ExpandedHeaderFooter kept[2]) {
  const bool utf16 = IsUtf16Layout(session.version);
  const uint32_t code_page = session.ItemCodePage();
  auto expand = [&](const std::optional<std::string>& stored,
                    ExpandedHeaderFooter* cache) -> const std::optional<ExpandedText>& {
    const std::string_view source = stored ? std::string_view(*stored) : std::string_view();
    if (cache->made && cache->utf16 == utf16 && cache->code_page == session.text_code_page &&
        cache->stored == source)
      return cache->text;
    std::optional<ExpandedText> text;
    if (!source.empty()) {
      text = ExpandHeaderFooter(source, utf16, session.text_code_page, path);
      if (!text) text.emplace().text = std::string(source);  // left as stored
      if (text->text.empty()) text.reset();                                // an empty expansion sets nothing
    }
    *cache = ExpandedHeaderFooter{true, std::string(source), utf16, session.text_code_page, std::move(text), HeldItem{}, FramedItem{}, MarkedItemCuts{}, {}};
    return cache->text;
  };
  const std::optional<ExpandedText>& header = expand(session.header, &kept[0]);
  const std::optional<ExpandedText>& footer = expand(session.footer, &kept[1]);
  const bool header_marked = header && header->page_mark;

  auto write = [&](const std::optional<ExpandedText>& text, ExpandedHeaderFooter* made,
                   bool break_before) -> int32_t {
    if (text && text->page_mark) {
      // The item is cut to its capacity as the whole would be; the parts
      // around the page name are cleaned once for each length they keep.
      const std::string_view start = std::string_view(text->text).substr(0, *text->page_mark);
      const std::string_view end = std::string_view(text->text).substr(*text->page_mark);
      std::string_view name = page_name.bytes;
      size_t kept = start.size() + name.size() + end.size();
      if (kept > kHeaderFooterBytes || (code_page == kCodePageUcs2 && (kept & 1)))
        kept = KeptOfMarkedItem(start, name, end, code_page, &made->cuts);
      const std::string_view kept_start = start.substr(0, std::min(kept, start.size()));
      kept -= kept_start.size();
      name = name.substr(0, std::min(kept, name.size()));
      kept -= name.size();
      if (!text->unheld.empty()) {
        // In UTF-16, with what the cut keeps of each part. Each part is
        // cleaned on its own: a CR that ends one and an LF that begins the
        // next are one line break, as in the item of the code page, so
        // that LF is left out of the part it begins.
        auto ends_in_cr = [](std::string_view part) { return !part.empty() && part.back() == '\r'; };
        std::string_view carried_from = name;
        if (ends_in_cr(kept_start) && !name.empty() && name.front() == '\n') carried_from.remove_prefix(1);
        const bool cr_before_end = name.empty() ? ends_in_cr(kept_start) : ends_in_cr(name);
        const size_t end_from = *text->page_mark + (cr_before_end && kept > 0 && end.front() == '\n' ? 1 : 0);
        std::string start_scratch, end_scratch;
        const std::string_view carried_start = Carried(*text, 0, kept_start.size(), made, &start_scratch);
        const std::string_view carried_end = Carried(*text, end_from, *text->page_mark + kept, made, &end_scratch);
        const std::string carried_name = CarriedText(carried_from, code_page, kCodePageUcs2);
        if (int32_t rc = out.WriteFramed(carried_start, carried_name, carried_end, kCodePageUcs2, &made->framed))
          return rc;
      } else if (int32_t rc = out.WriteFramed(kept_start, name, end.substr(0, kept), code_page, &made->framed)) {
        return rc;
      }
    } else if (text && !text->text.empty()) {
      if (break_before)
        if (int32_t rc = out.LineBreak(code_page)) return rc;
      // Every page writes the same line: it is cleaned once.
      const bool carried = !text->unheld.empty();
      std::string scratch;
      if (int32_t rc = out.WriteHeld(carried ? Carried(*text, 0, text->text.size(), made, &scratch)
                                             : std::string_view(text->text),
                                     carried ? kCodePageUcs2 : code_page, &made->held))
        return rc;
    }
    return out.LineBreak(code_page);
  };
  if (int32_t rc = write(header, &kept[0], true)) return rc;
  return write(footer, &kept[1], !header_marked);
}

}  // namespace glyphane
