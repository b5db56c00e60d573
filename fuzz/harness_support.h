// What every libFuzzer harness of the engine shares: a private folder that
// is the process's temporary folder (TMPDIR) and is removed at exit (made
// in TMPDIR when set, else in /dev/shm when the machine has it), the
// input written there as a file, and the conversion engine started once per
// process with the configuration the build generated (its etc/ copied into
// the private folder, where the configuration lookup finds it) and ended at
// exit. Harnesses call only the engine's exported interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "dalvex/extract_records.h"

namespace fuzz {

// The private folder, with a trailing '/'. Created on first use.
const std::string& PrivateFolder();

// Writes the bytes to PrivateFolder() + name (replacing the file) and
// answers the path; aborts when the file cannot be written.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
std::string WriteInput(const std::string& name, std::string_view bytes);

// The names in a folder (without "." and ".."), read through a directory
// stream opened on the first call for that folder and rewound on the next
// ones; aborts when the folder cannot be opened.
std::vector<std::string> FolderEntries(const std::string& folder);

// The input where libFuzzer holds it, as a read-only stream buffer that
// seeks as a string stream's does: to any position from its start to its
// end. Copying an input of more than 128 KB into a string stream costs a
// sanitizer build two mappings and unmappings per execution.
class InputBuf : public std::streambuf {
 public:
  InputBuf(const uint8_t* data, size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    const off_type to = base + off;
    if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + to, egptr());
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// The output charsets as requests name them: the names the desktop program
// offers (its output settings), spelt as it spells them. The engine takes
// any case, but Glyphane picks a request's date forms and its '?'
// substitute by the exact name, so a harness that took the engine's own
// spelling (its charset list answers lower-case names) would never reach
// them.
inline constexpr const char* kRequestCharsets[] = {
    "ISO-10646-UCS-2", "ISO-10646-UCS-4", "UTF-8",          "UTF-16",      "ChineseGBK", "GB18030",
    "ChineseBIG5",     "EUC-JP",          "EUC-JP-FIX",     "WINDOWS31J",  "ISO-2022-JP", "Shift_JIS",
    "Shift_JIS-2004",  "ISO-2022-JP-2004", "EUC-JIS-2004",  "ISO-8859-1",  "KoreanKSC"};

// The request a harness makes of an extraction entry point, read from the
// input's last eight bytes, which stay part of the input: a seed made from
// a real file is still that whole file, so it reaches as deep as before,
// while the fuzzer varies the request with the file's last bytes. Input
// shorter than eight bytes makes the plain request (UTF-8, English, CR LF).
//   byte 0: the output charset, one of kRequestCharsets or an unknown name
//   byte 1: the language (the five the desktop program offers, or another)
//   byte 2: the line-end form (none, CR LF, CR, LF, U+2028, U+2029)
//   byte 3: bit 0 big-endian output, 1 the length limit (flag A 0x400000),
//           2 the log (0x10000), 3 plain text, 4 the loop limit (0x20000),
//           5 embedded objects, 6 going on after an embedded error,
//           7 the archive's headers left out (flag B 0x4000)
//   bytes 4-5: the length limit (little-endian), negated when byte 7's bit 7
//           is set
//   byte 6: the entry point, modulo the harness's count of them
//   byte 7: the page asked for (bits 0-2), going on after a bad archived
//           file (bit 3)
struct Request {
  ExtractOptionsV4 options{};
  uint8_t entry = 0;
  int32_t page = 1;
};
Request RequestFromTail(const uint8_t* data, size_t size);

// Removes a file or folder below the private folder.
void Remove(const std::string& path);

// Starts the engine and loads the generated rules, once per process.
void StartEngine();

// The generated configuration folder beside the harness (build-fuzz/etc/).
std::string GeneratedConfiguration();
// One file of it, whole; aborts when it is missing.
std::string ReadGenerated(const std::string& name);

}  // namespace fuzz
