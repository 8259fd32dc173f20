// Loading many run-time images: one script run loads N copies of a small
// bitmap file (N = 1000, 2000, 4000), each taking the smallest free image
// id, and another unloads them all. The time per load or unload should stay
// nearly flat as N grows; the fitted complexity is printed at the end (each
// id search was once a walk of the list per candidate id, and 4000 loads
// took 65 times as long as 1000).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/file_io.h"
#include "engine/script_engine.h"
#include "tests/support/token_builder.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using namespace tb;  // NOLINT

// An 8-bit bitmap of 4 by 2 pixels with a full colour table.
std::vector<uint8_t> SmallBitmap() {
  constexpr uint32_t kHeaders = 14 + 40, kTable = 1024, kRows = 8;
  std::vector<uint8_t> b(kHeaders + kTable + kRows, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, kHeaders + kTable);
  put32(14, 40);
  put32(18, 4);
  put32(22, 2);
  b[26] = 1;
  b[28] = 8;
  for (size_t i = 0; i < kRows; ++i) b[kHeaders + kTable + i] = static_cast<uint8_t>(i % 3);
  return b;
}

struct ImageLoads {
  fs::path folder;
  std::vector<uint8_t> module;
  int32_t load = -1;
  int32_t unload = -1;

  ImageLoads() {
    folder = fs::temp_directory_path() / ("pellamy-image-bench-" + std::to_string(std::rand()));
    fs::create_directories(folder);
    const std::vector<uint8_t> bmp = SmallBitmap();
    if (!WriteWholeFile((folder / "a.bmp").string(), bmp.data(), bmp.size())) std::abort();
    ModuleWriter w;
    w.intCount = 4;
    w.paletteInUse = 16;
    Program p(w);
    // local i: while i < A1: A0 = LoadImageFile("a.bmp", 0); i += 1
    ModuleWriter::Procedure record;
    record.intLocals = 1;
    load = p.Procedure(record);
    const uint32_t top = p.Here();
    p.Put(Assign(Var(tok::kModuleInt, 0),
                 CallNative(ToInt(NativeId::LoadImageFile), Str("a.bmp") + Expr(Int(0)))));
    p.Put(Let(tok::kAddAssign, Var(tok::kLocalInt, 0), Int(1)));
    p.JumpIfTrue(Bin(Ref(Var(tok::kLocalInt, 0)), tok::kLt, Ref(Var(tok::kModuleInt, 1))), top);
    p.Put(Return());
    // local i = A1: do i -= 1; A3 += UnloadImageFile(i) while i > 0
    ModuleWriter::Procedure drop;
    drop.intLocals = 1;
    unload = p.Procedure(drop);
    p.Put(Assign(Var(tok::kLocalInt, 0), Ref(Var(tok::kModuleInt, 1))));
    const uint32_t back = p.Here();
    p.Put(Let(tok::kSubAssign, Var(tok::kLocalInt, 0), Int(1)));
    p.Put(Let(tok::kAddAssign, Var(tok::kModuleInt, 3),
              CallNative(ToInt(NativeId::UnloadImageFile), Expr(Ref(Var(tok::kLocalInt, 0))))));
    p.JumpIfTrue(Bin(Ref(Var(tok::kLocalInt, 0)), tok::kGt, Int(0)), back);
    p.Put(Return());
    module = w.BuildImage();
  }
  ~ImageLoads() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

ImageLoads& Loads() {
  static ImageLoads loads;
  return loads;
}

// An engine with the bench module loaded, set to load n images.
std::unique_ptr<ScriptEngine> BenchEngine(const ImageLoads& l, Host& host, int32_t n) {
  UseSystemServices(host);  // the system's files, for the images
  auto engine = std::make_unique<ScriptEngine>((l.folder / "bench.plw").string(), host,
                                               (l.folder / "bench.ini").string());
  RegisterAllNatives(engine->Natives());
  if (!engine->LoadModuleBytes(l.module)) std::abort();
  engine->IntVars()[1] = n;
  return engine;
}

void BM_LoadRuntimeImages(benchmark::State& state) {
  ImageLoads& l = Loads();
  const int32_t n = static_cast<int32_t>(state.range(0));
  Host host;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = BenchEngine(l, host, n);
    state.ResumeTiming();
    if (!engine->RunProcedure(l.load) || engine->IntVars()[0] != n - 1) {
      state.SkipWithError("the loads failed");
    }
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

// Unloading them all again, the last loaded first (once the farthest from
// the front of the list).
void BM_UnloadRuntimeImages(benchmark::State& state) {
  ImageLoads& l = Loads();
  const int32_t n = static_cast<int32_t>(state.range(0));
  Host host;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = BenchEngine(l, host, n);
    if (!engine->RunProcedure(l.load)) std::abort();
    state.ResumeTiming();
    if (!engine->RunProcedure(l.unload) || engine->IntVars()[3] != n) {
      state.SkipWithError("the unloads failed");
    }
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_LoadRuntimeImages)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A fixed count of rounds: each one first loads the images, untimed, which
// takes far longer than the unloads.
BENCHMARK(BM_UnloadRuntimeImages)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace pellamy

BENCHMARK_MAIN();
