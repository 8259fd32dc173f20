// Module expansion against memcpy of the expanded size and against LZ4's
// decoder (liblz4, here only) expanding the same image from its own format,
// and the image region scan against one plain pass over the same pixels.
// The benchmarks' repetitions are interleaved at random (nine unless asked
// otherwise); the ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <lz4.h>
#include <lz4hc.h>

#include "module/decompress.h"
#include "module/format.h"
#include "module/module_writer.h"
#include "module/region.h"

namespace pellamy {
namespace {

// A character-like picture: a few filled ellipses of flat colours with
// speckled shading on a transparent background.
std::vector<uint8_t> DrawPicture(int32_t w, int32_t h, uint32_t seed) {
  // Each row is padded to the format's stride, so a pixel is found at y * stride + x and the
  // padding bytes stay 0. Width and height must be at least 4, since the radii below take
  // remainders by w / 4 and h / 4.
  size_t stride = ImageRowStride(w, 8);
  std::vector<uint8_t> rows(stride * static_cast<size_t>(h), 0);
  for (int k = 0; k < 6; ++k) {
    // A linear congruential step in wrapping 32-bit arithmetic, so the same seed gives the same
    // picture on every run.
    seed = seed * 1664525u + 1013904223u;
    int cx = static_cast<int>(seed % static_cast<uint32_t>(w));
    int cy = static_cast<int>((seed >> 8) % static_cast<uint32_t>(h));
    // The radii run from a sixth of the side to just under five twelfths of it: at w = 640, rx is
    // 106 plus 0 to 159. The centre may lie near an edge; the loops below visit only pixels inside
    // the picture, which clips the ellipse.
    int rx = w / 6 + static_cast<int>((seed >> 4) % static_cast<uint32_t>(w / 4));
    int ry = h / 6 + static_cast<int>((seed >> 12) % static_cast<uint32_t>(h / 4));
    // The colour lies in 1 to 200, and the speckle raises it to 201 at most, so a drawn pixel
    // cannot become 0, the background value.
    uint8_t colour = static_cast<uint8_t>(1 + (seed >> 20) % 200);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) {
          // The seed also advances for each covered pixel. Its top four bits are zero for about
          // one pixel in sixteen, and those pixels get the next colour index. The next ellipse
          // starts from wherever the seed ended.
          seed = seed * 1664525u + 1013904223u;
          rows[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] =
              static_cast<uint8_t>(colour + ((seed >> 28) == 0 ? 1 : 0));
        }
      }
    }
  }
  return rows;
}

// The compressed module together with the byte count of its whole expanded image, header included.
struct LargeModule {
  std::vector<uint8_t> file;
  size_t expandedSize = 0;
};

