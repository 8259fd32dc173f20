// The script engine against Lua 5.4 on the same three programs: recursive
// Fibonacci (procedure calls), a counting loop over integer arithmetic and
// array elements, and building a long string by appending. The engine runs
// token streams written with the module writer; Lua runs the same algorithm
// compiled by its own compiler. At the end the ratio engine time / Lua time
// is printed per program (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/script_engine.h"
#include "tests/support/token_builder.h"

namespace pellamy {
namespace {

using namespace tb;  // NOLINT

constexpr int32_t kFibN = 24;
constexpr int32_t kLoopN = 200000;
constexpr int32_t kAppendN = 20000;

Code Local(int32_t i) { return Var(tok::kLocalInt, i); }

// One module holding the three programs; procedure indexes below.
struct EnginePrograms {
  Host host;
  std::unique_ptr<ScriptEngine> engine;
  int32_t fibMain = -1, loop = -1, append = -1;

  EnginePrograms() {
    ModuleWriter w;
    Program p(w);
    w.intCount = 2;
    w.stringCount = 1;

    // fib(n): if n < 2 then return n; return fib(n - 1) + fib(n - 2)
    ModuleWriter::Procedure fibRecord;
    fibRecord.intLocals = 1;
    fibRecord.parameters = {tok::VariableToken(tok::kLocalInt, 0)};
    const int32_t fib = p.Procedure(fibRecord);
    const size_t skip = p.JumpIfFalse(Bin(Ref(Local(0)), tok::kLt, Int(2)));
    p.Put(ReturnInt(Ref(Local(0))));
    p.Patch(skip, p.Here());
    p.Put(ReturnInt(Bin(CallProcedure(fib, Expr(Bin(Ref(Local(0)), tok::kSub, Int(1)))), tok::kAdd,
                        CallProcedure(fib, Expr(Bin(Ref(Local(0)), tok::kSub, Int(2)))))));
    fibMain = p.Procedure({});
    p.Put(Assign(Var(tok::kModuleInt, 0), CallProcedure(fib, Expr(Int(kFibN)))) + Return());

    // locals i, s, k, a[64]:
    // while i < N: k = i % 64; a[k] += i; s = (s + a[k] * 3) & 0xFFFFFF; i += 1
    ModuleWriter::Procedure loopRecord;
    loopRecord.intLocals = 3 + 64;
    loop = p.Procedure(loopRecord);
    const Code element = Indexed(tok::kLocalIntIndexed, {{64, Ref(Local(2))}}, 3);
    const uint32_t top = p.Here();
    p.Put(Assign(Local(2), Bin(Ref(Local(0)), tok::kMod, Int(64))));
    p.Put(Let(tok::kAddAssign, element, Ref(Local(0))));
    p.Put(Assign(Local(1),
                 Bin(Paren(Bin(Ref(Local(1)), tok::kAdd, Bin(Ref(element), tok::kMul, Int(3)))),
                     tok::kBitAnd, Int(0xFFFFFF))));
    p.Put(Let(tok::kAddAssign, Local(0), Int(1)));
    p.JumpIfTrue(Bin(Ref(Local(0)), tok::kLt, Int(kLoopN)), top);
    p.Put(Assign(Var(tok::kModuleInt, 1), Ref(Local(1))) + Return());

    // local s, i: while i < N: s = s .. "abc"; i += 1
    ModuleWriter::Procedure appendRecord;
    appendRecord.intLocals = 1;
    appendRecord.stringLocals = 1;
    append = p.Procedure(appendRecord);
    const uint32_t again = p.Here();
    p.Put(StrAppend(Var(tok::kLocalString, 0), Str("abc")));
    p.Put(Let(tok::kAddAssign, Local(0), Int(1)));
    p.JumpIfTrue(Bin(Ref(Local(0)), tok::kLt, Int(kAppendN)), again);
    p.Put(StrAssign(Var(tok::kModuleString, 0), StrRef(Var(tok::kLocalString, 0))) + Return());

    engine = std::make_unique<ScriptEngine>("bench.plw", host, "bench.ini");
    if (!engine->LoadModuleBytes(w.BuildImage())) std::abort();
  }
};

EnginePrograms& Engine() {
  static EnginePrograms programs;
  return programs;
}

const char* const kLuaPrograms = R"(
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function fib_main(n) return fib(n) end

function loop(n)
  local i, s, k = 0, 0, 0
  local a = {}
  for j = 1, 64 do a[j] = 0 end
  while i < n do
    k = i % 64 + 1
    a[k] = a[k] + i
    s = (s + a[k] * 3) & 0xFFFFFF
    i = i + 1
  end
  return s
end

function append(n)
  local s, i = "", 0
  while i < n do
    s = s .. "abc"
    i = i + 1
  end
  return #s
end

function append_buffer(n)
  local t, i = {}, 0
  while i < n do
    t[#t + 1] = "abc"
    i = i + 1
  end
  return #table.concat(t)
end
)";

struct LuaPrograms {
  lua_State* L = luaL_newstate();
  LuaPrograms() {
    luaL_openlibs(L);
    if (luaL_dostring(L, kLuaPrograms) != LUA_OK) std::abort();
  }
  ~LuaPrograms() { lua_close(L); }
  lua_Integer Call(const char* name, lua_Integer n) {
    lua_getglobal(L, name);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
    const lua_Integer r = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return r;
  }
};

LuaPrograms& Lua() {
  static LuaPrograms programs;
  return programs;
}

void RunEngine(benchmark::State& state, int32_t procedure) {
  ScriptEngine& e = *Engine().engine;
  for (auto _ : state) {
    if (!e.RunProcedure(procedure)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(e.IntVars().data());
  }
}

void BM_Engine_Fib(benchmark::State& s) {
  RunEngine(s, Engine().fibMain);
  s.counters["result"] = Engine().engine->IntVars()[0];
}
void BM_Lua_Fib(benchmark::State& s) {
  lua_Integer r = 0;
  for (auto _ : s) benchmark::DoNotOptimize(r = Lua().Call("fib_main", kFibN));
  s.counters["result"] = static_cast<double>(r);
}
void BM_Engine_Loop(benchmark::State& s) {
  RunEngine(s, Engine().loop);
  s.counters["result"] = Engine().engine->IntVars()[1];
}
void BM_Lua_Loop(benchmark::State& s) {
  lua_Integer r = 0;
  for (auto _ : s) benchmark::DoNotOptimize(r = Lua().Call("loop", kLoopN));
  s.counters["result"] = static_cast<double>(r);
}
void BM_Engine_Append(benchmark::State& s) {
  RunEngine(s, Engine().append);
  s.counters["result"] = static_cast<double>(Engine().engine->StringVars()[0].size());
}
void BM_Lua_Append(benchmark::State& s) {
  lua_Integer r = 0;
  for (auto _ : s) benchmark::DoNotOptimize(r = Lua().Call("append", kAppendN));
  s.counters["result"] = static_cast<double>(r);
}
void BM_Lua_AppendBuffer(benchmark::State& s) {
  lua_Integer r = 0;
  for (auto _ : s) benchmark::DoNotOptimize(r = Lua().Call("append_buffer", kAppendN));
  s.counters["result"] = static_cast<double>(r);
}

BENCHMARK(BM_Engine_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_AppendBuffer)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's best time per iteration over its repetitions for
// the ratios: the least disturbed run of each side.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
      auto [it, fresh] = seconds.try_emplace(r.run_name.function_name, t);
      if (!fresh && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace pellamy

int main(int argc, char** argv) {
  // Five repetitions unless asked otherwise: the ratios take the best of each.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  pellamy::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* name, const char* engine, const char* lua) {
    auto e = reporter.seconds.find(engine), l = reporter.seconds.find(lua);
    if (e == reporter.seconds.end() || l == reporter.seconds.end()) return;
    std::printf("%-34s engine / Lua = %.2f\n", name, e->second / l->second);
  };
  std::printf("\n");
  ratio("recursive Fibonacci", "BM_Engine_Fib", "BM_Lua_Fib");
  ratio("counting loop with array elements", "BM_Engine_Loop", "BM_Lua_Loop");
  ratio("appending to a string (s = s .. x)", "BM_Engine_Append", "BM_Lua_Append");
  ratio("appending, Lua with table.concat", "BM_Engine_Append", "BM_Lua_AppendBuffer");
  benchmark::Shutdown();
  return 0;
}
