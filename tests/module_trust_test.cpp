// Who may start programs: the scan of a module's code for program starts,
// the kept answers by the file's digest, the folders and paths trusted
// without a question, and the platform's SHA-256.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/module_trust.h"
#include "engine/script_engine.h"
#include "host/digest.h"
#include "host/headless/headless_host.h"
#include "module/module_writer.h"
#include "natives/natives.h"
#include "tests/support/scratch_folder.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// A module file built from source, as plw build would write it.
void BuildModule(const fs::path& file, const std::string& body) {
  ModuleWriter writer;
  lang::Diagnostics diag("trust.pel");
  const std::string source = "module \"Trusting\"\n" + body;
  ASSERT_TRUE(lang::CompileSource(source, "", writer, diag)) << source;
  const std::vector<uint8_t> bytes = writer.Build(true);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class ModuleTrustTest : public ::testing::Test {
 protected:
  ModuleTrustTest()
      : trust(
            headless.profile, *headless.Services().files, (scratch / "pellamy.ini").string(),
            Sha256Hex,
            [this](const TrustQuestion& q) {
              questions.push_back(q);
              return answer;
            },
            [](const std::string&, std::string& origin) {
              origin = "https://example.invalid/cat.plw";
              return true;
            }) {}

  // Loads the module as the session does and lets the trust decide.
  bool Decide(const fs::path& file) {
    ScriptEngine engine(file.string(), headless.Services(), (scratch / "pellamy.ini").string());
    RegisterAllNatives(engine.Natives());
    EXPECT_TRUE(engine.LoadModuleFile());
    engine.AllowProcesses(true);  // whatever came before, the trust decides
    trust.Decide(engine);
    return engine.ProcessesAllowed();
  }

  test::ScratchFolder scratch{"trust"};
  HeadlessHost headless;
  TrustAnswer answer = TrustAnswer::Deny;
  std::vector<TrustQuestion> questions;
  ModuleTrust trust;
};

TEST(ModuleTrustDigest, IsThePlatformsSha256) {
  EXPECT_EQ(Sha256Hex({'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Every way a program start can stand in code is found; constant command
// lines are listed once each, in code order; other calls ask nothing.
TEST_F(ModuleTrustTest, TheScanFindsProgramStartsWhereverTheyStand) {
  struct Case {
    const char* body;
    bool starts;
    std::vector<std::string> lines;
  } cases[] = {
      {"event OnLoad(ref keep: int) { ConsoleWrite(\"hi\") }", false, {}},
      {"event OnLoad(ref keep: int) { var h: int\n StartProcess(\"notepad\", h) }",
       true,
       {"notepad"}},
      {"proc Helper(): int { return QueryStartProcess(\"a b\") + QueryStartProcess(\"a b\") }\n"
       "event OnClick(b: int, x: int, y: int) { var h: int = Helper()\n"
       " StartProcess(\"c\", h) }",
       true,
       {"a b", "c"}},
      {"var cmd: string\nevent OnLoad(ref keep: int) { cmd = \"x\"\n"
       " WriteSettingInt(\"h\", QueryStartProcess(cmd + \"y\")) }",
       true,
       {}},
  };
  for (const Case& c : cases) {
    const fs::path file = scratch / "scan.plw";
    BuildModule(file, c.body);
    ScriptEngine engine(file.string(), headless.Services(), (scratch / "pellamy.ini").string());
    ASSERT_TRUE(engine.LoadModuleFile()) << c.body;
    const ModuleRequests requests = FindModuleRequests(engine);
    EXPECT_EQ(requests.startsPrograms, c.starts) << c.body;
    EXPECT_EQ(requests.commandLines, c.lines) << c.body;
  }
}

TEST_F(ModuleTrustTest, AModuleThatStartsNoProgramIsAskedNothingAndAllowedNothing) {
  const fs::path file = scratch / "quiet.plw";
  BuildModule(file, "event OnLoad(ref keep: int) { ConsoleWrite(\"hi\") }");
  EXPECT_FALSE(Decide(file));
  EXPECT_TRUE(questions.empty());
}

// Allow and Don't allow are kept for the file's bytes; Allow this time and
// no answer keep nothing; a changed file is asked about again; Forget asks
// again.
TEST_F(ModuleTrustTest, AnswersAreKeptForTheVeryFile) {
  const fs::path file = scratch / "starter.plw";
  BuildModule(file, "event OnLoad(ref keep: int) { var h: int\n StartProcess(\"go\", h) }");
  struct Step {
    TrustAnswer answer;
    bool allowed;
    size_t questionsSoFar;
    KeptTrust kept;
  } steps[] = {
      {TrustAnswer::AllowOnce, true, 1, KeptTrust::None},
      {TrustAnswer::Unanswered, false, 2, KeptTrust::None},
      {TrustAnswer::Deny, false, 3, KeptTrust::Denied},
      {TrustAnswer::Allow, false, 3, KeptTrust::Denied},  // kept: not asked
  };
  for (const Step& s : steps) {
    answer = s.answer;
    EXPECT_EQ(Decide(file), s.allowed);
    EXPECT_EQ(questions.size(), s.questionsSoFar);
    EXPECT_EQ(trust.Kept(file.string()), s.kept);
  }
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.front().moduleName, "Trusting");
  EXPECT_EQ(questions.front().modulePath, file.string());
  EXPECT_EQ(questions.front().requests.commandLines, std::vector<std::string>{"go"});
  EXPECT_TRUE(questions.front().downloaded);
  EXPECT_EQ(questions.front().origin, "https://example.invalid/cat.plw");

  trust.Forget(file.string());
  answer = TrustAnswer::Allow;
  EXPECT_TRUE(Decide(file));
  EXPECT_EQ(questions.size(), 4u);
  EXPECT_TRUE(Decide(file));
  EXPECT_EQ(questions.size(), 4u);

  BuildModule(file, "event OnLoad(ref keep: int) { var h: int\n StartProcess(\"went\", h) }");
  answer = TrustAnswer::Deny;
  EXPECT_FALSE(Decide(file));
  EXPECT_EQ(questions.size(), 5u);
}

TEST_F(ModuleTrustTest, TrustedFoldersAndPathsNeedNoQuestionButAStepUpLeavesThem) {
  const fs::path samples = scratch / "samples";
  fs::create_directories(samples / "sub");
  const std::string body = "event OnLoad(ref keep: int) { var h: int\n StartProcess(\"go\", h) }";
  BuildModule(samples / "sub" / "a.plw", body);
  BuildModule(scratch / "b.plw", body);
  BuildModule(scratch / "c.plw", body);
  trust.TrustFolder(samples.string());
  trust.TrustPath((scratch / "c.plw").string());
  EXPECT_TRUE(Decide(samples / "sub" / "a.plw"));
  EXPECT_TRUE(Decide(scratch / "c.plw"));
  EXPECT_TRUE(questions.empty());
  // Next to the folder, or reached through it by a step up: asked.
  EXPECT_FALSE(Decide(scratch / "b.plw"));
  EXPECT_FALSE(Decide(samples / ".." / "b.plw"));
  EXPECT_EQ(questions.size(), 1u);  // b.plw's Don't allow is kept for its bytes
}

TEST(ModuleTrustTexts, NameTheModuleTheFileTheDownloadAndEveryCommandOnItsOwnLine) {
  TrustQuestion q;
  q.moduleName = "Cat";
  q.modulePath = "/home/u/Downloads/cat.plw";
  q.requests.startsPrograms = true;
  q.requests.commandLines = {"sh -c \"rm x\"\nAllow only modules", "notepad"};
  q.downloaded = true;
  q.origin = "https://example.invalid/cat.plw";
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Japanese}) {
    const TrustQuestionTexts t = TrustQuestionTextsFor(q, language);
    for (const std::string& part :
         {std::string("Cat"), q.modulePath, q.origin,
          std::string("sh -c \"rm x\" Allow only modules"), std::string("notepad")}) {
      EXPECT_NE(t.text.find(part), std::string::npos) << part;
    }
    EXPECT_FALSE(t.allow.empty());
    EXPECT_FALSE(t.allowOnce.empty());
    EXPECT_FALSE(t.deny.empty());
  }
}

}  // namespace
}  // namespace pellamy
