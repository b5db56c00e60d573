// Reading resources (see resources.h): the host's opener, the Source that
// feeds libxml2 from the opener's stream, the entity loader that sends
// every DTD and external entity of a load to the opener, and the handlers
// that keep a load's first error and silence libxml2's generic reports.
#include "resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <libxml/parserInternals.h>

#include "texts.h"

namespace msxml {

namespace {

std::atomic<MsxmlResourceOpener> g_opener{nullptr};

xmlExternalEntityLoader g_previousLoader = nullptr;

xmlParserInputPtr LoadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  // Every load on this thread while a document loads is that document's:
  // an external entity is parsed in a context of its own, which must not
  // reach libxml2's own loader and the file system through it.
  LoadState* load = t_load;
  if (load == nullptr) return g_previousLoader ? g_previousLoader(url, id, ctxt) : nullptr;
  if (!load->resolveExternals || url == nullptr) return nullptr;
  bool refused = false;
  std::istream* stream = Open(url, MSXML_RESOURCE_EXTERNAL, &refused);
  if (stream == nullptr) {
    if (!refused && !load->resourceFailed) {
      load->resourceFailed = true;
      if (!load->hasError) {
        load->reason = u"Failed to load external entity \"" + FromUtf8(BAD_CAST url) + u"\"";
        load->line = ctxt->input ? ctxt->input->line : 0;
        load->column = ctxt->input ? ctxt->input->col : 0;
        load->hasError = true;
      }
    }
    return nullptr;
  }
  auto* source = new Source(stream);
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateIO(Source::Read, Source::Close, source, XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) {
    delete source;
    return nullptr;
  }
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<const char*>(xmlStrdup(BAD_CAST url));
  return input;
}

void Silent(void*, const char*, ...) {}

}  // namespace

Source::Source(std::istream* stream) : in(stream) {
  char buffer[256];
  in->read(buffer, sizeof buffer);
  head.assign(buffer, static_cast<size_t>(in->gcount()));
  failed = in->bad();
  renameShiftJis();
}

void Source::renameShiftJis() {
  if (head.compare(0, 5, "<?xml") != 0) return;
  size_t end = head.find("?>");
  size_t at = head.find("encoding", 5);
  if (end == std::string::npos || at == std::string::npos || at > end) return;
  size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string::npos || quote > end) return;
  size_t close = head.find(head[quote], quote + 1);
  if (close == std::string::npos || close > end) return;
  std::string name = head.substr(quote + 1, close - quote - 1);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c == '-' ? '_' : c);
  if (name == "SHIFT_JIS") head.replace(quote + 1, close - quote - 1, "CP932");
}

int Source::Read(void* context, char* buffer, int length) {
  auto* source = static_cast<Source*>(context);
  if (source->failed) return -1;
  int given = 0;
  if (source->headAt < source->head.size()) {
    given = static_cast<int>(std::min<size_t>(length, source->head.size() - source->headAt));
    std::memcpy(buffer, source->head.data() + source->headAt, given);
    source->headAt += given;
    return given;
  }
  source->in->read(buffer, length);
  if (source->in->bad()) {
    source->failed = true;
    return -1;
  }
  return static_cast<int>(source->in->gcount());
}

int Source::Close(void* context) {
  delete static_cast<Source*>(context);
  return 0;
}

thread_local LoadState* t_load = nullptr;

std::istream* Open(const std::string& uri, MsxmlResourceKind kind, bool* refused) {
  *refused = false;
  MsxmlResourceOpener opener = g_opener.load();
  if (opener == nullptr) return nullptr;
  std::u16string text = FromUtf8(BAD_CAST uri.c_str());
  return opener(text.data(), static_cast<int32_t>(text.size()), kind, refused);
}

void InstallLoader() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    g_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LoadEntity);
  });
}

void Collect(void*, xmlErrorPtr error) {
  LoadState* load = t_load;
  if (load == nullptr || error == nullptr || load->hasError) return;
  if (error->level < XML_ERR_ERROR) return;
  std::u16string reason = FromUtf8(BAD_CAST error->message);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
  load->reason = reason;
  load->line = error->line;
  load->column = error->int2;
  load->hasError = true;
}

QuietGenericErrors::QuietGenericErrors() : m_function(xmlGenericError), m_context(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(nullptr, Silent);
}

QuietGenericErrors::~QuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_function); }

}  // namespace msxml

extern "C" void MsxmlSetResourceOpener(MsxmlResourceOpener opener) { msxml::g_opener.store(opener); }
