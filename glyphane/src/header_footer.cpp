// Header and footer codes and the page's header and footer lines (see
// header_footer.h).
#include "header_footer.h"

#include <algorithm>

#include "bytes/byte_cursor.h"
#include "code_pages.h"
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
std::optional<std::string> NamePart(std::string_view utf8, bool utf16, uint32_t code_page) {
  if (utf16) {
    auto wide = win32::Utf8ToUtf16(utf8);
    if (!wide) return std::nullopt;
    std::string units;
    units.reserve(wide->size() * 2);
    for (char16_t u : *wide) bytes::AppendLe16(&units, u);
    return units;
  }
  // ASCII is the same in every code page the text may be in.
  if (IsAscii(utf8)) return std::string(utf8);
  std::string converted;
  if (ConvertBetweenCodePages(kCodePageUtf8, code_page, utf8, &converted) != 0) return std::nullopt;
  return converted;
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
  std::optional<std::string> base, extension;  // converted at their first use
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
      out.text += *base;
    } else if (letter == 'E' || letter == 'e') {
      if (!extension && !(extension = NamePart(path.extension, utf16, code_page))) return std::nullopt;
      out.text += *extension;
    } else if (letter == 'N' || letter == 'n') {
      out.page_mark = out.text.size();
    }
  }
  CutToCapacity(&out.text, kHeaderFooterBytes, unit_page);
  if (out.page_mark && *out.page_mark > out.text.size()) out.page_mark = out.text.size();
  return out;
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
  const size_t kept = entry + WholeCharsWithin(charset, end.substr(entry), room - entry);
  if (cuts->end_cuts.size() < MarkedItemCuts::kCutsKept) cuts->end_cuts.push_back({entry, room, kept});
  return before_end + kept;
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
      if (!text) text = ExpandedText{std::string(source), std::nullopt};  // left as stored
      if (text->text.empty()) text.reset();                                // an empty expansion sets nothing
    }
    *cache = ExpandedHeaderFooter{true, std::string(source), utf16, session.text_code_page, std::move(text), HeldItem{}, FramedItem{}, MarkedItemCuts{}};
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
      if (int32_t rc = out.WriteFramed(kept_start, name, end.substr(0, kept), code_page, &made->framed)) return rc;
    } else if (text && !text->text.empty()) {
      if (break_before)
        if (int32_t rc = out.LineBreak(code_page)) return rc;
      // Every page writes the same line: it is cleaned once.
      if (int32_t rc = out.WriteHeld(text->text, code_page, &made->held)) return rc;
    }
    return out.LineBreak(code_page);
  };
  if (int32_t rc = write(header, &kept[0], true)) return rc;
  return write(footer, &kept[1], !header_marked);
}

}  // namespace glyphane
