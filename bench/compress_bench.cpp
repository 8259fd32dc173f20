// The module compressor's optimal parse against the greedy parse, on the
// sample modules: time per module body and compressed size. Both parses
// write the same stream format; each output is expanded again and checked
// before anything is timed. The sizes and the ratios are printed at the end.
//
//   compress_bench [benchmark flags] [MODULE ...]   (default: the built samples)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "module/compress.h"
#include "module/decompress.h"
#include "module/format.h"
#include "module/module_image.h"
#include "tests/support/reference_compress.h"

namespace pellamy {
namespace {

// A module's expanded bytes and the sizes of its two compressed streams, which AddSample fills in
// and the closing tables read.
struct Sample {
  std::string name;
  std::vector<uint8_t> image;  // expanded module image
  size_t greedy = 0;
  size_t optimal = 0;
};

// Registered benchmarks hold pointers to these elements, so the list must not grow once
// registration has begun; growth could move them.
std::vector<Sample>& Samples() {
  static std::vector<Sample> samples;
  return samples;
}

const char* ModeName(ParseMode mode) { return mode == ParseMode::Optimal ? "optimal" : "greedy"; }

// The stream covers the bytes after the header, so the header is copied in first and the whole
// block can then be compared with the image.
bool RoundTrips(const std::vector<uint8_t>& image, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> block(image.size());
  std::memcpy(block.data(), image.data(), fmt::kHeaderSize);
  return ExpandBody(stream.data(), stream.size(), block.data(), fmt::kHeaderSize, block.size()) &&
         block == image;
}

// Adds a sample after checking it; a false return makes main stop before any benchmark is
// registered.
bool AddSample(const std::string& path) {
  ModuleImage m;
  if (!m.Load(path)) {
    std::fprintf(stderr, "compress_bench: cannot load %s\n", path.c_str());
    return false;
  }
  Sample s;
  // Without a separator the search gives npos, and npos + 1 wraps to 0, which keeps the whole path
  // as the name.
  s.name = path.substr(path.find_last_of("/\\") + 1);
  s.image = m.Bytes();
  const std::vector<uint8_t> greedy =
      CompressBody(s.image.data(), fmt::kHeaderSize, s.image.size(), ParseMode::Greedy);
  const std::vector<uint8_t> optimal =
      CompressBody(s.image.data(), fmt::kHeaderSize, s.image.size(), ParseMode::Optimal);
  if (!RoundTrips(s.image, greedy) || !RoundTrips(s.image, optimal)) {
    std::fprintf(stderr, "compress_bench: %s does not expand back to itself\n", s.name.c_str());
    return false;
  }
  // Both finders must give identical bytes in each mode, so that their times compare the same
  // work.
  for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
    if (CompressBody(s.image.data(), fmt::kHeaderSize, s.image.size(), mode) !=
        reference::ReferenceCompressBody(s.image.data(), fmt::kHeaderSize, s.image.size(), mode)) {
      std::fprintf(stderr,
                   "compress_bench: %s: the match finder's parse differs from the reference\n",
                   s.name.c_str());
      return false;
    }
  }
  s.greedy = greedy.size();
  s.optimal = optimal.size();
  Samples().push_back(std::move(s));
  return true;
}

void BM_Reference(benchmark::State& state, const Sample* s, ParseMode mode) {
  for (auto _ : state) {
    std::vector<uint8_t> stream =
        reference::ReferenceCompressBody(s->image.data(), fmt::kHeaderSize, s->image.size(), mode);
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(stream.data());
  }
}

void BM_Compress(benchmark::State& state, const Sample* s, ParseMode mode) {
  const size_t body = s->image.size() - fmt::kHeaderSize;
  size_t out = 0;
  for (auto _ : state) {
    std::vector<uint8_t> stream =
        CompressBody(s->image.data(), fmt::kHeaderSize, s->image.size(), mode);
    // The input is the same in each iteration, so the last stream's size serves for the counter
    // below.
    out = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  // Throughput counts uncompressed body bytes, not the bytes of the stream.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body));
  state.counters["body_per_stream_x"] = static_cast<double>(body) / static_cast<double>(out);
}

// Prints the usual console output and also collects times by benchmark name, which main looks up
// after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One time per benchmark: the mean when repetitions are asked for.
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      // A plain run is stored only if its name has no time yet, while a mean overwrites what is
      // there. With repetitions of 10, 12 and 14 ms, 10 is stored first and then replaced by the
      // mean, 12.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "mean"
                                            : times.count(name) == 0) {
        times[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Registration and the later time lookups both use this name, so a change here reaches both. The
// reference names are spelled out separately in main and must be kept in step by hand.
std::string BenchName(const Sample& s, ParseMode mode) {
  return "BM_Compress/" + s.name + "/" + ModeName(mode);
}

}  // namespace
}  // namespace pellamy

int main(int argc, char** argv) {
  using namespace pellamy;
  // The library takes the flags it recognises out of argv, and what is left is read as module
  // paths.
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    paths = {std::string(PELLAMY_SAMPLES_DIR) + "/sample.plw",
             std::string(PELLAMY_SAMPLES_DIR) + "/lantern.plw"};
  }
  for (const std::string& p : paths) {
    if (!AddSample(p)) return 1;
  }
  for (const Sample& s : Samples()) {
    for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
      // The loop variable is a reference, so &s points at the element in the static list and stays
      // valid while the benchmarks run.
      benchmark::RegisterBenchmark(BenchName(s, mode).c_str(), BM_Compress, &s, mode)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_Reference/" + s.name + "/" + ModeName(mode)).c_str(),
                                   BM_Reference, &s, mode)
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-14s %10s %10s %10s %14s %14s\n", "module", "body", "greedy", "optimal",
              "optimal/greedy", "time opt/greedy");
  size_t body = 0, greedy = 0, optimal = 0;
  for (const Sample& s : Samples()) {
    const size_t b = s.image.size() - fmt::kHeaderSize;
    body += b;
    greedy += s.greedy;
    optimal += s.optimal;
    // A benchmark left out by a filter has no entry; the lookup then gives 0, and the table prints
    // 0.00 in place of a division by zero.
    const double tg = reporter.times[BenchName(s, ParseMode::Greedy)];
    const double to = reporter.times[BenchName(s, ParseMode::Optimal)];
    std::printf("%-14s %10zu %10zu %10zu %14.4f %14.2f\n", s.name.c_str(), b, s.greedy, s.optimal,
                static_cast<double>(s.optimal) / static_cast<double>(s.greedy),
                tg > 0 ? to / tg : 0.0);
  }
  // The ratio is taken from the summed sizes, so larger modules weigh more than in an average of
  // the rows.
  std::printf("%-14s %10zu %10zu %10zu %14.4f\n", "all", body, greedy, optimal,
              static_cast<double>(optimal) / static_cast<double>(greedy));
  for (const Sample& s : Samples()) {
    const double to = reporter.times[BenchName(s, ParseMode::Optimal)];
    const double tr = reporter.times["BM_Reference/" + s.name + "/optimal"];
    // Times of 30 ms for the reference and 10 ms for the match finder print 3.00, so a figure
    // above 1 means the match finder is faster.
    if (to > 0)
      std::printf("%-14s optimal parse: reference finder / match finder time = %.2f\n",
                  s.name.c_str(), tr / to);
  }
  // These ratios run the other way from the table: a body of 1000 bytes packed into 400 gives
  // 2.500, and higher is better.
  std::printf("ratio body/greedy = %.3f, body/optimal = %.3f\n", static_cast<double>(body) / greedy,
              static_cast<double>(body) / optimal);
  benchmark::Shutdown();
  return 0;
}
