// The extraction interface through the library's ordinals (see
// extraction_interface.h). The library is loaded on first use from the
// program's folder; when it or an export is missing, calls answer
// DllLoadFailed or DllFuncCantFound.
#include "bridge/extraction_interface.h"

#include <atomic>
#include <cstring>

#include "dalvex/interface_port.h"

namespace shapeglean {
namespace {

// Each of the three calls holds the one mutex for the whole call, so loading and every call into
// the library run one at a time; a nonzero code from Bind is handed back as it is.
class TravixLibrary : public ExtractionInterface {
 public:
  int32_t Detect(const std::string& source, FormatInfo* info) override {
    std::lock_guard<std::mutex> lock(guard_);
    if (int32_t failed = Bind()) return failed;
    // The exports are looked up one by one, so a missing export fails only its own call while the
    // others still work.
    if (detect_ == nullptr) return DllFuncCantFound;
    return detect_(source.c_str(), info);
  }

  int32_t GetText(const std::string& source, const std::string& destination, ExtractOptionsV4* options,
                  ExtractErrorCallback callback) override {
    std::lock_guard<std::mutex> lock(guard_);
    if (int32_t failed = Bind()) return failed;
    if (get_text_ == nullptr) return DllFuncCantFound;
    return get_text_(source.c_str(), destination.c_str(), options, callback);
  }

  int32_t GetProperty(const std::string& source, ExtractOptionsV4* options, DocPropertyRecord* record) override {
    std::lock_guard<std::mutex> lock(guard_);
    if (int32_t failed = Bind()) return failed;
    if (get_property_ == nullptr) return DllFuncCantFound;
    return get_property_(source.c_str(), options, record);
  }

 private:
  // Loads the library once; 0 when it is there.
  int32_t Bind() {
    if (library_ != nullptr) return 0;
    // The load is tried only once: after a failed load, every later call answers DllLoadFailed
    // without trying again.
    if (tried_) return DllLoadFailed;
    tried_ = true;
    // The address of Extraction is passed as a point inside this module's own code.
    library_ = travix::LoadInterfaceBeside(reinterpret_cast<const void*>(&Extraction));
    if (library_ == nullptr) return DllLoadFailed;
    detect_ = reinterpret_cast<DetectFormatFn>(travix::InterfaceExportByOrdinal(library_, kDetectFormatOrdinal));
    get_text_ = reinterpret_cast<GetTextV4Fn>(travix::InterfaceExportByOrdinal(library_, kGetTextV4Ordinal));
    get_property_ =
        reinterpret_cast<GetPropertyV4Fn>(travix::InterfaceExportByOrdinal(library_, kGetPropertyV4Ordinal));
    // Null export pointers are kept as they are; the public calls check them on every use.
    return 0;
  }

  std::mutex guard_;
  bool tried_ = false;
  void* library_ = nullptr;
  DetectFormatFn detect_ = nullptr;
  GetTextV4Fn get_text_ = nullptr;
  GetPropertyV4Fn get_property_ = nullptr;
};

// A fake set through SetExtraction; while it is null the real library answers.
std::atomic<ExtractionInterface*> installed{nullptr};

}  // namespace

ExtractionInterface& Extraction() {
  // The function-local static is built on the first call, and C++ makes that first build happen
  // once even when threads race.
  static TravixLibrary library;
  ExtractionInterface* fake = installed.load();
  // Whenever a fake is installed it takes the place of the library; SetExtraction(nullptr)
  // switches back.
  return fake ? *fake : library;
}

void SetExtraction(ExtractionInterface* fake) { installed.store(fake); }

bool IsListableVisio(int32_t result, const FormatInfo& info) {
  // A nonzero result or a nonzero state from the detector rejects the drawing before its name is
  // looked at.
  if (result != 0 || info.state != 0) return false;
  // The name must end inside the record.
  if (std::memchr(info.name, '\0', sizeof info.name) == nullptr) return false;
  // Only an exact match counts: "Visio 2003/2007 " with a trailing space, or "Visio 6.0", gives
  // false.
  for (const char* name : {"Visio 4.0", "Visio 5.0", "Visio 2000/2002", "Visio 2003/2007"})
    if (std::strcmp(info.name, name) == 0) return true;
  return false;
}

}  // namespace shapeglean
