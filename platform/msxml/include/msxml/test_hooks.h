// Failure hooks of the DOM document stand-in, for tests only: declared
// here and defined by the test-only static library msxml_test_hooks, never
// by the shipped library.
//
// Creating `clsid` fails at `step` (1 CoCreateInstance, 2 OleRun, 3
// QueryInterface for IXMLDOMDocument2; 0 stops failing). Every call of the
// operation named `method` ("load", "get_line", ...) fails with `hr` and
// leaves `description` (null: none) until it is named again with S_OK.
// MsxmlTestReset clears every hook.
#pragma once

#include <cstdint>

#include "msxml/msxml.h"

void MsxmlTestFailCreation(const CLSID& clsid, int32_t step);
void MsxmlTestFailCall(const char* method, HRESULT hr, const char16_t* description);
void MsxmlTestReset();
