// See olefile_peer.h.
#include "testsupport/olefile_peer.h"

#include <cstdlib>

#include "testsupport/peers.h"

namespace testsupport {

namespace {

// From the top of the source tree.
constexpr char kOlefileDump[] = "testsupport/scripts/olefile_dump.py";

}  // namespace

// Decodes pairs of hex digits into bytes; an odd last digit is ignored, and non-hex text makes
// stoi throw.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string PythonWithOlefile() {
  // Tries the fixed path first and then python3 from PATH, returning the first that can import
  // olefile, or empty.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string command = std::string(python) + " -c 'import olefile' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return python;
  }
  return {};
}

std::vector<std::string> RunPythonScript(const std::string& python, const std::string& script,
                                         const std::vector<std::filesystem::path>& files) {
  // script is relative to the source tree, and every argument is single-quoted for the shell.
  std::string command = python + " " + ShellQuote(std::string(PROJECT_SOURCE_DIR) + "/" + script);
  for (const std::filesystem::path& file : files) command += " " + ShellQuote(file.string());
  return RunLines(command);
}

std::string OlefileDumpScript() { return std::string(PROJECT_SOURCE_DIR) + "/" + kOlefileDump; }

std::map<std::string, OlefileFile> RunOlefileDump(const std::string& python,
                                                 const std::vector<std::filesystem::path>& files) {
  std::map<std::string, OlefileFile> result;
  std::string current;
  // A FILE line starts the record that later STREAM lines join; lines of any other kind are
  // ignored.
  for (const std::string& line : RunPythonScript(python, kOlefileDump, files)) {
    std::vector<std::string> f = SplitFields(line, '\t');
    if (f.size() >= 3 && f[0] == "FILE") {
      current = f[1];
      result[current].opened = f[2] == "OK";
      if (f.size() >= 4) result[current].reason = f[3];
    } else if (f.size() == 4 && f[0] == "STREAM") {
      OlefileStream s;
      // The stream's path comes as slash-separated hex-encoded names.
      for (const std::string& name : SplitFields(f[1], '/')) s.path.push_back(FromHex(name));
      // stoll throws on a size that is not a number.
      s.size = std::stoll(f[2]);
      s.digest = f[3];
      result[current].streams.push_back(s);
    }
  }
  return result;
}

}  // namespace testsupport
