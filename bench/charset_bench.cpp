// Conversion speed of the engine beside ICU's ucnv_convert and glibc's
// iconv(3), on the same text in each direction. Two families of cases:
//   - listings: about 8 MB built from the shared charset tables (Japanese
//     and Chinese listings, every character of a charset), repeated;
//     without the shared data, from every JIS X 0208 kanji;
//   - real texts: prose and drawing text as documents hold it (the shared
//     CJK sample texts, the reference texts of the Visio drawings, French,
//     German, Spanish and Italian messages of apt's catalogues, an English
//     licence in plain ASCII), each repeated to 10 MB and converted from
//     UTF-8 into every charset that holds it losslessly, and back. Each
//     real case also reports whether the engine's output is byte for byte
//     the peer's (counters same_as_icu, same_as_iconv), so that a fast
//     wrong answer shows as such.
// Each benchmark reports bytes per second of its input.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cconv_internal.h"
#include "dalvex/cconv.h"

namespace {

constexpr size_t kTarget = 8u << 20;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Converts with iconv, growing nothing: `out` is large enough.
size_t IconvRun(iconv_t cd, const std::string& in, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = out->data();
  size_t room = out->size();
  while (left > 0) {
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ || left == 0) break;
      ++src, --left;
    }
  }
  return out->size() - room;
}

