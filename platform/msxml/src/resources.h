// How a load reads its document and every DTD and external entity it names:
// through the opener the host installs (MsxmlSetResourceOpener), never
// through libxml2's own loader and the file system. A load in progress on
// a thread is known by its LoadState, which also keeps the load's first
// error.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "msxml/msxml.h"

namespace msxml {

// The stand-in's own bounds, checked before libxml2 reads what passes
// them: libxml2 links a tag's attributes and files a document's names at a
// cost that grows with the square of their number. At the bounds a load
// takes well under a second.
inline constexpr int kMaxTagAttributes = 24576;
inline constexpr size_t kMaxDistinctNames = 100000;
// What a load may build beyond what it reads, in units: each element and
// attribute node made counts kNodeUnits (some hundred bytes of libxml2's
// tree each, however short it was written), each attribute default
// supplied its name and value and 4 more on top. A load stops once they
// pass both kMaxDeliveredUnits and kMaxExpansionRatio times the bytes read:
// markup written out never does (no element or attribute takes fewer than
// three bytes), while an entity's tags copied per reference, or many
// defaults given to many tags, do.
inline constexpr int64_t kMaxDeliveredUnits = 8'000'000;
inline constexpr int64_t kMaxExpansionRatio = 100;
inline constexpr int64_t kNodeUnits = 64;
// Attributes with a default that the declarations of one element may
// give: libxml2 looks each one up among the tag's attributes and the
// defaults before it, on every tag of that element.
inline constexpr int kMaxElementDefaults = 1024;

// Follows the markup of the bytes a Source hands on, far enough to count
// the attributes of each start tag: comments, CDATA sections, processing
// instructions, declarations and quoted values are passed over. A text in
// UTF-16 (a byte order mark, or "<" as its first unit) is read by units.
class TagScan {
 public:
  // Takes the next bytes; false once a start tag has more than
  // kMaxTagAttributes attributes, with the place of the one past it.
  bool feed(const char* data, size_t size);
  long line() const { return m_line; }
  long column() const { return m_column; }

 private:
  enum class State { kText, kOpen, kTag, kTagQuote, kBang, kComment, kCData, kDecl, kDeclQuote, kPi, kSubset };
  bool unit(char16_t c);
  bool step(char16_t c);

  State m_state = State::kText;
  bool m_inSubset = false;
  char16_t m_quote = 0;
  int m_attributes = 0;
  int m_run = 0;  // matched characters of a comment's, CDATA's or PI's end or opening
  long m_line = 1;
  long m_column = 0;
  // Bytes per unit: 0 until the first two bytes are seen.
  int m_width = 0;
  bool m_bigEndian = false;
  std::string m_first;
};

// A resource as libxml2 reads it. A declaration naming Shift_JIS is handed
// on as CP932, the code page MSXML reads for that name (libxml2's own
// Shift_JIS lacks the vendor rows and reads 0x5C as the yen sign).
struct Source {
  std::unique_ptr<std::istream> in;
  std::string head;
  size_t headAt = 0;
  bool failed = false;
  TagScan scan;

  explicit Source(std::istream* stream);
  ~Source();
  void renameShiftJis();
  // Reads from the host's stream (see HostCode); the bytes read.
  size_t readIn(char* buffer, size_t length);

  // libxml2's read and close callbacks; the context is the Source, which
  // Close deletes.
  static int Read(void* context, char* buffer, int length);
  static int Close(void* context);
};

// The load in progress on this thread, so the process-wide entity loader
// can tell its parses from anyone else's.
struct LoadState {
  xmlParserCtxtPtr ctxt = nullptr;
  bool resolveExternals = true;
  bool resourceFailed = false;
  std::u16string reason;
  LONG line = 0;
  LONG column = 0;
  bool hasError = false;
  // A bound of the stand-in's own was passed; the names filed so far.
  bool bounded = false;
  std::unordered_set<const xmlChar*> names;
  // Bytes read from every resource of the load, units it delivered, and
  // the defaults declared per element name.
  int64_t bytesRead = 0;
  int64_t delivered = 0;
  std::unordered_map<std::string, int> defaults;
};
extern thread_local LoadState* t_load;

// Sets the load of this thread aside while the host's own code runs (its
// opener, the streams it hands out, their destruction): a parse that code
// makes of its own through libxml2 is not the load's, and must neither
// follow the load's rules for external resources nor spend its bounds.
class HostCode {
 public:
  HostCode() : m_load(t_load) { t_load = nullptr; }
  ~HostCode() { t_load = m_load; }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

 private:
  LoadState* m_load;
};

// The resource `uri` from the host's opener; null when there is none or it
// has none (*refused: its loading rules keep the resource out).
std::istream* Open(const std::string& uri, MsxmlResourceKind kind, bool* refused);

// Puts the entity loader in place, once for the process.
void InstallLoader();

// libxml2's start-element handler behind the bounds: stops the parse of
// a tag with more than kMaxTagAttributes attributes or of a document past
// kMaxDistinctNames element and attribute names, as a document's entities
// may build them where no Source sees them.
void BoundedStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                         const xmlChar** attributes);

// libxml2's attribute-list handler behind kMaxElementDefaults: stops the
// parse at the declaration that passes it.
void BoundedAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                          const xmlChar* defaultValue, xmlEnumerationPtr tree);

// Counts the element and attribute nodes libxml2 makes on this thread
// while it lives (its entity references copy their nodes without a
// start-element call) against the load's delivered units, and stops the
// load past them; puts back the thread's node handler after.
class CountedNodes {
 public:
  CountedNodes();
  ~CountedNodes();
  CountedNodes(const CountedNodes&) = delete;
  CountedNodes& operator=(const CountedNodes&) = delete;

 private:
  xmlRegisterNodeFunc m_previous;
};

// The structured error handler of a load: keeps its first error, the text
// without the line end.
void Collect(void*, xmlErrorPtr error);

// libxml2 reports some problems (input it cannot decode, for one) through
// its generic handler, which writes to stderr; a load keeps them quiet and
// puts back whatever handler the thread had.
class QuietGenericErrors {
 public:
  QuietGenericErrors();
  ~QuietGenericErrors();
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc m_function;
  void* m_context;
};

}  // namespace msxml
