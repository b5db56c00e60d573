// Throughput of the CRC-32 that zip entries and gzip members are checked
// with: Quarnel's own (carry-less folding, zlib's crc32 for short runs)
// beside libdeflate_crc32 and zlib's crc32, over buffers of 1 KB, 64 KB and
// 4 MB. Before timing, the three must agree on every size.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "crc32.h"

namespace {

const std::vector<unsigned char>& Bytes(size_t size) {
  static std::vector<unsigned char> bytes;
  if (bytes.size() < size) {
    std::mt19937 random(12345);
    bytes.resize(size);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  }
  return bytes;
}

uint32_t Quarnel(const unsigned char* data, size_t size) { return ObraCommon::Crc32Update(0, data, size); }
uint32_t Libdeflate(const unsigned char* data, size_t size) { return libdeflate_crc32(0, data, size); }
uint32_t Zlib(const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

template <uint32_t (*Crc)(const unsigned char*, size_t)>
void BM_Crc32(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const unsigned char* data = Bytes(size).data();
  for (auto _ : state) benchmark::DoNotOptimize(Crc(data, size));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr int64_t kSizes[] = {1 << 10, 64 << 10, 4 << 20};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_Crc32<Quarnel>)->Name("crc32/quarnel")->Apply(Sizes);
BENCHMARK(BM_Crc32<Libdeflate>)->Name("crc32/libdeflate")->Apply(Sizes);
BENCHMARK(BM_Crc32<Zlib>)->Name("crc32/zlib")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  // Every length from 0 to 300 (each path of the folding and its tail),
  // then lengths doubling up to 4 MB, at an odd offset.
  for (size_t size = 0; size <= 4u << 20; size = size < 300 ? size + 1 : size * 2 + 1) {
    const unsigned char* data = Bytes((4u << 20) + 8).data() + 3;
    const uint32_t want = Zlib(data, size);
    if (Quarnel(data, size) != want || Libdeflate(data, size) != want) {
      std::fprintf(stderr, "crc32_bench: the CRC-32s differ on %zu bytes\n", size);
      return EXIT_FAILURE;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