struct Engine {
  std::string folder;
  Engine() {
    namespace fs = std::filesystem;
    fs::path etc = fs::temp_directory_path() / ("charset_bench_etc_" + std::to_string(getpid()));
    fs::remove_all(etc);
    fs::copy(fs::path(PROJECT_BUILD_DIR) / "etc", etc, fs::copy_options::recursive);
    folder = etc.string() + "/";
    startProcess();
    cconv::TheEngine().folder = folder;
    cconvLoadRule();
  }
  ~Engine() {
    endProcess();
    std::filesystem::remove_all(folder);
  }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

size_t EngineRun(const char* from, const char* to, int char_references, const std::string& in, std::string* out) {
  CconvSession s{};
  CconvOptions o{};
  o.substitute = 1;
  o.char_references = char_references;
  CconvCharsetOptions c{};
  c.skip_invalid = 1;
  cconvInitConvert(&s, &o, to);
  cconvChgCharset(&s, &c, from);
  s.input = reinterpret_cast<const uint8_t*>(in.data());
  s.input_length = static_cast<int32_t>(in.size());
  s.output = reinterpret_cast<uint8_t*>(out->data());
  s.output_capacity = static_cast<int32_t>(out->size());
  cconvConvert(&s);
  cconvTermConvert(&s);
  return static_cast<size_t>(s.output_length);
}

// The UTF-8 text: the shared listings when present, else every code of
// JIS X 0208 and GBK read by ICU.
std::string Utf8Text(const char* listing) {
  static std::map<std::string, std::string> texts;
  std::string& cached = texts[listing];
  if (cached.empty()) cached = [listing] {
    const char* env = std::getenv("TESTDATA_DIR");
    std::filesystem::path dir = std::filesystem::path(env && *env ? env : TESTDATA_DEFAULT) / "charsets";
    std::string base = ReadFile(dir / listing);
    if (base.empty()) {
      std::string euc;
      for (int a = 0xB0; a <= 0xF4; ++a)
        for (int b = 0xA1; b <= 0xFE; ++b) euc += {static_cast<char>(a), static_cast<char>(b)};
      UErrorCode st = U_ZERO_ERROR;
      base.assign(euc.size() * 3, '\0');
      base.resize(static_cast<size_t>(ucnv_convert("UTF-8", "EUC-JP", base.data(), static_cast<int32_t>(base.size()),
                                                    euc.data(), static_cast<int32_t>(euc.size()), &st)));
    }
    std::string out;
    while (out.size() < kTarget) out += base;
    return out;
  }();
  return cached;
}

// The text in `charset` (ICU name), converted once by ICU.
std::string Encoded(const char* icu_name, const std::string& utf8) {
  UErrorCode st = U_ZERO_ERROR;
  std::string out(utf8.size() * 2 + 16, '\0');
  out.resize(static_cast<size_t>(ucnv_convert(icu_name, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                               utf8.data(), static_cast<int32_t>(utf8.size()), &st)));
  return out;
}

// The text in `charset` (iconv name), for the charsets ICU does not know.
std::string IconvEncoded(const char* iconv_name, const std::string& utf8) {
  iconv_t cd = iconv_open(iconv_name, "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  out.resize(IconvRun(cd, utf8, &out));
  iconv_close(cd);
  return out;
}

struct Direction {
  const char* engine_from;
  const char* engine_to;
  const char* icu_from;
  const char* icu_to;
  const char* iconv_from;
  const char* iconv_to;
  const char* listing;  // the shared listing the text is made of
  int char_references = 0;  // the engine's UCS-2 target writes numeric references
};

// A peer that has no such charset is left out (null name); the engine's
// own variants (EUC-JP-FIX, the 2004 forms) are set beside the peer's
// nearest charset.

const Direction kDirections[] = {
    {"WINDOWS31J", "UTF-16", "windows-31j", "UTF-16LE", "WINDOWS-31J", "UTF-16LE", "WINDOWS-31J.all.utf8.txt"},
    {"UTF-16", "WINDOWS31J", "UTF-16LE", "windows-31j", "UTF-16LE", "WINDOWS-31J", "WINDOWS-31J.all.utf8.txt"},
    {"Shift_JIS", "UTF-8", "Shift_JIS", "UTF-8", "SHIFT_JIS", "UTF-8", "SHIFT_JIS.all.utf8.txt"},
    {"UTF-8", "Shift_JIS", "UTF-8", "Shift_JIS", "UTF-8", "SHIFT_JIS", "SHIFT_JIS.all.utf8.txt"},
    {"ChineseGBK", "UTF-8", "windows-936-2000", "UTF-8", "CP936", "UTF-8", "GBK.all.utf8.txt"},
    {"UTF-8", "ChineseGBK", "UTF-8", "windows-936-2000", "UTF-8", "CP936", "GBK.all.utf8.txt"},
    {"ChineseBIG5", "UTF-8", "windows-950-2000", "UTF-8", "BIG5", "UTF-8", "BIG5.all.utf8.txt"},
    {"UTF-8", "ChineseBIG5", "UTF-8", "windows-950-2000", "UTF-8", "BIG5", "BIG5.all.utf8.txt"},
    {"UTF-8", "UTF-16", "UTF-8", "UTF-16LE", "UTF-8", "UTF-16LE", "WINDOWS-31J.all.utf8.txt"},
    {"UTF-16", "UTF-8", "UTF-16LE", "UTF-8", "UTF-16LE", "UTF-8", "WINDOWS-31J.all.utf8.txt"},
    {"ISO-10646-UCS-2", "UTF-8", "UTF-16LE", "UTF-8", "UCS-2LE", "UTF-8", "WINDOWS-31J.all.utf8.txt"},
    {"UTF-8", "ISO-10646-UCS-2", "UTF-8", "UTF-16LE", "UTF-8", "UCS-2LE", "WINDOWS-31J.all.utf8.txt"},
    {"EUC-JP", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP.all.utf8.txt"},
    {"UTF-8", "EUC-JP", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP", "EUC-JP.all.utf8.txt"},
    {"ISO-2022-JP", "UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP.all.utf8.txt"},
    {"UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", "ISO-2022-JP.all.utf8.txt"},
    {"EUC-JP-FIX", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP.all.utf8.txt"},
    {"UTF-8", "EUC-JP-FIX", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP", "EUC-JP.all.utf8.txt"},
    {"EUC-JIS-2004", "UTF-8", nullptr, nullptr, "EUC-JISX0213", "UTF-8", "EUC-JP.all.utf8.txt"},
    {"UTF-8", "EUC-JIS-2004", nullptr, nullptr, "UTF-8", "EUC-JISX0213", "EUC-JP.all.utf8.txt"},
    {"Shift_JIS-2004", "UTF-8", nullptr, nullptr, "SHIFT_JISX0213", "UTF-8", "SHIFT_JIS.all.utf8.txt"},
    {"UTF-8", "Shift_JIS-2004", nullptr, nullptr, "UTF-8", "SHIFT_JISX0213", "SHIFT_JIS.all.utf8.txt"},
    {"UTF-8", "ISO-10646-UCS-2", "UTF-8", "UTF-16LE", "UTF-8", "UCS-2LE", "WINDOWS-31J.all.utf8.txt", 1},
};

const std::string& Input(const Direction& d) {
  static std::map<const Direction*, std::string> inputs;
  std::string& in = inputs[&d];
  if (in.empty()) {
    if (std::string(d.iconv_from) == "UTF-8") in = Utf8Text(d.listing);
    else if (d.icu_from) in = Encoded(d.icu_from, Utf8Text(d.listing));
    else in = IconvEncoded(d.iconv_from, Utf8Text(d.listing));
  }
  return in;
}

void BM_Engine(benchmark::State& state, const Direction* d) {
  TheEngine();
  const std::string& in = Input(*d);
  std::string out(in.size() * 4 + 64, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(EngineRun(d->engine_from, d->engine_to, d->char_references, in, &out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Icu(benchmark::State& state, const Direction* d) {
  const std::string& in = Input(*d);
  std::string out(in.size() * 4 + 64, '\0');
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_convert(d->icu_to, d->icu_from, out.data(), static_cast<int32_t>(out.size()),
                                          in.data(), static_cast<int32_t>(in.size()), &st));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Iconv(benchmark::State& state, const Direction* d) {
  const std::string& in = Input(*d);
  std::string out(in.size() * 4 + 64, '\0');
  iconv_t cd = iconv_open(d->iconv_to, d->iconv_from);
  for (auto _ : state) benchmark::DoNotOptimize(IconvRun(cd, in, &out));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// ---- Real texts ----

constexpr size_t kRealTarget = 10u << 20;

std::filesystem::path TestData() {
  const char* env = std::getenv("TESTDATA_DIR");
  return std::filesystem::path(env && *env ? env : TESTDATA_DEFAULT);
}

// The translated messages of a gettext catalogue (.mo) whose characters
// are all in Latin-1, one a line; empty when the file is absent or not a
// catalogue.
std::string CatalogueText(const std::filesystem::path& path) {
  std::string mo = ReadFile(path);
  auto word = [&mo](size_t at) -> uint32_t {
    if (at + 4 > mo.size()) return 0;
    uint32_t v;
    std::memcpy(&v, mo.data() + at, 4);
    return v;
  };
  if (word(0) != 0x950412DEu) return {};
  uint32_t count = word(8), table = word(16);
  std::string text;
  for (uint32_t i = 1; i < count; ++i) {  // entry 0 is the header
    uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    if (offset > mo.size() || length > mo.size() - offset) break;
    std::string message = mo.substr(offset, length);
    for (char& c : message)
      if (c == '\0') c = '\n';  // plural forms
    // Latin-1 only: a UTF-8 lead byte from C4 on starts a character beyond.
    bool latin1 = true;
    for (unsigned char c : message)
      if (c >= 0xC4) latin1 = false;
    if (latin1) text += message + "\n";
  }
  return text;
}

// A text and the charsets it is converted into: `charsets` by the engine's
// names, all of kRealCharsets when empty; with `by_line`, each charset gets
// the lines it holds (a drawing's text mixes scripts).
struct RealText {
  const char* name;
  std::string utf8;  // one copy; empty when the sources are absent
  std::vector<std::string> charsets;
  bool by_line = false;
};

std::string Repeated(const std::string& base) {
  if (base.empty()) return {};
  std::string out;
  out.reserve(kRealTarget + base.size());
  while (out.size() < kRealTarget) out += base;
  return out;
}

std::string Joined(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
  std::string text;
  for (const char* name : names) text += ReadFile(dir / name);
  return text;
}

const std::vector<RealText>& RealTexts() {
  static const std::vector<RealText> texts = [] {
    std::filesystem::path cjk = TestData() / "charsets" / "cjkencodings";
    std::string drawings;
    std::filesystem::path peers = TestData() / "vsd" / "peer-vsd2text";
    std::error_code error;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(peers, error)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) drawings += ReadFile(name);
    std::string western;
    for (const char* language : {"fr", "de", "es", "it"})
      western += CatalogueText(std::filesystem::path("/usr/share/locale") / language / "LC_MESSAGES" / "apt.mo");
    return std::vector<RealText>{
        {"japanese", Joined(cjk, {"euc_jp-utf8.txt", "shift_jis-utf8.txt", "iso2022_jp-utf8.txt"}),
         {"Shift_JIS", "WINDOWS31J", "EUC-JP", "ISO-2022-JP", "UTF-16"}},
        {"chinese simplified", Joined(cjk, {"gb2312-utf8.txt", "gbk-utf8.txt"}), {"ChineseGBK", "GB18030", "UTF-16"}},
        {"chinese traditional", Joined(cjk, {"big5-utf8.txt"}), {"ChineseBIG5", "UTF-16"}},
        {"korean", Joined(cjk, {"euc_kr-utf8.txt", "cp949-utf8.txt"}), {"KoreanKSC", "UTF-16"}},
        {"western european", western, {"ISO-8859-1", "UTF-16"}},
        {"ascii", ReadFile("/usr/share/common-licenses/GPL-3"), {}},
        {"drawings", drawings, {}, true},
    };
  }();
  return texts;
}

struct Charset {
  const char* engine;
  const char* icu;
  const char* iconv;
};

const Charset kRealCharsets[] = {
    {"Shift_JIS", "Shift_JIS", "SHIFT_JIS"},
    {"WINDOWS31J", "windows-31j", "WINDOWS-31J"},
    {"EUC-JP", "EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP"},
    {"ChineseGBK", "windows-936-2000", "CP936"},
    {"GB18030", "gb18030", "GB18030"},
    {"ChineseBIG5", "windows-950-2000", "BIG5"},
    {"KoreanKSC", "windows-949-2000", "CP949"},
    {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
    {"UTF-16", "UTF-16LE", "UTF-16LE"},
};

std::string IcuConvert(const char* to, const char* from, const std::string& in) {
  UErrorCode st = U_ZERO_ERROR;
  std::string out(in.size() * 4 + 64, '\0');
  int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), in.data(),
                           static_cast<int32_t>(in.size()), &st);
  if (U_FAILURE(st)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string IconvConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(in.size() * 4 + 64, '\0');
  out.resize(IconvRun(cd, in, &out));
  iconv_close(cd);
  return out;
}

std::string EngineConvert(const char* from, const char* to, const std::string& in) {
  std::string out(in.size() * 4 + 64, '\0');
  out.resize(EngineRun(from, to, 0, in, &out));
  return out;
}

// One real case: the input in the source charset and each program's
// output, computed once.
struct RealCase {
  std::string label;
  Direction names{};  // the charset names each program knows; no listing
  std::string input;
  bool same_as_icu = false, same_as_iconv = false;
};

std::string IcuRoundTrip(const char* charset, const std::string& utf8) {
  return IcuConvert("UTF-8", charset, IcuConvert(charset, "UTF-8", utf8));
}

// The lines of `text` that `charset` holds.
std::string HeldLines(const char* charset, const std::string& text) {
  std::string held;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (IcuRoundTrip(charset, line) == line) held += line;
    at = end;
  }
  return held;
}

// The cases of every text and charset that holds it: ICU's round trip
// gives the text back whole. Both are repeated to kRealTarget.
std::vector<std::unique_ptr<RealCase>> RealCases() {
  std::vector<std::unique_ptr<RealCase>> cases;
  for (const RealText& text : RealTexts()) {
    if (text.utf8.empty()) continue;
    for (const Charset& c : kRealCharsets) {
      if (!text.charsets.empty() &&
          std::find(text.charsets.begin(), text.charsets.end(), c.engine) == text.charsets.end())
        continue;
      std::string utf8 = text.by_line ? HeldLines(c.icu, text.utf8) : text.utf8;
      std::string encoded = IcuConvert(c.icu, "UTF-8", utf8);
      if (utf8.empty() || encoded.empty() || IcuConvert("UTF-8", c.icu, encoded) != utf8) continue;
      for (bool out : {true, false}) {
        auto k = std::make_unique<RealCase>();
        k->label = std::string("real ") + text.name + (out ? " UTF-8->" + std::string(c.engine)
                                                            : " " + std::string(c.engine) + "->UTF-8");
        k->names = out ? Direction{"UTF-8", c.engine, "UTF-8", c.icu, "UTF-8", c.iconv, nullptr}
                       : Direction{c.engine, "UTF-8", c.icu, "UTF-8", c.iconv, "UTF-8", nullptr};
        k->input = Repeated(out ? utf8 : encoded);
        cases.push_back(std::move(k));
      }
    }
  }
  return cases;
}

// Writes the engine's output of every real case into the folder named by
// CHARSET_BENCH_DUMP, one file a case, for comparing two builds.
void DumpOutputs(const std::vector<std::unique_ptr<RealCase>>& cases, const char* folder) {
  TheEngine();
  std::filesystem::create_directories(folder);
  for (const auto& k : cases) {
    std::string name = k->label;
    for (char& c : name)
      if (c == ' ' || c == '>' || c == '/') c = '_';
    std::ofstream(std::filesystem::path(folder) / name, std::ios::binary)
        << EngineConvert(k->names.engine_from, k->names.engine_to, k->input);
  }
}

void BM_RealEngine(benchmark::State& state, RealCase* k) {
  TheEngine();
  std::string out(k->input.size() * 4 + 64, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(EngineRun(k->names.engine_from, k->names.engine_to, 0, k->input, &out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k->input.size()));
  state.counters["same_as_icu"] = k->same_as_icu;
  state.counters["same_as_iconv"] = k->same_as_iconv;
}

void BM_RealIcu(benchmark::State& state, RealCase* k) {
  std::string out(k->input.size() * 4 + 64, '\0');
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_convert(k->names.icu_to, k->names.icu_from, out.data(),
                                          static_cast<int32_t>(out.size()), k->input.data(),
                                          static_cast<int32_t>(k->input.size()), &st));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k->input.size()));
}

void BM_RealIconv(benchmark::State& state, RealCase* k) {
  std::string out(k->input.size() * 4 + 64, '\0');
  iconv_t cd = iconv_open(k->names.iconv_to, k->names.iconv_from);
  for (auto _ : state) benchmark::DoNotOptimize(IconvRun(cd, k->input, &out));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k->input.size()));
}

// The real cases are built, and their outputs compared, only when a filter
// asks for them or none is given: they take a few seconds to prepare.
bool WantReal(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--benchmark_filter=", 0) == 0) {
      std::string filter = arg.substr(std::strlen("--benchmark_filter="));
      return filter.empty() || filter == "." || filter == "all" || filter.find("real") != std::string::npos;
    }
  }
  return true;
}

void RegisterReal() {
  static std::vector<std::unique_ptr<RealCase>> cases = RealCases();
  if (const char* dump = std::getenv("CHARSET_BENCH_DUMP")) DumpOutputs(cases, dump);
  TheEngine();
  for (auto& k : cases) {
    std::string ours = EngineConvert(k->names.engine_from, k->names.engine_to, k->input);
    k->same_as_icu = ours == IcuConvert(k->names.icu_to, k->names.icu_from, k->input);
    k->same_as_iconv = ours == IconvConvert(k->names.iconv_to, k->names.iconv_from, k->input);
    benchmark::RegisterBenchmark(("engine/" + k->label).c_str(), BM_RealEngine, k.get())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("icu/" + k->label).c_str(), BM_RealIcu, k.get())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("iconv/" + k->label).c_str(), BM_RealIconv, k.get())->Unit(benchmark::kMillisecond);
  }
}

int Register() {
  for (const Direction& d : kDirections) {
    std::string name = std::string(d.engine_from) + "->" + d.engine_to + (d.char_references ? " (references)" : "");
    benchmark::RegisterBenchmark(("engine/" + name).c_str(), BM_Engine, &d)->Unit(benchmark::kMillisecond);
    if (d.icu_from)
      benchmark::RegisterBenchmark(("icu/" + name).c_str(), BM_Icu, &d)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("iconv/" + name).c_str(), BM_Iconv, &d)->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace

int main(int argc, char** argv) {
  if (WantReal(argc, argv)) RegisterReal();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
