// Building shape texts, the page's position tree and the hand-over of a
// page to the sink.
//
// Texts stay in the bytes the drawing stores (UTF-16LE from version 11, the
// text code page before). A field mark is the byte 0x1E (before version 6 it
// opens a field code of three more bytes) or the unit 0xFFFC.
#include "shape_text.h"

#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "bytes/byte_cursor.h"
#include "dalvex/extract_records.h"
#include "dalvex/portability.h"
#include "text_bytes.h"

namespace glyphane {

namespace {

// The first node of the shape in the tree, or -1.
int32_t FindNode(const VsdSession& session, uint32_t shape_id) {
  auto found = session.tree_index.find(shape_id);
  return found == session.tree_index.end() ? -1 : found->second;
}

// Appends a node to the tree, noting it in the index when it is the first
// of its shape id.
int32_t AppendNode(VsdSession& session, const PositionNode& node) {
  session.tree.push_back(node);
  const int32_t n = static_cast<int32_t>(session.tree.size() - 1);
  session.tree_index.emplace(node.shape_id, n);
  return n;
}

// Places a node; answers false when its parent is not in the tree yet.
bool Place(VsdSession& session, PositionNode node, bool first_may_open) {
  auto& tree = session.tree;
  node.next = node.prev = node.first_child = -1;
  int32_t parent = -1;
  // The first node opens the tree, at the top whatever its parent.
  if (node.parent_id != 0 && !(tree.empty() && first_may_open)) {
    parent = FindNode(session, node.parent_id);
    if (parent < 0) return false;
  }
  int32_t n = AppendNode(session, node);
  session.sibling_order.Insert(parent, n);
  return true;
}

// The value a field record gives, formatted once.
int32_t FieldValue(FieldFormatter& formatter, const FieldContext& context, FieldRecord* record) {
  if (record->value_set) return 0;
  if (record->value_ref.kind == FieldRef::kOwnText && !record->value_text.empty()) {
    record->value_set = true;
    return 0;
  }
  if (record->value_ref.kind == FieldRef::kNone) {
    record->value_set = true;
    record->value_text.clear();
    return 0;
  }
  FieldText value{std::string(), context.code_page};
  if (int32_t rc = formatter.FormatField(context, *record, &value)) return rc;
  const bool utf16 = value.code_page == kCodePageUtf16 && context.code_page != kCodePageUtf16;
  CutToCapacity(&value.text, kMaxValueTextBytes, utf16 ? kCodePageUtf16 : context.code_page);
  record->value_text = std::move(value.text);
  if (utf16) record->flags |= kFieldValueUtf16;
  record->value_set = true;
  return 0;
}

// The code page of a record's value text in a text of `code_page`.
uint32_t ValueCodePage(const FieldRecord& record, uint32_t code_page) {
  return record.flags & kFieldValueUtf16 ? kCodePageUtf16 : code_page;
}

// Lower-cases 'A'-'Z' ('&') or upper-cases 'a'-'z' ('\'') of a field value.
std::string FieldCase(const FieldRecord& record, bool utf16, uint32_t code_page) {
  std::string value = record.value_text;
  if (record.kind == 0 || record.kind == 1 || record.kind == 3) return value;
  bool lower = record.format_code == '&';
  if (!lower && record.format_code != '\'') return value;
  char from = lower ? 'A' : 'a', to = lower ? 'Z' : 'z';
  int shift = lower ? 32 : -32;
  if (utf16) {
    for (size_t i = 0; i + 1 < value.size(); i += 2)
      if (value[i + 1] == 0 && value[i] >= from && value[i] <= to) value[i] = static_cast<char>(value[i] + shift);
    return value;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    if (IsLeadByte(code_page, static_cast<uint8_t>(value[i]))) {
      ++i;
      continue;
    }
    if (value[i] >= from && value[i] <= to) value[i] = static_cast<char>(value[i] + shift);
  }
  return value;
}

// Walks `text` as spans of text between field marks: hands each span to
// `span` and, for the k-th mark, calls `mark(k)`; either answers non-zero
// to stop (which the walk answers).
template <typename Span, typename Mark>
int32_t WalkMarks(std::string_view text, bool utf16, uint32_t code_page, Span span, Mark mark) {
  size_t from = 0, k = 0;
  if (utf16) {
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      if (bytes::LoadLe16(text.data() + i) != 0xFFFC) continue;
      if (int32_t rc = span(text.substr(from, i - from))) return rc;
      if (int32_t rc = mark(k++)) return rc;
      from = i + 2;
    }
    return span(text.substr(from, (text.size() & ~size_t{1}) - std::min(from, text.size() & ~size_t{1})));
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == 0x1E) {
      if (int32_t rc = span(text.substr(from, i - from))) return rc;
      if (int32_t rc = mark(k++)) return rc;
      from = i + 1;
    } else if (IsLeadByte(code_page, b) && i + 1 < text.size()) {
      ++i;
    }
  }
  return span(text.substr(from));
}

