#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellamy::lang {

// The largest source a build takes. A compile holds many times its
// source's size (a 30 MB source took 2.5 GB), so a larger one is an error
// that says so, not an hour of paging or a host ended for want of memory.
inline constexpr uint64_t kSourceSizeMax = 16u << 20;

// Compiles the source and writes its module to output: aside first, then
// moved over the old one in one step, so that no half-written module ever
// exists. False with the
// compile errors as `file:line:column: message` lines (or the write's
// failure, a source over kSourceSizeMax, memory running out); a failed build removes an older
// module at output only when removeOldOnFailure is set. resourceFiles, when given, receives the
// files the source names. warnings, when given, receives the warning lines
// (`file:line:column: warning: message`); with warningsAreErrors they go
// among the errors, by place, and any one fails the build. includePath,
// when given, is where included files are looked for after the including
// file's folder (by default the installed kit: InstalledKitFolders()).
bool BuildModuleFile(const std::string& source, const std::string& output, bool compress,
                     bool removeOldOnFailure, std::vector<std::string>& errors,
                     std::vector<std::string>* resourceFiles = nullptr,
                     std::vector<std::string>* warnings = nullptr, bool warningsAreErrors = false,
                     const std::vector<std::string>* includePath = nullptr);

// The module a watched source is built into: beside it, named after it
// with the extension .plw (source.pel gives source.plw).
std::string WatchedModulePath(const std::string& source);

// What tells one version of a file from the next.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t time = 0;  // last write, in the platform's unit
  bool operator==(const FileStamp&) const = default;
};
using StampFunction = std::function<FileStamp(const std::string& path)>;

// The stamp through the standard library. Its time is as fine as the file
// system keeps it on POSIX, but whole seconds with MinGW's runtime, where
// a host passes a finer function of its own.
FileStamp StampOfFile(const std::string& path);

// A source that a host builds, runs and builds again whenever the source,
// a file it includes, or a picture, sound or icon they name changes (live
// reload). Included files are looked for in the installed kit.
class SourceWatch {
 public:
  explicit SourceWatch(std::string source, StampFunction stamp = StampOfFile);

  const std::string& Source() const { return source_; }
  const std::string& ModulePath() const { return module_; }
  // The source and the files it named at the last build that parsed (and
  // the files it includes, also from a build that did not parse).
  std::vector<std::string> Files() const;

  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;
  ~SourceWatch();

  // Builds the module; the files as they were when the build began count
  // as built, so a save during the build is seen by the next Poll.
  bool Build(std::vector<std::string>& errors);
  // The same build on a thread of its own, so that a host's window goes on
  // while a large source compiles: StartBuild notes the files and starts
  // it, done runs on the build's thread as it ends (a host posts itself a
  // message there), and FinishBuild, on the host's thread, waits for it
  // and gives what Build gives. Nothing the host's thread reads of the
  // watch changes before FinishBuild.
  void StartBuild(std::function<void()> done);
  bool FinishBuild(std::vector<std::string>& errors);
  bool Building() const { return job_ != nullptr; }

  // True when the files differ from the last build's.
  bool ChangedSinceBuild() const;
  // For a host told of every change in the watched files' folders: true
  // when the watched files differ from how they were at the last look (or
  // the last build), so that the other files there (a running module's
  // settings file, say) are passed over.
  bool Touched();
  // For a timer: true once a change has been seen and the files then stayed
  // as they were over one more poll (so a save in several writes is whole).
  bool Poll();

 private:
  using Stamp = FileStamp;
  struct Job;
  std::vector<Stamp> StampsNow() const;

  std::string source_;
  std::string module_;
  StampFunction stamp_;
  std::vector<std::string> resources_;
  std::vector<Stamp> built_;
  std::vector<Stamp> seen_;
  std::optional<std::vector<Stamp>> pending_;
  std::unique_ptr<Job> job_;
};

}  // namespace pellamy::lang
