// The tests' failure hooks (see msxml/test_hooks.h): the failures a test
// asked for, kept under one lock, and the two hook points through which
// the library asks for them. A test-only static library; the shipped
// library has none of this.
#include "msxml/test_hooks.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hook_points.h"

namespace {

// The failure one method name returns: its HRESULT and, when hasDescription is set, a description,
// which may be empty.
struct CallHook {
  HRESULT hr;
  bool hasDescription;
  std::u16string description;
};

// any lets the hook points skip the lock while no test has asked for a failure. Each Fail call
// sets it and a reset clears it.
struct Hooks {
  std::mutex lock;
  std::map<std::string, CallHook> calls;
  std::vector<std::pair<CLSID, int32_t>> creations;
  std::atomic<bool> any{false};
};

Hooks& TheHooks() {
  // Never freed, so the hook points still find it during static destruction.
  static Hooks* hooks = new Hooks();
  return *hooks;
}

}  // namespace

// Returns the step a test set for clsid, or 0 when none is set.
int32_t MsxmlHookCreationStep(const CLSID& clsid) {
  Hooks& hooks = TheHooks();
  if (!hooks.any.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> guard(hooks.lock);
  for (const auto& entry : hooks.creations)
    if (entry.first == clsid) return entry.second;
  return 0;
}

HRESULT MsxmlHookCall(const char* method, BSTR* description) {
  *description = nullptr;
  Hooks& hooks = TheHooks();
  // The caller owns any description returned, and it is null whenever the result is S_OK.
  if (!hooks.any.load(std::memory_order_relaxed)) return S_OK;
  std::lock_guard<std::mutex> guard(hooks.lock);
  auto found = hooks.calls.find(method);
  if (found == hooks.calls.end()) return S_OK;
  const CallHook& hook = found->second;
  if (hook.hasDescription)
    *description = SysAllocStringLen(hook.description.data(), static_cast<uint32_t>(hook.description.size()));
  return hook.hr;
}

void MsxmlTestFailCreation(const CLSID& clsid, int32_t step) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  // At most one entry per CLSID, and step 0 just removes it.
  std::erase_if(hooks.creations, [&](const auto& entry) { return entry.first == clsid; });
  if (step != 0) hooks.creations.emplace_back(clsid, step);
  hooks.any = true;
}

void MsxmlTestFailCall(const char* method, HRESULT hr, const char16_t* description) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  // A success code removes the method's hook.
  if (!FAILED(hr)) hooks.calls.erase(method);
  else hooks.calls[method] = CallHook{hr, description != nullptr, description ? description : u""};
  hooks.any = true;
}

void MsxmlTestReset() {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.calls.clear();
  hooks.creations.clear();
  hooks.any = false;
}
