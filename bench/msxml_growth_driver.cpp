// Loads one file through the MSXML stand-in, as growth_quarnel.py times
// it: prints "ok" with the root's attribute count, or the parse error.
#include <cstdio>
#include <fstream>
#include <string>

#include "msxml/msxml.h"

namespace {

// Set from argv[1] in main before the opener is registered, so the opener can read it.
std::string g_path;

// The requested name is ignored: a document request always opens g_path, and every other kind is
// refused, so the load reads nothing but the given file.
std::istream* OpenThePath(const char16_t*, int32_t, MsxmlResourceKind kind, bool* refused) {
  *refused = kind != MSXML_RESOURCE_DOCUMENT;
  if (*refused) return nullptr;
  return new std::ifstream(g_path, std::ios::binary);
}

std::string Narrow(BSTR text) {
  std::string out;
  // Only ASCII passes through; any code unit at or above 0x80 becomes '?', so "é" prints as "?".
  for (uint32_t i = 0; i < SysStringLen(text); ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for usage, 1 if the document can't be created, 0 otherwise, including parse
  // errors.
  if (argc < 2) {
    std::fprintf(stderr, "usage: msxml_growth_driver <file>\n");
    return 2;
  }
  g_path = argv[1];
  MsxmlSetResourceOpener(OpenThePath);
  void* made = nullptr;
  if (CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, &made) != S_OK)
    return 1;
  auto* document = static_cast<IXMLDOMDocument2*>(made);
  document->put_validateOnParse(VARIANT_FALSE);
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  // This URI only triggers a document request; OpenThePath reads argv[1] whatever it names.
  source.bstrVal = SysAllocString(u"file:///growth.xml");
  VARIANT_BOOL ok = VARIANT_FALSE;
  document->load(source, &ok);
  VariantClear(&source);
  if (ok == VARIANT_TRUE) {
    IXMLDOMNode* root = nullptr;
    IXMLDOMNamedNodeMap* map = nullptr;
    long count = 0;
    if (document->get_documentElement(&root) == S_OK && root->get_attributes(&map) == S_OK) {
      // Each node is released after it is counted.
      for (IXMLDOMNode* node = nullptr; map->nextNode(&node) == S_OK; node->Release()) ++count;
      map->Release();
    }
    if (root != nullptr) root->Release();
    std::printf("ok %ld\n", count);
  } else {
    IXMLDOMParseError* error = nullptr;
    BSTR reason = nullptr;
    LONG line = 0;
    if (document->get_parseError(&error) == S_OK) {
      error->get_reason(&reason);
      error->get_line(&line);
      error->Release();
    }
    std::printf("error %ld %s\n", static_cast<long>(line), Narrow(reason).c_str());
    SysFreeString(reason);
  }
  document->Release();
  return 0;
}
