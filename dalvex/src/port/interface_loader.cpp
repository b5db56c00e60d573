// The loader of the extraction interface and its ordinal look-up (see
// interface_port.h): apart from the port's operations, so that the desktop
// program, which binds the interface with them, links nothing else of the
// port.
#include <span>

#include <dlfcn.h>

#include "dalvex/interface_port.h"
#include "win32/module.h"
#include "win32/ordinals.h"

namespace travix {

namespace {

constexpr char kInterfaceLibrary[] = "libtravix.so";

typedef const win32::OrdinalEntry* (*OrdinalTableFn)(size_t* count);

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

}  // namespace travix
