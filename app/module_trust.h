#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/profile.h"
#include "host/ui_language.h"

namespace pellamy {

class ScriptEngine;

// What a module can do beyond its own character, settings and pictures,
// as its code shows: start programs (natives StartProcess and
// QueryStartProcess), with the command lines it writes as constants.
struct ModuleRequests {
  bool startsPrograms = false;
  std::vector<std::string> commandLines;  // cp932, each once, in code order
};

// The question put to the user before such a module's OnLoad runs.
struct TrustQuestion {
  std::string moduleName;  // cp932
  std::string modulePath;  // native path
  ModuleRequests requests;
  // The file carries the mark a browser leaves on a download (Linux:
  // the user.xdg.origin.url attribute; Windows: a Zone.Identifier stream of
  // the internet zones); origin is the address it names, when it does.
  bool downloaded = false;
  std::string origin;  // UTF-8
};

// Unanswered: the question went away without an answer (the program is
// ending): nothing is allowed and nothing kept.
enum class TrustAnswer { Allow, AllowOnce, Deny, Unanswered };

// The question's texts in the user's language, UTF-8: the host shows them
// as plain text, never as markup, since the module chose its name.
struct TrustQuestionTexts {
  std::string caption;
  std::string text;
  std::string allow;
  std::string allowOnce;
  std::string deny;
};
TrustQuestionTexts TrustQuestionTextsFor(const TrustQuestion& question, UiLanguage language);

// What the user decided for a module file earlier.
enum class KeptTrust { None, Allowed, Denied };

// Who may run programs. A module whose code starts none loads without a
// question. Any other is allowed only when the user trusts it without
// asking (the installed samples, a module built from the user's own source,
// one named by --trust) or answers the question with Allow or Allow this
// time; Allow and Don't allow are kept in the host's settings file under a
// digest of the module file's bytes, so a changed file asks again.
class ModuleTrust {
 public:
  // SHA-256 of the bytes, as 64 lower-case hex digits (the platform's).
  using Digest = std::function<std::string(const std::vector<uint8_t>& bytes)>;
  // Shows the question and waits for the answer.
  using Ask = std::function<TrustAnswer(const TrustQuestion& question)>;
  // The download mark of a file: true when it has one, origin the address.
  using DownloadMark = std::function<bool(const std::string& path, std::string& origin)>;

  ModuleTrust(ProfileService& profile, FileService& files, std::string settingsPath, Digest digest,
              Ask ask, DownloadMark downloadMark);

  // Modules in this folder (the samples installed with the program) or at
  // this path are trusted without asking. Paths as the session holds them
  // (absolute).
  void TrustFolder(const std::string& folder) { trustedFolders_.push_back(folder); }
  void TrustPath(const std::string& path) { trustedPaths_.push_back(path); }

  // Sets what the engine's module, just loaded, may do: asks when needed.
  // Runs no script.
  void Decide(ScriptEngine& engine);

  // The kept answer for a module file (None when there is none, or the file
  // cannot be read); Forget drops it, so the next load asks again.
  KeptTrust Kept(const std::string& modulePath);
  void Forget(const std::string& modulePath);

 private:
  bool TrustedWithoutAsking(const std::string& path) const;
  std::string DigestOf(const std::string& path);
  KeptTrust KeptFor(const std::string& digest);

  ProfileService& profile_;
  FileService& files_;
  std::string settingsPath_;
  Digest digest_;
  Ask ask_;
  DownloadMark downloadMark_;
  std::vector<std::string> trustedFolders_;
  std::vector<std::string> trustedPaths_;
};

// The requests of a loaded module, from its code (the disassembler's
// reading of every procedure).
ModuleRequests FindModuleRequests(const ScriptEngine& engine);

}  // namespace pellamy
