// Which call budget runs on each thread (see call_budget.h). One copy for
// the process: every extractor links this library, so a budget opened by
// one is found by the calls it makes into another.
#include "dalvex/call_budget.h"

namespace {

thread_local KVB_CallBudget* running = nullptr;

}  // namespace

extern "C" {

KVB_CallBudget* KVB_GetCallBudget(void) { return running; }

KVB_CallBudget* KVB_SetCallBudget(KVB_CallBudget* budget) {
  KVB_CallBudget* before = running;
  running = budget;
  return before;
}

}  // extern "C"