// Copies `text`, replacing the k-th field mark with value(k).
template <typename ValueOf>
std::string ReplaceMarks(const std::string& text, bool utf16, uint32_t code_page, ValueOf value_of) {
  std::string out;
  WalkMarks(
      text, utf16, code_page,
      [&](std::string_view span) {
        out.append(span);
        return 0;
      },
      [&](size_t k) {
        out += value_of(k);
        return 0;
      });
  return out;
}

// Whether a field mark of `text` shows a value in UTF-16 while the text is
// of an 8-bit code page; record_of(k) is the record of the k-th mark, or
// null.
template <typename RecordOf>
bool ShowsUtf16Value(std::string_view text, bool utf16, uint32_t code_page, RecordOf record_of) {
  if (utf16) return false;
  constexpr int32_t kFound = 1;
  return WalkMarks(
             text, false, code_page, [](std::string_view) { return 0; },
             [&](size_t k) {
               const FieldRecord* record = record_of(k);
               return record != nullptr && (record->flags & kFieldValueUtf16) ? kFound : 0;
             }) == kFound;
}

// Walks a version-5 text as spans of text between field codes (0x1E and
// three code bytes): hands each span to `span` and each code to `code`;
// a code cut short by the text's end ends the text. Either answers non-zero
// to stop.
template <typename Span, typename Code>
int32_t WalkCodes(std::string_view text, uint32_t code_page, Span span, Code code) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == 0x1E) {
      if (int32_t rc = span(text.substr(from, i - from))) return rc;
      if (i + 3 >= text.size()) return 0;  // a cut field code
      const uint8_t bytes[3] = {static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i + 2]),
                                static_cast<uint8_t>(text[i + 3])};
      if (int32_t rc = code(bytes)) return rc;
      i += 3;
      from = i + 1;
    } else if (IsLeadByte(code_page, b) && i + 1 < text.size()) {
      ++i;
    }
  }
  return span(text.substr(from));
}

// The codes of a version-5 text whose values may fail, one for each key of
// the formatter's, in the order of their first place: checking these
// checks the text, and the first that fails is the first code of the text
// that would.
std::vector<std::array<uint8_t, 3>> CodesToCheck(FieldFormatter& formatter, std::string_view text,
                                                 uint32_t code_page) {
  std::vector<std::array<uint8_t, 3>> codes;
  std::unordered_map<uint32_t, bool> keys;
  WalkCodes(
      text, code_page, [](std::string_view) { return 0; },
      [&](const uint8_t code[3]) {
        const uint32_t key = formatter.CodeFailureKey(code);
        if (key != 0 && keys.emplace(key, true).second) codes.push_back({code[0], code[1], code[2]});
        return 0;
      });
  return codes;
}

int32_t CheckCodes(FieldFormatter& formatter, const FieldContext& context,
                   const std::vector<std::array<uint8_t, 3>>& codes) {
  for (const auto& code : codes) {
    FieldText value{std::string(), context.code_page};
    if (int32_t rc = formatter.FormatCode(context, code.data(), &value)) return rc;
  }
  return 0;
}

