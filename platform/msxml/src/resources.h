// How a load reads its document and every DTD and external entity it names:
// through the opener the host installs (MsxmlSetResourceOpener), never
// through libxml2's own loader and the file system. A load in progress on
// a thread is known by its LoadState, which also keeps the load's first
// error.
#pragma once

#include <istream>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "msxml/msxml.h"

namespace msxml {

// A resource as libxml2 reads it. A declaration naming Shift_JIS is handed
// on as CP932, the code page MSXML reads for that name (libxml2's own
// Shift_JIS lacks the vendor rows and reads 0x5C as the yen sign).
struct Source {
  std::unique_ptr<std::istream> in;
  std::string head;
  size_t headAt = 0;
  bool failed = false;

  explicit Source(std::istream* stream);
  void renameShiftJis();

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
};
extern thread_local LoadState* t_load;

// The resource `uri` from the host's opener; null when there is none or it
// has none (*refused: its loading rules keep the resource out).
std::istream* Open(const std::string& uri, MsxmlResourceKind kind, bool* refused);

// Puts the entity loader in place, once for the process.
void InstallLoader();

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
