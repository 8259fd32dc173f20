/*
 * Decides whether a loaded module may start programs, and remembers the answer. Decide checks the
 * trusted paths and folders, then has FindModuleRequests read the module's code, then looks for an
 * answer kept under the file's digest, and only after that puts the question, whose wording
 * TrustQuestionTextsFor supplies. Kept and Forget reach the stored answers through the same
 * digest, so an answer follows the file's bytes and not its path.
 */
#include "app/module_trust.h"

#include <algorithm>

#include "app/ui_texts.h"
#include "engine/script_engine.h"
#include "host/process.h"
#include "host/text.h"
#include "natives/native_catalog.h"
#include "tools/plw/disassembler.h"
#include "tools/plw/procedure_table.h"

namespace pellamy {
namespace {

// The host's section of kept answers: keys are the digests of module files.
constexpr char kAllowed[] = "allow";
constexpr char kDenied[] = "deny";

// The largest module file the engine reads; a larger one never loads.
constexpr size_t kMaxDigestedFile = size_t{1} << 30;

// Constant command lines shown in the question, at most this many. Each is
// shown whole: a cut could hide what the line does.
constexpr size_t kShownCommandLines = 8;

bool StartsPrograms(int32_t id) {
  return id == ToInt(NativeId::StartProcess) || id == ToInt(NativeId::QueryStartProcess);
}

// Whether path lies in folder or below it (both absolute, as the session
// holds them).
bool InFolder(const std::string& path, std::string folder) {
  // A step up could lead out of the folder again.
  for (const char* up : {"/../", "\\..\\", "/..\\", "\\../"}) {
    if (path.find(up) != std::string::npos) return false;
  }
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // The size test leaves out the folder itself and keeps path[folder.size()] in range. The
  // separator test below keeps out siblings with a longer name: for the folder /a/mod, /a/mod/x
  // lies inside and /a/models/x does not. A folder made of separators only is trimmed to nothing
  // and holds no path.
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '/' || path[folder.size()] == '\\');
}

std::string CommandLineShown(const std::string& cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  // One line each: a line break in the text would let it pose as the
  // question's own words.
  for (char& ch : utf8) {
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  }
  return utf8;
}

}  // namespace

ModuleRequests FindModuleRequests(const ScriptEngine& engine) {
  ModuleRequests requests;
  const ModuleImage& image = engine.Module().Image();
  const plw::ProcedureTable table = plw::FindProcedures(image);
  const plw::Disassembler disassembler(image, table);
  for (const plw::ProcedureEntry& entry : table.entries) {
    for (const plw::NativeCall& call : disassembler.Decode(entry).calls) {
      if (!StartsPrograms(call.id)) continue;
      requests.startsPrograms = true;
      // startsPrograms is already set, so a call without a constant command line still brings up
      // the question; there is just no line to show for it.
      if (call.literals.empty() || call.literals.front().empty()) continue;
      // What the platform would run: the text up to its first NUL; one past
      // the host's buffer is never started.
      const std::string& literal = call.literals.front();
      const std::string line = literal.substr(0, literal.find('\0'));
      if (line.size() > kMaxCommandLine) continue;
      // Searching the list itself drops repeats and keeps the lines in the order the code has
      // them, which is the order the question shows.
      if (std::find(requests.commandLines.begin(), requests.commandLines.end(), line) ==
          requests.commandLines.end()) {
        requests.commandLines.push_back(line);
      }
    }
  }
  return requests;
}

TrustQuestionTexts TrustQuestionTextsFor(const TrustQuestion& question, UiLanguage language) {
  const bool ja = language == UiLanguage::Japanese;
  TrustQuestionTexts t;
  t.caption = ja ? PELLAMY_JA_TRUST_CAPTION : PELLAMY_EN_TRUST_CAPTION;
  t.allow = ja ? PELLAMY_JA_TRUST_ALLOW : PELLAMY_EN_TRUST_ALLOW;
  t.allowOnce = ja ? PELLAMY_JA_TRUST_ALLOW_ONCE : PELLAMY_EN_TRUST_ALLOW_ONCE;
  t.deny = ja ? PELLAMY_JA_TRUST_DENY : PELLAMY_EN_TRUST_DENY;
  const std::string name = Cp932ToUtf8(question.moduleName);
  std::string& s = t.text;
  s = ja ? "モジュール「" + name + "」は、このコンピューターでプログラムを実行しようとしています。"
         : "The module \"" + name + "\" wants to run programs on this computer.";
  s += "\n\n";
  s += ja ? "ファイル: " : "File: ";
  s += question.modulePath;
  if (question.downloaded) {
    s += "\n\n";
    s += ja ? "このファイルはインターネットからダウンロードされたものです"
            : "This file was downloaded from the internet";
    if (!question.origin.empty()) s += (ja ? "（" : " (") + question.origin + (ja ? "）" : ")");
    s += ja ? "。" : ".";
  }
  const std::vector<std::string>& lines = question.requests.commandLines;
  if (!lines.empty()) {
    s += "\n\n";
    s += ja ? "モジュールに書かれているコマンド:" : "Commands written in the module:";
    // With ten lines, the first eight are shown and the ellipsis follows, so the user can tell
    // that the list goes on.
    for (size_t i = 0; i < lines.size() && i < kShownCommandLines; ++i)
      s += "\n    " + CommandLineShown(lines[i]);
    if (lines.size() > kShownCommandLines) s += "\n    …";
  }
  s += "\n\n";
  s += ja ? "許可すると、このモジュールはあなたの権限で何でも実行できます（ファイルの変更や削除も）"
            "。"
            "信頼できる作者のモジュールだけを許可してください。「許可しない」でもモジュールは動き"
            "ますが、プログラムは実行されません。"
          : "Once allowed, the module can run anything with your rights, changing or deleting "
            "your files too. Allow only modules from an author you trust. With \"Don't allow\" "
            "the module runs, but starts no program.";
  return t;
}

