// The extractors' port to the extraction interface: the operations Glyphane
// and Vombril call back into for the output name of a nested extraction,
// an embedded compound-file object (410, 422) and an unpacked archived file
// (409, 423). No extractor links the interface: on first use each operation
// is bound to libtravix.so beside the calling extractor (the interface is
// already loaded when it routed the call there, and loading it again finds
// that copy) and resolved by its ordinal in the interface's table, or by
// its name when the table does not list it. Tests bind a double instead.
// The desktop program binds its own operations through the same loader and
// ordinal look-up.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dalvex/compound_file.h"
#include "dalvex/extract_records.h"
#include "dalvex/portability.h"

// The interface's exports by ordinal, in its table travix_OrdinalTable.
inline constexpr uint32_t kDetectFormatOrdinal = 401;
inline constexpr uint32_t kGetTextV4Ordinal = 402;
inline constexpr uint32_t kGetPropertyV4Ordinal = 404;
inline constexpr uint32_t kGetOutputNameOrdinal = 108;
inline constexpr uint32_t kGetMemberTextOrdinal = 409;
inline constexpr uint32_t kGetInsertFileTextOrdinal = 410;
inline constexpr uint32_t kGetInsertFileTextStreamOrdinal = 422;
inline constexpr uint32_t kGetMemberTextStreamOrdinal = 423;

namespace travix {

// The interface library beside the module that holds `anchor` (found
// again when it is already loaded); null when it is missing.
void* LoadInterfaceBeside(const void* anchor);

// The export `ordinal` of the loaded interface `library`, through its
// ordinal table; null when the library has no table or the table does not
// list the ordinal.
void* InterfaceExportByOrdinal(void* library, uint32_t ordinal);

typedef int32_t (*GetOutputNameFn)(ExtractOutputTarget* target, char* name);
typedef int32_t (*GetInsertFileTextFn)(KVB_OleStorage* storage, KVB_FileHandle output, ExtractOptionsV4* options,
                                       ExtractOutputTarget* target, ExtractErrorCallback callback);
typedef int32_t (*GetInsertFileTextStreamFn)(KVB_OleStorage* storage, std::ostream* output,
                                             ExtractOptionsV4* options, ExtractOutputTarget* target,
                                             ExtractErrorCallback callback);
typedef int32_t (*GetMemberTextFn)(const char* path, KVB_FileHandle output, ExtractOptionsV4* options,
                                   ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback);
typedef int32_t (*GetMemberTextStreamFn)(const char* path, std::ostream* output, ExtractOptionsV4* options,
                                         ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback);

struct InterfacePort {
  GetOutputNameFn get_output_name = nullptr;
  GetInsertFileTextFn get_insert_file_text = nullptr;
  GetInsertFileTextStreamFn get_insert_file_text_stream = nullptr;
  GetMemberTextFn get_member_text = nullptr;
  GetMemberTextStreamFn get_member_text_stream = nullptr;
};

// Binds `port` in place of the interface; null restores the interface. An
// operation the double leaves null answers 1002.
void SetInterfacePortForTesting(const InterfacePort* port);

// The bound operations, with the interface's arguments and results. A
// missing interface library answers 1001, a missing export 1002; nothing is
// kept until it resolves, so an interface that appears later is found then.
int32_t CallGetOutputName(ExtractOutputTarget* target, char* name);
int32_t CallGetInsertFileText(KVB_OleStorage* storage, KVB_FileHandle output, ExtractOptionsV4* options,
                              ExtractOutputTarget* target, ExtractErrorCallback callback);
int32_t CallGetInsertFileTextStream(KVB_OleStorage* storage, std::ostream* output, ExtractOptionsV4* options,
                                    ExtractOutputTarget* target, ExtractErrorCallback callback);
int32_t CallGetMemberText(const char* path, KVB_FileHandle output, ExtractOptionsV4* options,
                          ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback);
int32_t CallGetMemberTextStream(const char* path, std::ostream* output, ExtractOptionsV4* options,
                                ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback);

}  // namespace travix