// The own text split into runs in the order of the run ids, each with its
// case rule.
std::string ApplyRuns(const ShapeItem& item, const std::string& text, bool utf16, uint32_t code_page) {
  if (item.run_ids.empty()) return text;
  // The first run of each id.
  std::unordered_map<uint32_t, const TextRun*> runs;
  for (const TextRun& r : item.runs) runs.emplace(r.run_id, &r);
  std::string out;
  uint64_t at = 0;
  for (size_t k = 0; k < item.run_ids.size() && at < text.size(); ++k) {
    auto found = runs.find(item.run_ids[k]);
    if (found == runs.end()) break;  // the rest of the text is left out
    const TextRun* run = found->second;
    bool last = k + 1 == item.run_ids.size();
    uint64_t length = last ? text.size() - at : std::min<uint64_t>(run->length, text.size() - at);
    if (length == 0) continue;
    std::string part = text.substr(at, length);
    ApplyCase(&part, CaseOfRun(run->style, run->case_byte), utf16, code_page);
    out += part;
    at += length;
  }
  return out;
}

}  // namespace

RunCase CaseOfRun(uint8_t style, uint8_t case_byte) {
  if ((style == 0 && case_byte == 1) || (case_byte == 0 && (style == 8 || style == 12))) return RunCase::kUpper;
  if (style == 0 && case_byte == 2) return RunCase::kWordStart;
  return RunCase::kAsIs;
}

void ApplyCase(std::string* text, RunCase rule, bool utf16, uint32_t code_page) {
  if (rule == RunCase::kAsIs) return;
  bool word_start = true;  // each run begins as the start of a word
  auto touch = [&](char* c, bool ascii) {
    bool letter = ascii && *c >= 'a' && *c <= 'z';
    if (letter && (rule == RunCase::kUpper || word_start)) *c = static_cast<char>(*c - 32);
    word_start = ascii && *c == ' ';
  };
  std::string& t = *text;
  if (utf16) {
    for (size_t i = 0; i + 1 < t.size(); i += 2) touch(&t[i], t[i + 1] == 0 && static_cast<uint8_t>(t[i]) < 0x80);
    return;
  }
  for (size_t i = 0; i < t.size(); ++i) {
    if (IsLeadByte(code_page, static_cast<uint8_t>(t[i]))) {
      word_start = false;
      ++i;
      continue;
    }
    touch(&t[i], true);
  }
}

namespace {

// Takes the entries added to `list` since the last look into `index`:
// masters and their shapes are only ever appended during a pass.
template <typename List>
void CatchUp(const List& list, FirstOfId* index) {
  for (; index->indexed < list.size(); ++index->indexed)
    index->at.emplace(list[index->indexed].id, static_cast<uint32_t>(index->indexed));
}

}  // namespace

const MasterShape* FindMasterShape(VsdSession& session, const ShapeItem& item) {
  if (!item.NamesMaster()) return nullptr;
  CatchUp(session.masters, &session.master_index);
  auto master_at = session.master_index.at.find(item.master_id);
  if (master_at == session.master_index.at.end()) return nullptr;
  const uint32_t m = master_at->second;
  if (session.master_shape_index.size() <= m) session.master_shape_index.resize(session.masters.size());
  FirstOfId& shapes = session.master_shape_index[m];
  CatchUp(session.masters[m].shapes, &shapes);
  auto shape_at = shapes.at.find(item.master_shape_id);
  return shape_at == shapes.at.end() ? nullptr : &session.masters[m].shapes[shape_at->second];
}

