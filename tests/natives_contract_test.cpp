// Every row of the native list against the natives the program registers:
// each family registers exactly its rows, and each native keeps the contract
// its row states, run by a real ScriptEngine on the headless host.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/script_engine.h"
#include "engine/tokens.h"
#include "host/headless/headless_host.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"
#include "natives/random_source.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/token_builder.h"

namespace pellamy {

void PrintTo(const NativeInfo& row, std::ostream* out) {
  *out << row.name << " (" << row.id << ")";
}

namespace {

namespace fs = std::filesystem;

std::vector<NativeFamily> Families() {
  std::vector<NativeFamily> families;
  for (size_t k = 0; k < kNativeFamilyCount; ++k) families.push_back(static_cast<NativeFamily>(k));
  return families;
}

std::vector<int32_t> ListedIds(bool (*keep)(const NativeInfo&, NativeFamily), NativeFamily family) {
  std::vector<int32_t> ids;
  for (const NativeInfo& row : AllNatives())
    if (keep(row, family)) ids.push_back(row.id);
  return ids;
}

TEST(NativeRegistration, EachFamilyRegistersExactlyItsRowsOfTheList) {
  for (NativeFamily family : Families()) {
    NativeTable table;
    RegisterFamilyNatives(table, family);
    const std::vector<int32_t> expected =
        ListedIds([](const NativeInfo& row, NativeFamily f) { return row.family == f; }, family);
    EXPECT_FALSE(expected.empty()) << NativeFamilyName(family) << " has no rows";
    EXPECT_EQ(table.Ids(), expected) << NativeFamilyName(family);
  }
}

TEST(NativeRegistration, AllNativesAreExactlyTheRowsOfTheList) {
  NativeTable table;
  RegisterAllNatives(table);
  const std::vector<int32_t> expected =
      ListedIds([](const NativeInfo&, NativeFamily) { return true; }, NativeFamily::Character);
  EXPECT_EQ(table.Size(), AllNatives().size());
  EXPECT_EQ(table.Ids(), expected);
  for (const NativeInfo& row : AllNatives()) EXPECT_NE(table.Find(row.id), nullptr) << row.name;
}

// ---------------------------------------------------------------------------
// The contract. Each argument is built so that reading it runs a probe that
// notes its position: an expression is a call of a probe, a variable has a
// subscript that is one. The native must read them all, in order, exactly
// up to their end; store its result with the setter of its row; and, when
// its row names no result, leave the register as the last probe left it
// (or as it was, when it reads nothing). The probes answer with values a
// native of any family takes without harm on the headless host: no program
// of that name, no file, no process of that handle.

constexpr int32_t kProbeInt = 900;
constexpr int32_t kProbeReal = 901;
constexpr int32_t kProbeString = 902;
constexpr int32_t kProbeAnswer = 2;
constexpr char kProbeText[] = "<probe>";
constexpr uint32_t kMark = 0xC0FFEE;
constexpr int32_t kVars = 4;

class ContractTest : public ::testing::TestWithParam<NativeInfo> {
 protected:
  void SetUp() override {
    folder = test::MakeScratchFolder("natcontract");
    headless.dialogs.stream = nullptr;
    headless.processes.stream = nullptr;
    headless.console.stream = nullptr;
    headless.console.keepOutput = true;
  }
  void TearDown() override {
    engine.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // One probe per result kind; each reads one int expression, its position.
  void RegisterProbes() {
    auto probe = [this](NativeResult kind) {
      return [this, kind](ScriptEngine& e, Cursor& c, CallFrame* f) {
        log.push_back(e.EvalInt(c, f));
        lastProbe = kind;
        if (kind == NativeResult::Real)
          e.SetResultReal(static_cast<float>(kProbeAnswer));
        else if (kind == NativeResult::String)
          e.SetResultString(kProbeText);
        else
          e.SetResultInt(kProbeAnswer);
      };
    };
    engine->RegisterNative(kProbeInt, probe(NativeResult::Int));
    engine->RegisterNative(kProbeReal, probe(NativeResult::Real));
    engine->RegisterNative(kProbeString, probe(NativeResult::String));
  }

  fs::path folder;
  HeadlessHost headless;
  std::unique_ptr<ScriptEngine> engine;
  std::vector<int32_t> log;
  NativeResult lastProbe = NativeResult::None;
};

tb::Code ProbedArgument(NativeArg kind, int32_t position) {
  const tb::Code index = tb::Int(position);
  switch (kind) {
    case NativeArg::IntExpr:
      return tb::Expr(tb::CallNative(kProbeInt, tb::Expr(index)));
    case NativeArg::RealExpr:
      return tb::Expr(tb::CallNative(kProbeReal, tb::Expr(index)));
    case NativeArg::StringExpr:
      return tb::StrCallNative(kProbeString, tb::Expr(index));
    case NativeArg::IntVar:
    case NativeArg::RealVar:
    case NativeArg::StringVar:
      break;
  }
  const uint16_t indexed = kind == NativeArg::IntVar    ? tok::kModuleIntIndexed
                           : kind == NativeArg::RealVar ? tok::kModuleRealIndexed
                                                        : tok::kModuleStringIndexed;
  // One subscript of extent 0: whatever the probe answers, element 0.
  return tb::Indexed(indexed, {{0, tb::CallNative(kProbeInt, tb::Expr(index))}}, 0);
}

TEST_P(ContractTest, ReadsItsArgumentsInOrderAndKeepsTheRegisterAsItsRowSays) {
  const NativeInfo& row = GetParam();
  tb::Code args;
  std::vector<int32_t> order;
  for (size_t k = 0; k < row.ArgumentCount(); ++k) {
    args += ProbedArgument(row.ArgumentAt(k), static_cast<int32_t>(k));
    order.push_back(static_cast<int32_t>(k));
  }
  ModuleWriter w = test::OneProcedureModule("Contract", args + tb::Return());
  w.intCount = kVars;
  w.uintCount = kVars;
  w.stringCount = kVars;
  w.realCount = kVars;
  engine = std::make_unique<ScriptEngine>((folder / "contract.plw").string(), headless.Services(),
                                          (folder / "pellamy.ini").string());
  RegisterAllNatives(engine->Natives());
  RegisterProbes();
  ASSERT_TRUE(engine->LoadModuleBytes(w.Build(false)));

  SeedRandom(1);
  engine->SetResultUInt(kMark);
  Cursor cursor = ModuleWriter::CodeOffset(0);
  CallFrame frame;
  engine->CallNative(row.id, cursor, &frame);
  EXPECT_EQ(cursor, ModuleWriter::CodeOffset(args.size())) << "misread its arguments";
  EXPECT_EQ(log, order) << "read its arguments out of order";

  const ResultRegister& r = engine->Result();
  switch (row.result) {
    case NativeResult::None:
      switch (lastProbe) {
        case NativeResult::None:
          EXPECT_EQ(r.kind, ValueKind::UInt);
          EXPECT_EQ(r.uintValue, kMark);
          break;
        case NativeResult::String:
          EXPECT_EQ(r.kind, ValueKind::String);
          EXPECT_EQ(r.textValue, kProbeText);
          break;
        case NativeResult::Real:
          EXPECT_EQ(r.kind, ValueKind::Real);
          EXPECT_EQ(r.realValue, static_cast<float>(kProbeAnswer));
          break;
        default:
          EXPECT_EQ(r.kind, ValueKind::Int);
          EXPECT_EQ(r.intValue, kProbeAnswer);
          break;
      }
      break;
    case NativeResult::Int:
      EXPECT_EQ(r.kind, ValueKind::Int);
      break;
    case NativeResult::UInt:
      EXPECT_EQ(r.kind, ValueKind::UInt);
      break;
    case NativeResult::String:
      EXPECT_EQ(r.kind, ValueKind::String);
      break;
    case NativeResult::Real:
      EXPECT_EQ(r.kind, ValueKind::Real);
      break;
  }
}

std::vector<NativeInfo> Rows() { return {AllNatives().begin(), AllNatives().end()}; }

INSTANTIATE_TEST_SUITE_P(EveryRow, ContractTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<NativeInfo>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pellamy
