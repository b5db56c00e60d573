// Where the tests' failure hooks meet the library. The test-hooks library
// (msxml_test_hooks, linked only into test programs) defines these two
// functions; the library refers to them weakly, so in a program without
// that library they are null and nothing ever fails on purpose.
#pragma once

#include <cstdint>

#include "msxml/msxml.h"

#define MSXML_HOOK_POINT extern "C" __attribute__((visibility("default")))

// The step at which creating `clsid` fails (1 CoCreateInstance, 2 OleRun,
// 3 QueryInterface for IXMLDOMDocument2), or 0.
MSXML_HOOK_POINT int32_t MsxmlHookCreationStep(const CLSID& clsid);

// The failure set for the operation `method`: its result (S_OK: none) and,
// for a failure, its description in *description (null: none), which the
// caller frees.
MSXML_HOOK_POINT HRESULT MsxmlHookCall(const char* method, BSTR* description);