namespace {

// What the field values of a shape depend on, but its lists.
FieldContext ShapeContext(const VsdSession& session, const PageContext& page, const ShapeItem& item,
                          const MasterShape* master) {
  FieldContext context;
  context.session = &session;
  context.item = &item;
  context.master_shape = master;
  context.page_name = page.page_name;
  context.page_number = page.page_number;
  context.page_count = page.page_count;
  context.background_page_id = session.background_page_id;
  context.code_page = session.ItemCodePage();
  // A master shape was found, so a master of the item's id exists; every
  // master of that id would name the same entry.
  const uint32_t master_id = item.master_id;
  if (master != nullptr && IsOldLayout(session.version) && master_id < session.master_names.size() &&
      session.master_names[master_id] < session.names.size())
    context.master_name = session.names[session.master_names[master_id]];
  return context;
}

}  // namespace

int32_t BuildShapeText(VsdSession& session, FieldFormatter& formatter, const PageContext& page,
                       uint32_t index, const PositionNode& position, ShapeState* shape) {
  if (!Place(session, position, true)) session.waiting.push_back(position);
  ShapeItem& item = session.items[index];
  const bool utf16 = IsUtf16Layout(session.version);
  const uint32_t code_page = session.ItemCodePage();
  MasterShape* master = const_cast<MasterShape*>(FindMasterShape(session, item));
  FieldContext context = ShapeContext(session, page, item, master);

  if (IsOldLayout(session.version)) {
    const std::string* text = shape->text ? &*shape->text : nullptr;
    const OldFieldList* fields = &shape->old_fields;
    const FormatStrings* formats = &shape->format_strings;
    if (text == nullptr) {
      if (master == nullptr || !master->keeps_text) return 0;
      // A master text without field codes reads as stored, whatever the
      // shape: the shape shows the master's one copy.
      if (!master->has_field_codes) master->has_field_codes = master->text.find('\x1E') != std::string::npos;
      if (!*master->has_field_codes) {
        item.flags |= kItemMasterText;
        return 0;
      }
      text = &master->text;
      if (fields->empty()) fields = &master->old_fields;
      if (formats->empty()) formats = &master->format_strings;
    }
    context.old_fields = fields;
    context.format_strings = formats;
    // The values are made when the page is written; a value that would
    // fail fails here, at its shape, as the pass always did. The master
    // shape's text is looked through once, and with the master's own
    // lists checked once.
    if (master != nullptr && text == &master->text) {
      if (!master->codes_to_check) master->codes_to_check = CodesToCheck(formatter, master->text, code_page);
      const bool masters_lists = fields == &master->old_fields && formats == &master->format_strings;
      if (!masters_lists || !master->codes_checked) {
        if (int32_t rc = CheckCodes(formatter, context, *master->codes_to_check)) return rc;
        if (masters_lists) master->codes_checked = true;
      }
    } else if (int32_t rc = CheckCodes(formatter, context, CodesToCheck(formatter, *text, code_page))) {
      return rc;
    }
    auto marked = std::make_unique<MarkedText>();
    if (shape->text && text == &*shape->text) marked->text = std::move(*shape->text);
    if (fields == &shape->old_fields) marked->old_fields = std::move(shape->old_fields);
    if (formats == &shape->format_strings) marked->formats = std::move(shape->format_strings);
    item.marked = std::move(marked);
    return 0;
  }

  const bool own_fields = !shape->fields.empty();
  const bool master_fields = master != nullptr && !master->fields.empty();
  if (!shape->text && !own_fields && !master_fields) return 0;
  if ((!own_fields && !master_fields) || shape->own_empty_field_list) {
    if (shape->text && !shape->text->empty()) item.built_text = ApplyRuns(item, *shape->text, utf16, code_page);
    return 0;
  }
  if (!shape->has_field_list && master_fields) {
    FieldContext master_context = context;
    master_context.item = nullptr;
    master_context.fields = &master->fields;
    master_context.format_strings = &master->format_strings;
    if (!master->fields_formatted) {
      for (FieldRecord& record : master->fields)
        if (int32_t rc = FieldValue(formatter, master_context, &record)) return rc;
      master->fields_formatted = true;
    }
    // Mark k takes record k: the text holds each value at most once. A
    // value in UTF-16 in a text of 8-bit code page leaves the text to be
    // written piece by piece, in UTF-16.
    if (!master->field_text && !master->field_text_in_utf16) {
      master->field_text_in_utf16 = ShowsUtf16Value(master->text, utf16, code_page, [&](size_t k) {
        return k < master->fields.size() ? &master->fields[k] : nullptr;
      });
      if (!master->field_text_in_utf16) {
        master->field_text = ReplaceMarks(master->text, utf16, code_page, [&](size_t k) {
          return k < master->fields.size() ? master->fields[k].value_text : std::string();
        });
      }
    }
    if (master->field_text_in_utf16 || !master->field_text->empty()) item.flags |= kItemMasterFieldText;
    return 0;
  }
  context.fields = &shape->fields;
  context.format_strings = &shape->format_strings;
  for (FieldRecord& record : shape->fields)
    if (int32_t rc = FieldValue(formatter, context, &record)) return rc;
  const bool own_text = shape->text.has_value();
  if (!own_text && !(master != nullptr && master->keeps_text && !master->plain)) return 0;
  // Many marks may name one record: the values are put in as the page is
  // written.
  auto marked = std::make_unique<MarkedText>();
  if (own_text) marked->text = std::move(*shape->text);
  marked->fields = std::move(shape->fields);
  marked->field_ids = std::move(shape->field_ids);
  marked->field_base = shape->field_base;
  item.marked = std::move(marked);
  return 0;
}

