// The extractors' port to the extraction interface (see interface_port.h).
//
// The interface library is loaded on the first call from the folder of the
// extractor this code is linked into, and each operation is looked up by
// its ordinal in the interface's table, or by its name when the table does
// not list it. A failed load or look-up is not kept, so a later call tries
// again. The loader and the ordinal look-up serve the desktop program too.
#include "dalvex/interface_port.h"

#include <mutex>
#include <span>

#include <dlfcn.h>

#include "win32/module.h"
#include "win32/ordinals.h"

namespace travix {

namespace {

constexpr char kInterfaceLibrary[] = "libtravix.so";

std::mutex guard;
const InterfacePort* test_port = nullptr;
InterfacePort bound;
void* library = nullptr;

typedef const win32::OrdinalEntry* (*OrdinalTableFn)(size_t* count);

// The export `ordinal` (else `name`) of the interface; null with *error
// set when the library or the export is missing. Called under `guard`.
void* Resolve(uint32_t ordinal, const char* name, int32_t* error) {
  if (library == nullptr) library = LoadInterfaceBeside(reinterpret_cast<const void*>(&Resolve));
  if (library == nullptr) {
    *error = DllLoadFailed;
    return nullptr;
  }
  void* symbol = InterfaceExportByOrdinal(library, ordinal);
  if (symbol == nullptr) symbol = dlsym(library, name);
  if (symbol == nullptr) *error = DllFuncCantFound;
  return symbol;
}

// The operation in `slot`: the double's when one is bound, else the
// interface's, resolved on first use. Null with *error set when missing.
template <typename Fn>
Fn Bind(Fn InterfacePort::*slot, uint32_t ordinal, const char* name, int32_t* error) {
  std::lock_guard<std::mutex> lock(guard);
  if (test_port != nullptr) {
    if (test_port->*slot == nullptr) *error = DllFuncCantFound;
    return test_port->*slot;
  }
  if (bound.*slot == nullptr) bound.*slot = reinterpret_cast<Fn>(Resolve(ordinal, name, error));
  return bound.*slot;
}

}  // namespace

void* LoadInterfaceBeside(const void* anchor) { return win32::LoadLibraryBeside(anchor, kInterfaceLibrary); }

void* InterfaceExportByOrdinal(void* library, uint32_t ordinal) {
  auto table_fn = reinterpret_cast<OrdinalTableFn>(dlsym(library, "travix_OrdinalTable"));
  if (table_fn == nullptr) return nullptr;
  size_t count = 0;
  const win32::OrdinalEntry* table = table_fn(&count);
  if (table == nullptr) return nullptr;
  return win32::ProcByOrdinal(library, std::span(table, count), ordinal);
}

void SetInterfacePortForTesting(const InterfacePort* port) {
  std::lock_guard<std::mutex> lock(guard);
  test_port = port;
}

int32_t CallGetOutputName(ExtractOutputTarget* target, char* name) {
  int32_t error = 0;
  GetOutputNameFn fn = Bind(&InterfacePort::get_output_name, kGetOutputNameOrdinal, "GetOutputName", &error);
  return fn != nullptr ? fn(target, name) : error;
}

int32_t CallGetInsertFileText(KVB_OleStorage* storage, KVB_FileHandle output, ExtractOptionsV4* options,
                              ExtractOutputTarget* target, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetInsertFileTextFn fn =
      Bind(&InterfacePort::get_insert_file_text, kGetInsertFileTextOrdinal, "GetInsertFileText", &error);
  return fn != nullptr ? fn(storage, output, options, target, callback) : error;
}

int32_t CallGetInsertFileTextStream(KVB_OleStorage* storage, std::ostream* output, ExtractOptionsV4* options,
                                    ExtractOutputTarget* target, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetInsertFileTextStreamFn fn = Bind(&InterfacePort::get_insert_file_text_stream, kGetInsertFileTextStreamOrdinal,
                                      "GetInsertFileTextStream", &error);
  return fn != nullptr ? fn(storage, output, options, target, callback) : error;
}

int32_t CallGetMemberText(const char* path, KVB_FileHandle output, ExtractOptionsV4* options,
                          ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetMemberTextFn fn = Bind(&InterfacePort::get_member_text, kGetMemberTextOrdinal, "GetMemberText", &error);
  return fn != nullptr ? fn(path, output, options, target, kind, callback) : error;
}

int32_t CallGetMemberTextStream(const char* path, std::ostream* output, ExtractOptionsV4* options,
                                ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetMemberTextStreamFn fn =
      Bind(&InterfacePort::get_member_text_stream, kGetMemberTextStreamOrdinal, "GetMemberTextStream", &error);
  return fn != nullptr ? fn(path, output, options, target, kind, callback) : error;
}

}  // namespace travix
