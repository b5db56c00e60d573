// Which call budget runs on each thread, and which is being handed to a
// nested extraction (see call_budget.h). One copy for the process: every
// extractor links this library, so a budget handed on by one is found by
// the extraction it starts in another.
#include "dalvex/call_budget.h"

namespace {

thread_local KVB_CallBudget* running = nullptr;
thread_local KVB_CallBudget* handed = nullptr;

KVB_CallBudget* Exchange(KVB_CallBudget*& slot, KVB_CallBudget* budget) {
  KVB_CallBudget* before = slot;
  slot = budget;
  return before;
}

}  // namespace

extern "C" {

KVB_CallBudget* KVB_GetCallBudget(void) { return running; }

KVB_CallBudget* KVB_SetCallBudget(KVB_CallBudget* budget) { return Exchange(running, budget); }

KVB_CallBudget* KVB_HandCallBudget(KVB_CallBudget* budget) { return Exchange(handed, budget); }

}  // extern "C"