namespace {

// What a walk of a master shape's text that many shapes show wrote
// is paid for by the output budget; the rest of the bytes it walked (codes
// and marks that give nothing, characters the cleaning or the conversion
// drops) is spent from the part budget, as a part read again would be, so
// that shapes writing nothing still end (3002).
int32_t SpendWalkedRest(VsdSession& session, const VsdSink& sink, uint64_t written_before, size_t walked) {
  const uint64_t written = sink.BytesWritten() - written_before;
  if (session.budget != nullptr && written < walked && !SpendPartBytes(session.budget, walked - written))
    return InvalidFile;
  return 0;
}

// Hands the text of an item with field marks (or codes) to the sink, its
// values put in piece by piece; *any: some piece held a byte. The item is
// of the text's code page, or of UTF-16 when a value it shows is in UTF-16
// (one its code page cannot hold); the text's pieces are then taken to it.
int32_t WriteMarked(VsdSession& session, FieldFormatter& formatter, const PageContext& page,
                    const ShapeItem& item, VsdSink& sink, bool* any) {
  const MarkedText& marked = *item.marked;
  const MasterShape* master = FindMasterShape(session, item);
  const uint32_t code_page = session.ItemCodePage();
  const bool utf16 = IsUtf16Layout(session.version);
  *any = false;
  if (master == nullptr && (!marked.text || (IsOldLayout(session.version) && (!marked.old_fields || !marked.formats))))
    return 0;
  const std::string& text = marked.text ? *marked.text : master->text;
  const uint64_t written_before = sink.BytesWritten();
  constexpr int32_t kTaken = 1;  // the output took no more
  auto span = [code_page](const PieceTaker& take) {
    return [&take, code_page](std::string_view bytes) { return bytes.empty() || take({bytes, code_page}) ? 0 : kTaken; };
  };
  int32_t rc = 0;
  if (IsOldLayout(session.version)) {
    FieldContext context = ShapeContext(session, page, item, master);
    context.old_fields = marked.old_fields ? &*marked.old_fields : &master->old_fields;
    context.format_strings = marked.formats ? &*marked.formats : &master->format_strings;
    FieldText value;
    auto format = [&](const uint8_t code[3]) {
      value = FieldText{std::string(), code_page};
      return formatter.FormatCode(context, code, &value);
    };
    // The item's code page is known before its first piece: each code of
    // the text is formatted once to look (up to one that fails, where the
    // write will stop).
    uint32_t form = code_page;
    std::unordered_set<uint32_t> looked_at;
    WalkCodes(
        text, code_page, [](std::string_view) { return 0; },
        [&](const uint8_t code[3]) {
          if (!looked_at.insert(uint32_t{code[0]} << 16 | uint32_t{code[1]} << 8 | code[2]).second) return 0;
          if (format(code) != 0) return kTaken;
          if (value.code_page == code_page) return 0;
          form = kCodePageUtf16;
          return kTaken;
        });
    rc = sink.ShapeTextPieces(form, [&](const PieceTaker& take) {
      int32_t rc = WalkCodes(text, code_page, span(take), [&](const uint8_t code[3]) {
        if (int32_t failed = format(code)) return failed;
        return value.text.empty() || take({value.text, value.code_page}) ? 0 : kTaken;
      });
      return rc == kTaken ? 0 : rc;
    }, any);
  } else {
    auto record_of = [&](size_t k) -> const FieldRecord* {
      if (k >= marked.field_ids.size()) return nullptr;
      const uint64_t record = uint64_t{marked.field_ids[k]} - marked.field_base;
      return record < marked.fields.size() ? &marked.fields[record] : nullptr;
    };
    const uint32_t form = ShowsUtf16Value(text, utf16, code_page, record_of) ? kCodePageUtf16 : code_page;
    rc = sink.ShapeTextPieces(form, [&](const PieceTaker& take) {
      int32_t rc = WalkMarks(text, utf16, code_page, span(take), [&](size_t k) {
        const FieldRecord* record = record_of(k);
        if (record == nullptr) return 0;
        const uint32_t value_page = ValueCodePage(*record, code_page);
        const std::string value = FieldCase(*record, value_page == kCodePageUtf16, value_page);
        return value.empty() || take({value, value_page}) ? 0 : kTaken;
      });
      return rc == kTaken ? 0 : rc;
    }, any);
  }
  if (rc != 0 || marked.text) return rc;
  // The master's text is walked again for every shape that shows it.
  return SpendWalkedRest(session, sink, written_before, text.size());
}

// Hands a master shape's text whose field values are not all of its code
// page (see MasterShape::field_text_in_utf16) to the sink as an item of
// UTF-16, mark k taking record k as the held field text does; *any: some
// piece held a byte.
int32_t WriteMasterFieldText(VsdSession& session, const MasterShape& master, VsdSink& sink, bool* any) {
  const uint32_t code_page = session.ItemCodePage();
  const uint64_t written_before = sink.BytesWritten();
  constexpr int32_t kTaken = 1;
  int32_t rc = sink.ShapeTextPieces(kCodePageUtf16, [&](const PieceTaker& take) {
    int32_t rc = WalkMarks(
        master.text, false, code_page,
        [&](std::string_view span) { return span.empty() || take({span, code_page}) ? 0 : kTaken; },
        [&](size_t k) {
          if (k >= master.fields.size()) return 0;
          const FieldRecord& record = master.fields[k];
          return record.value_text.empty() || take({record.value_text, ValueCodePage(record, code_page)}) ? 0
                                                                                                       : kTaken;
        });
    return rc == kTaken ? 0 : rc;
  }, any);
  if (rc != 0) return rc;
  return SpendWalkedRest(session, sink, written_before, master.text.size());
}

}  // namespace