// Built on the first call and then shared. The benchmarks call it before their timed loops, so
// building and compressing the module are not measured.
const LargeModule& Module() {
  static LargeModule m = [] {
    ModuleWriter w;
    w.moduleName = "Bench";
    // Code: repeated statement shapes with varying operands.
    for (uint32_t i = 0; i < 1500000; ++i) {
      // The two varying operands repeat after 64 and 977 statements. These have no common factor,
      // so the same pair returns only after 62,528 statements, while the surrounding words stay
      // constant and compress well.
      w.code.insert(w.code.end(), {0x0010, 0x0041, static_cast<uint16_t>(i & 63), 0x0000, 0x0007,
                                   static_cast<uint16_t>(i % 977), 0x0000});
    }
    for (int i = 0; i < 256; ++i) w.palette[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
    w.paletteInUse = 256;
    for (int j = 0; j < 48; ++j) {
      // Seeds 77 to 124 give each of the 48 pictures its own starting state.
      w.images.push_back({j, 640, 480, DrawPicture(640, 480, 77u + static_cast<uint32_t>(j))});
    }
    std::vector<uint8_t> image = w.BuildImage();
    LargeModule out;
    out.expandedSize = image.size();
    out.file = CompressModuleImage(image, ParseMode::Greedy);
    return out;
  }();
  return m;
}

void BM_Expand(benchmark::State& state) {
  const LargeModule& m = Module();
  std::vector<uint8_t> block(m.expandedSize);
  for (auto _ : state) {
    // The header is stored uncompressed, so it is copied as it is, and the body is expanded behind
    // it at offset kHeaderSize. The block is allocated once outside the loop, which keeps
    // allocation out of the timing.
    std::memcpy(block.data(), m.file.data(), fmt::kHeaderSize);
    bool ok = ExpandBody(m.file.data() + fmt::kHeaderSize, m.file.size() - fmt::kHeaderSize,
                         block.data(), fmt::kHeaderSize, block.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  // Throughput counts expanded bytes, not compressed ones, so it compares directly with the memcpy
  // and LZ4 benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(m.expandedSize));
  state.counters["ratio_x"] = double(m.expandedSize) / double(m.file.size());
}

void BM_MemcpyExpandedSize(benchmark::State& state) {
  const LargeModule& m = Module();
  // Both buffers are filled before the loop, so the first touch of their pages is not timed.
  std::vector<uint8_t> src(m.expandedSize, 1), dst(m.expandedSize);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(m.expandedSize));
}

// The same expanded image in LZ4's format, at its best compression level.
struct Lz4Module {
  std::vector<char> image;
  std::vector<char> packed;
};

// Depends on Module(), which is built first if no other benchmark has done so. A failure here
// aborts, because there would be nothing valid to decode.
const Lz4Module& Lz4() {
  static Lz4Module m = [] {
    const LargeModule& plw = Module();
    Lz4Module out;
    // The image as the host holds it after loading.
    out.image.resize(plw.expandedSize);
    std::memcpy(out.image.data(), plw.file.data(), fmt::kHeaderSize);
    if (!ExpandBody(plw.file.data() + fmt::kHeaderSize, plw.file.size() - fmt::kHeaderSize,
                    reinterpret_cast<uint8_t*>(out.image.data()), fmt::kHeaderSize,
                    out.image.size()))
      std::abort();
    // LZ4 takes its sizes as int, so the image must stay below 2 GB.
    const int size = static_cast<int>(out.image.size());
    // LZ4_compressBound gives the worst-case output size, so the compressor cannot run out of
    // room. The buffer is cut to the n bytes actually written afterwards.
    out.packed.resize(static_cast<size_t>(LZ4_compressBound(size)));
    const int n = LZ4_compress_HC(out.image.data(), out.packed.data(), size,
                                  static_cast<int>(out.packed.size()), LZ4HC_CLEVEL_MAX);
    if (n <= 0) std::abort();
    out.packed.resize(static_cast<size_t>(n));
    return out;
  }();
  return m;
}

void BM_Lz4Decode(benchmark::State& state) {
  const Lz4Module& m = Lz4();
  std::vector<char> block(m.image.size());
  for (auto _ : state) {
    const int n =
        LZ4_decompress_safe(m.packed.data(), block.data(), static_cast<int>(m.packed.size()),
                            static_cast<int>(block.size()));
    // The decoder returns the number of bytes written, or a negative value on bad input, so one
    // comparison catches both an error and a short result.
    if (n != static_cast<int>(block.size())) state.SkipWithError("LZ4 did not decode");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(m.image.size()));
  state.counters["ratio_x"] = double(m.image.size()) / double(m.packed.size());
}

// The dimensions are repeated as literals in the call to DrawPicture and must change together with
// w and h; both pixel loops trust them to describe rows.
struct BigImage {
  int32_t w = 4096, h = 4096;
  std::vector<uint8_t> rows = DrawPicture(4096, 4096, 5);
};
const BigImage& Image() {
  static BigImage img;
  return img;
}

void BM_ScanImageRegion(benchmark::State& state) {
  const BigImage& img = Image();
  TransparencyTest t;
  for (auto _ : state) {
    // The region is built and destroyed in every round, so its allocations are part of the
    // measured time.
    Region r = ScanImageRegion(img.w, img.h, 8, img.rows.data(), t);
    benchmark::DoNotOptimize(r.Rects().data());
  }
}

// The baseline: visit every pixel once and count the opaque ones.
void BM_PlainPixelPass(benchmark::State& state) {
  const BigImage& img = Image();
  size_t stride = ImageRowStride(img.w, 8);
  for (auto _ : state) {
    size_t opaque = 0;
    for (int32_t r = 0; r < img.h; ++r) {
      const uint8_t* row = img.rows.data() + static_cast<size_t>(r) * stride;
      // Only the first w bytes of each row are read, so padding is not counted. Index 0 counts as
      // transparent.
      for (int32_t x = 0; x < img.w; ++x) opaque += row[x] != 0;
    }
    benchmark::DoNotOptimize(opaque);
  }
}

// The function names registered here are the keys that main uses for its ratios. All five share
// one time unit, which therefore cancels out in the division.
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyExpandedSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanImageRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPixelPass)->Unit(benchmark::kMillisecond);

// Collects the median time of each benchmark (its only time without
// repetitions) so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      // With repetitions, the first single run is stored and the median aggregate later overwrites
      // it; mean and other aggregates are ignored. The key is the bare function name, without the
      // suffixes that repetitions add to the full name.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                            : times.count(name) == 0)
        times[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace pellamy

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // The argument vector points into these two strings, so they must outlive the call to
  // Initialize.
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  // Random interleaving comes only with the default count. A command line that sets its own
  // repetitions gets neither added flag.
  if (!given) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  pellamy::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  auto ratio = [&](const char* a, const char* b) {
    // A benchmark left out by a filter has no entry, and its ratio is skipped without a message.
    // The count test comes first because t[b] would insert a zero. Times of 30 and 12 ms print as
    // 2.50.
    if (!t.count(a) || !t.count(b) || t[b] == 0) return;
    std::printf("ratio %s / %s = %.2f\n", a, b, t[a] / t[b]);
  };
  ratio("BM_Expand", "BM_MemcpyExpandedSize");
  ratio("BM_Expand", "BM_Lz4Decode");
  ratio("BM_ScanImageRegion", "BM_PlainPixelPass");
  benchmark::Shutdown();
  return 0;
}
