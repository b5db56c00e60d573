// libFuzzer harness of the Visio extractor through its entry points: the
// input is written as a drawing, and the request (charset, language, line
// ends, byte order, flag word A, length limit, page) and the entry point
// come from the input's last bytes (fuzz::RequestFromTail): Glyphane's
// GetTextWithErrCallback, GetTextStreamWithErrCallback,
// GetPageTextWithErrCallback, GetPageTextStreamWithErrCallback, or the
// extraction interface's GetText_V4, which detects the file and loads
// Glyphane as a plug-in. The engine is started once before the first input,
// as the extraction interface does. Whatever the bytes, the call must end
// with a code and leave nothing in the private folder but the harness's
// files and a log the request asked for (the input file is rewritten in
// place by the next input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "glyphane/glyphane.h"
#include "harness_support.h"
#include "travix/travix.h"

namespace {

int IgnoreError(ExtractErrorInfo*) { return 0; }

// Everything in the private folder besides the configuration, the input and
// the outputs is a temporary file an extraction forgot.
void CheckNothingLeft(const std::string& input, const std::string& output) {
  for (const std::string& name : fuzz::FolderEntries(fuzz::PrivateFolder())) {
    const std::string path = fuzz::PrivateFolder() + name;
    // The configuration and the named mutexes' lock files stay; a log
    // asked for is removed after each input.
    if (name == "etc" || name.ends_with(".lock") || path == input || path == output) continue;
    if (name.ends_with(".log")) {
      fuzz::Remove(path);
      continue;
    }
    std::fprintf(stderr, "left behind: %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input = fuzz::WriteInput("input.vsd", data, size);
  std::string output = fuzz::PrivateFolder() + "output.txt";
  fuzz::Request request = fuzz::RequestFromTail(data, size);
  ExtractOptionsV4& options = request.options;
  std::ostringstream stream;
  switch (request.entry % 5) {
    case 0: GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, IgnoreError); break;
    case 1: GetTextStreamWithErrCallback(input.c_str(), &stream, &options, 0, IgnoreError); break;
    case 2: GetPageTextWithErrCallback(input.c_str(), output.c_str(), &options, &request.page, 0, IgnoreError); break;
    case 3:
      GetPageTextStreamWithErrCallback(input.c_str(), &stream, &options, &request.page, 0, IgnoreError);
      break;
    default: GetText_V4(input.c_str(), output.c_str(), &options, IgnoreError); break;
  }
  CheckNothingLeft(input, output);
  fuzz::Remove(output);
  return 0;
}