int32_t WritePage(VsdSession& session, VsdSink& sink, FieldFormatter& formatter, const PageContext& page) {
  const uint32_t code_page = session.ItemCodePage();
  if (int32_t rc = sink.PageReached(page.page_number)) return rc;
  if (session.pages_written++ > 0)
    if (int32_t rc = sink.LineBreak()) return rc;
  TextRef name{page.page_name, code_page};
  if (int32_t rc = sink.PageName(name)) return rc;
  if (int32_t rc = sink.LineBreak()) return rc;
  if (int32_t rc = sink.HeaderFooter(session, name)) return rc;

  // Waiting shapes join once each, in the order they began waiting.
  std::vector<PositionNode> waiting = std::move(session.waiting);
  session.waiting.clear();
  for (const PositionNode& node : waiting) Place(session, node, false);
  session.sibling_order.Resolve(session.tree, &session.tree_first);

  // Tree order: a shape, its children, then its next sibling.
  std::vector<int32_t> stack;
  if (session.tree_first >= 0) stack.push_back(session.tree_first);
  while (!stack.empty()) {
    int32_t n = stack.back();
    stack.pop_back();
    const PositionNode node = session.tree[n];
    if (node.next >= 0) stack.push_back(node.next);
    if (node.first_child >= 0) stack.push_back(node.first_child);
    ShapeItem& item = session.items[node.item];
    if (!(item.flags & kItemEmptyText)) {
      if (item.flags & kItemHasObject) {
        bool taken = false;
        int32_t rc = sink.EmbeddedObject(item.object_path, &taken);
        if (taken) {
          item.object_path.clear();
          item.flags &= ~kItemHasObject;
        }
        if (rc) return rc;
      } else {
        // A text with marks that gives nothing is no text: the master's
        // plain text may stand in, as for a shape without text.
        bool marked_any = false;
        if (item.marked) {
          if (int32_t rc = WriteMarked(session, formatter, page, item, sink, &marked_any)) return rc;
          if (marked_any)
            if (int32_t rc = sink.LineBreak()) return rc;
        }
        if (marked_any) {
        } else if (item.built_text) {
          if (int32_t rc = sink.ShapeText({*item.built_text, code_page})) return rc;
          if (int32_t rc = sink.LineBreak()) return rc;
        } else if (item.flags & (kItemMasterFieldText | kItemMasterText)) {
          MasterShape* master = const_cast<MasterShape*>(FindMasterShape(session, item));
          const bool stored = (item.flags & kItemMasterText) != 0;
          const std::string* shown = master == nullptr ? nullptr
                                     : stored          ? &master->text
                                     : master->field_text ? &*master->field_text
                                                          : nullptr;
          if (master != nullptr && !stored && master->field_text_in_utf16) {
            bool written_any = false;
            if (int32_t rc = WriteMasterFieldText(session, *master, sink, &written_any)) return rc;
            if (written_any)
              if (int32_t rc = sink.LineBreak()) return rc;
          } else if (shown != nullptr) {
            HeldItem* held = stored ? &master->held_text : &master->held_field_text;
            if (int32_t rc = sink.HeldShapeText({*shown, code_page}, held)) return rc;
            if (int32_t rc = sink.LineBreak()) return rc;
          }
        } else if (item.type != 70) {
          MasterShape* master = const_cast<MasterShape*>(FindMasterShape(session, item));
          if (master != nullptr && master->plain && master->keeps_text) {
            if (int32_t rc = sink.HeldMasterText({master->text, code_page}, &master->held_text)) return rc;
            if (int32_t rc = sink.LineBreak()) return rc;
          }
        }
      }
    }
    if (!item.data_text.empty()) {
      if (int32_t rc = sink.DataText({item.data_text, code_page})) return rc;
      if (int32_t rc = sink.LineBreak()) return rc;
    }
  }

  if (IsUtf16Layout(session.version)) {
    for (const Annotation& note : session.annotations) {
      if (int32_t rc = sink.Annotation(note.date, note.text)) return rc;
      if (int32_t rc = sink.LineBreak()) return rc;
    }
  }
  return 0;
}

void VsdSession::ReleasePage() {
  for (ShapeItem& item : items)
    if (!item.object_path.empty()) KVB_ASC_remove(item.object_path.c_str());
  items.clear();
  tree.clear();
  tree_index.clear();
  sibling_order.Clear();
  tree_first = -1;
  waiting.clear();
  annotations.clear();
}

void VsdSession::ResetForTextPass() {
  ReleasePage();
  masters.clear();
  master_index = FirstOfId{};
  master_shape_index.clear();
  page_count = 0;
  page_counter = 0;
  pages_written = 0;
  walked_parts.clear();
  stats = WalkStats{};
}

}  // namespace glyphane