ModuleTrust::ModuleTrust(ProfileService& profile, FileService& files, std::string settingsPath,
                         Digest digest, Ask ask, DownloadMark downloadMark)
    : profile_(profile),
      files_(files),
      settingsPath_(std::move(settingsPath)),
      digest_(std::move(digest)),
      ask_(std::move(ask)),
      downloadMark_(std::move(downloadMark)) {}

bool ModuleTrust::TrustedWithoutAsking(const std::string& path) const {
  // The match is exact, so a path must be registered in the same absolute spelling the engine
  // reports for its module.
  if (std::find(trustedPaths_.begin(), trustedPaths_.end(), path) != trustedPaths_.end())
    return true;
  return std::any_of(trustedFolders_.begin(), trustedFolders_.end(),
                     [&path](const std::string& folder) { return InFolder(path, folder); });
}

// Empty when the file cannot be read: nothing is kept for it then.
std::string ModuleTrust::DigestOf(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (files_.ReadFile(path, kMaxDigestedFile, bytes) != FileReadResult::Read) return {};
  // Without a digest function the result is empty too, and the module is then treated as one with
  // no kept answer.
  return digest_ ? digest_(bytes) : std::string();
}

KeptTrust ModuleTrust::KeptFor(const std::string& digest) {
  if (digest.empty()) return KeptTrust::None;
  char buffer[16];
  const size_t n =
      profile_.ReadString(settingsPath_, kModuleTrustSection, digest, "", buffer, sizeof buffer);
  const std::string value(buffer, n);
  // Only these two exact words count. Anything else in the settings file reads as None, and Decide
  // then puts the question.
  if (value == kAllowed) return KeptTrust::Allowed;
  if (value == kDenied) return KeptTrust::Denied;
  return KeptTrust::None;
}

KeptTrust ModuleTrust::Kept(const std::string& modulePath) { return KeptFor(DigestOf(modulePath)); }

void ModuleTrust::Forget(const std::string& modulePath) {
  const std::string digest = DigestOf(modulePath);
  if (!digest.empty()) profile_.WriteString(settingsPath_, kModuleTrustSection, digest, "");
}

void ModuleTrust::Decide(ScriptEngine& engine) {
  // The right is taken away first, so that the early returns below that grant nothing, and the
  // time while the question is open, leave the engine without it.
  engine.AllowProcesses(false);
  const std::string& path = engine.ModulePath();
  if (TrustedWithoutAsking(path)) {
    engine.AllowProcesses(true);
    return;
  }
  TrustQuestion question;
  question.requests = FindModuleRequests(engine);
  // No call that starts a program was found in the code, so the user is not troubled and the right
  // stays off.
  if (!question.requests.startsPrograms) return;
  const std::string digest = DigestOf(path);
  {
    switch (KeptFor(digest)) {
      case KeptTrust::Allowed:
        engine.AllowProcesses(true);
        return;
      case KeptTrust::Denied:
        return;
      case KeptTrust::None:
        break;
    }
  }
  question.moduleName = engine.Module().ModuleName();
  question.modulePath = path;
  if (downloadMark_) question.downloaded = downloadMark_(path, question.origin);
  // With no Ask set the answer is Deny, and it is kept like one the user gave.
  const TrustAnswer answer = ask_ ? ask_(question) : TrustAnswer::Deny;
  engine.AllowProcesses(answer == TrustAnswer::Allow || answer == TrustAnswer::AllowOnce);
  // AllowOnce holds for this engine only and Unanswered allows nothing; neither is stored, so the
  // same file leads to the question again next time. An empty digest gives no key to store under,
  // so even Allow is not kept then.
  if (digest.empty() || (answer != TrustAnswer::Allow && answer != TrustAnswer::Deny)) return;
  profile_.WriteString(settingsPath_, kModuleTrustSection, digest,
                       answer == TrustAnswer::Allow ? kAllowed : kDenied);
}

}  // namespace pellamy
