// Glyphane's exported entry points: each fills in the call of its kind and
// runs it (extraction.h) with the extraction interface's port bound for
// embedded objects and output names; the port finds the interface at run
// time by ordinal, as the interface finds this plug-in. GetProperty hands its arguments to Dalvex's
// SummaryInfo unchanged.
#include "glyphane/glyphane.h"

#include "dalvex/interface_port.h"
#include "extraction.h"

namespace {

// Builds the table of interface calls once, on first use (a function-local static, so concurrent
// first calls still build it only once), and hands that same object to every entry point: the two
// embedded-object calls go into `port`, and the output-name call sits beside it.
const glyphane::InterfaceCalls& Interface() {
  static const glyphane::InterfaceCalls calls = [] {
    glyphane::InterfaceCalls c;
    c.port.get_insert_file_text = &travix::CallGetInsertFileText;
    c.port.get_insert_file_text_stream = &travix::CallGetInsertFileTextStream;
    c.get_output_name = &travix::CallGetOutputName;
    return c;
  }();
  return calls;
}

// Packs the arguments into a PathCall. Exactly one output is set: `output_path` with `stream`
// null, or `stream` with `stream_mode` true. `page_mode` marks the calls that pass a page pointer;
// the pointer is forwarded, not read here.
int32_t RunPath(const char* input, const char* output_path, std::ostream* stream, bool stream_mode,
                ExtractOptionsV4* options, const int32_t* page, bool page_mode, ExtractErrorCallback callback) {
  glyphane::PathCall call;
  call.input = input;
  call.output_path = output_path;
  call.stream = stream;
  call.stream_mode = stream_mode;
  call.options = options;
  call.page = page;
  call.page_mode = page_mode;
  call.callback = callback;
  return glyphane::RunPathCall(call, Interface());
}

// The same packing for a document held in an OLE storage. The text goes either to the file handle
// or to the stream, and `target` is passed through untouched.
int32_t RunNested(KVB_OleStorage* storage, KVB_FileHandle file, std::ostream* stream, bool stream_mode,
                  ExtractOptionsV4* options, ExtractOutputTarget* target, ExtractErrorCallback callback) {
  glyphane::NestedCall call;
  call.storage = storage;
  call.file = file;
  call.stream = stream;
  call.stream_mode = stream_mode;
  call.options = options;
  call.target = target;
  call.callback = callback;
  return glyphane::RunNestedCall(call, Interface());
}

}  // namespace

extern "C" {

// Whole-document text to the file named by `output`. The int argument is ignored here, as in every
// text entry point below.
int32_t GetTextWithErrCallback(const char* input, const char* output, ExtractOptionsV4* options, int /*value*/,
                               ExtractErrorCallback callback) {
  return RunPath(input, output, nullptr, false, options, nullptr, false, callback);
}

// Whole-document text to the caller's stream, so no output path is given.
int32_t GetTextStreamWithErrCallback(const char* input, std::ostream* output, ExtractOptionsV4* options,
                                     int /*value*/, ExtractErrorCallback callback) {
  return RunPath(input, nullptr, output, true, options, nullptr, false, callback);
}

// Text of the page `page` points to, written to a file; the pointer is handed on without being
// checked for null.
int32_t GetPageTextWithErrCallback(const char* input, const char* output, ExtractOptionsV4* options, int32_t* page,
                                   int /*value*/, ExtractErrorCallback callback) {
  return RunPath(input, output, nullptr, false, options, page, true, callback);
}

int32_t GetPageTextStreamWithErrCallback(const char* input, std::ostream* output, ExtractOptionsV4* options,
                                         int32_t* page, int /*value*/, ExtractErrorCallback callback) {
  return RunPath(input, nullptr, output, true, options, page, true, callback);
}

// Text of a storage-held document, written through the file handle `output`.
int32_t GetText2WithErrCallback(KVB_OleStorage* storage, KVB_FileHandle output, ExtractOptionsV4* options,
                                int /*value*/, ExtractOutputTarget* target, ExtractErrorCallback callback) {
  return RunNested(storage, output, nullptr, false, options, target, callback);
}

int32_t GetText2StreamWithErrCallback(KVB_OleStorage* storage, std::ostream* output, ExtractOptionsV4* options,
                                      int /*value*/, ExtractOutputTarget* target, ExtractErrorCallback callback) {
  return RunNested(storage, nullptr, output, true, options, target, callback);
}

int32_t GetProperty(const char* input, const ExtractOptionsV4* options, KVB_SummaryRecord* record,
                    const KVB_PropertyOptions* property_options) {
  return SummaryInfo(input, options, record, property_options);
}

}  // extern "C"
