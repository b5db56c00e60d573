// The extractors' port to the extraction interface (see interface_port.h).
//
// The interface library is loaded on the first call from the folder of the
// extractor this code is linked into, and each operation is looked up by
// its ordinal in the interface's table, or by its name when the table does
// not list it. A failed load or look-up is not kept, so a later call tries
// again. Each nested extraction is handed the budget of the call that asks
// for it (dalvex/call_budget.h).
#include "dalvex/interface_port.h"

#include <mutex>

#include <dlfcn.h>

#include "dalvex/call_budget.h"

namespace travix {

namespace {

std::mutex guard;
const InterfacePort* test_port = nullptr;
InterfacePort bound;
void* library = nullptr;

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

// A nested extraction through `fn` (null: `error`), handed the budget of
// the call that asks for it.
template <typename Fn, typename... Args>
int32_t Nested(Fn fn, int32_t error, Args... args) {
  if (fn == nullptr) return error;
  dalvex::CallBudgetHandOver hand_over;
  return fn(args...);
}

}  // namespace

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
  return Nested(fn, error, storage, output, options, target, callback);
}

int32_t CallGetInsertFileTextStream(KVB_OleStorage* storage, std::ostream* output, ExtractOptionsV4* options,
                                    ExtractOutputTarget* target, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetInsertFileTextStreamFn fn = Bind(&InterfacePort::get_insert_file_text_stream, kGetInsertFileTextStreamOrdinal,
                                      "GetInsertFileTextStream", &error);
  return Nested(fn, error, storage, output, options, target, callback);
}

int32_t CallGetMemberText(const char* path, KVB_FileHandle output, ExtractOptionsV4* options,
                          ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetMemberTextFn fn = Bind(&InterfacePort::get_member_text, kGetMemberTextOrdinal, "GetMemberText", &error);
  return Nested(fn, error, path, output, options, target, kind, callback);
}

int32_t CallGetMemberTextStream(const char* path, std::ostream* output, ExtractOptionsV4* options,
                                ExtractOutputTarget* target, int32_t kind, ExtractErrorCallback callback) {
  int32_t error = 0;
  GetMemberTextStreamFn fn =
      Bind(&InterfacePort::get_member_text_stream, kGetMemberTextStreamOrdinal, "GetMemberTextStream", &error);
  return Nested(fn, error, path, output, options, target, kind, callback);
}

}  // namespace travix
