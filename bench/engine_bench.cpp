// The script engine against Lua 5.4 on the same programs: bench/programs/
// programs.pel, built with plw build, and programs.lua, compiled by Lua's own
// compiler. Both run in this process on the same machine moment: every round
// runs each program once on each side, the side that goes first alternating
// from round to round, so that a disturbance of the shared machine falls on
// both. A program's ratio is the median over the rounds of engine time / Lua
// time of the same round; the medians of each side's times are printed too.
//
//   engine_bench [--rounds N] [--only NAME] [MODULE.plw [PROGRAMS.lua]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/script_engine.h"
#include "natives/natives.h"

namespace pellamy {
namespace {

struct Program {
  const char* name;        // as printed
  const char* lua;         // the Lua function
  int32_t procedure;       // entry procedure index in programs.pel
  int32_t n;               // the argument both sides get
  int repeat;              // runs per timed sample, so a sample is long enough to time
  double goal;             // engine / Lua at most
  bool sameResult = true;  // reals: the module computes in single precision, Lua in double
};

const Program kPrograms[] = {
    {"recursive Fibonacci (fib 27)", "run_fib", 0, 27, 4, 1.3},
    {"counting loop, integer arithmetic, array elements", "run_loop", 1, 1000000, 2, 1.3},
    {"sieve of Eratosthenes to 2,000,000", "run_sieve", 2, 2000000, 1, 1.3},
    {"Mandelbrot 400x400, 100 iterations, reals", "run_mandel", 3, 400, 1, 2.0, false},
    {"StringMid scan of 180 KB (16k numbers)", "run_scan", 4, 16384, 3, 2.0},
    {"10^6 calls with three parameters", "run_calls", 5, 1000000, 2, 2.0},
    {"bubble sort of 3,000 integers", "run_sort", 6, 3000, 1, 2.0},
    {"appending to a text (s = s .. x), 20000 times", "run_append", 7, 20000, 50, 0.0},
};

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

class EngineSide {
 public:
  explicit EngineSide(const std::string& module) {
    UseSystemServices(host_);
    engine_ = std::make_unique<ScriptEngine>("bench.plw", host_, "/dev/null");
    RegisterAllNatives(engine_->Natives());
    std::vector<uint8_t> bytes = ReadFile(module);
    if (bytes.empty() || !engine_->LoadModuleBytes(std::move(bytes))) {
      std::fprintf(stderr, "engine_bench: cannot load %s\n", module.c_str());
      std::exit(1);
    }
  }
  int64_t Run(const Program& p) {
    int32_t n = p.n;
    void* args[] = {&n};
    if (!engine_->RunProcedure(p.procedure, args)) {
      std::fprintf(stderr, "engine_bench: %s failed in the engine\n", p.name);
      std::exit(1);
    }
    return engine_->IntVars()[0];
  }

 private:
  Host host_;
  std::unique_ptr<ScriptEngine> engine_;
};

class LuaSide {
 public:
  explicit LuaSide(const std::string& programs) {
    luaL_openlibs(L_);
    if (luaL_dofile(L_, programs.c_str()) != LUA_OK) {
      std::fprintf(stderr, "engine_bench: %s\n", lua_tostring(L_, -1));
      std::exit(1);
    }
  }
  ~LuaSide() { lua_close(L_); }
  int64_t Run(const Program& p) {
    lua_getglobal(L_, p.lua);
    lua_pushinteger(L_, p.n);
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "engine_bench: %s\n", lua_tostring(L_, -1));
      std::exit(1);
    }
    const int64_t r = lua_tointeger(L_, -1);
    lua_pop(L_, 1);
    return r;
  }
  double Time(const char* function, int32_t n) {
    const double start = Now();
    lua_getglobal(L_, function);
    lua_pushinteger(L_, n);
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) std::exit(1);
    lua_pop(L_, 1);
    return Now() - start;
  }

 private:
  lua_State* L_ = luaL_newstate();
};

}  // namespace
}  // namespace pellamy

int main(int argc, char** argv) {
  using namespace pellamy;
  int rounds = 11;
  std::string only;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      paths.push_back(a);
    }
  }
  const std::string module = paths.size() > 0 ? paths[0] : PELLAMY_BENCH_MODULE;
  const std::string lua = paths.size() > 1 ? paths[1] : PELLAMY_BENCH_LUA;
  EngineSide engine(module);
  LuaSide luaSide(lua);

  std::vector<const Program*> chosen;
  for (const Program& p : kPrograms)
    if (only.empty() || std::strstr(p.lua, only.c_str()) != nullptr) chosen.push_back(&p);

  // One untimed run each: warms the caches and checks that both agree.
  bool agree = true;
  for (const Program* p : chosen) {
    const int64_t e = engine.Run(*p), l = luaSide.Run(*p);
    if (e != l) {
      std::printf("%-50s results differ: engine %lld, Lua %lld%s\n", p->name,
                  static_cast<long long>(e), static_cast<long long>(l),
                  p->sameResult ? "" : " (single against double precision)");
      agree = agree && !p->sameResult;
    }
  }
  if (!agree) return 1;

  std::vector<std::vector<double>> ratio(chosen.size()), te(chosen.size()), tl(chosen.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < chosen.size(); ++k) {
      const Program& p = *chosen[k];
      double e = 0, l = 0;
      auto timeEngine = [&] {
        const double s = Now();
        for (int i = 0; i < p.repeat; ++i) engine.Run(p);
        e = Now() - s;
      };
      auto timeLua = [&] {
        const double s = Now();
        for (int i = 0; i < p.repeat; ++i) luaSide.Run(p);
        l = Now() - s;
      };
      if ((r + static_cast<int>(k)) % 2 == 0) {
        timeEngine();
        timeLua();
      } else {
        timeLua();
        timeEngine();
      }
      te[k].push_back(e / p.repeat);
      tl[k].push_back(l / p.repeat);
      ratio[k].push_back(e / l);
    }
  }

  // The Lua side of the appending program once more with table.concat.
  std::vector<double> buffer;
  const Program* append = nullptr;
  for (size_t k = 0; k < chosen.size(); ++k)
    if (std::strcmp(chosen[k]->lua, "run_append") == 0) append = chosen[k];
  if (append != nullptr) {
    for (int r = 0; r < rounds; ++r) {
      double s = 0;
      for (int i = 0; i < append->repeat; ++i) s += luaSide.Time("run_append_buffer", append->n);
      buffer.push_back(s / append->repeat);
    }
  }

  std::printf("%d rounds, medians\n", rounds);
  std::printf("%-50s %10s %10s %8s %8s %6s\n", "program", "engine ms", "Lua ms", "ratio", "spread",
              "goal");
  for (size_t k = 0; k < chosen.size(); ++k) {
    const Program& p = *chosen[k];
    std::vector<double> sorted = ratio[k];
    std::sort(sorted.begin(), sorted.end());
    // The spread: the middle half of the rounds' ratios, relative to the median.
    const double med = Median(ratio[k]);
    const double lo = sorted[sorted.size() / 4], hi = sorted[(sorted.size() * 3) / 4];
    char goal[16] = "";
    if (p.goal > 0) std::snprintf(goal, sizeof goal, "%.1f", p.goal);
    std::printf("%-50s %10.2f %10.2f %8.2f %7.1f%% %6s\n", p.name, Median(te[k]) * 1e3,
                Median(tl[k]) * 1e3, med, (hi - lo) / med * 100, goal);
    if (&p == append)
      std::printf("%-50s %10s %10.2f %8.2f\n", "  ... Lua with table.concat", "",
                  Median(buffer) * 1e3, Median(te[k]) / Median(buffer));
  }
  return 0;
}
