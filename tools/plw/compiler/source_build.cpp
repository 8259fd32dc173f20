/*
 * Turns a source into a module file with a source map beside it, and tracks the files behind that
 * module so that a host can rebuild it on a change. BuildModuleFile runs the compiler, writes the
 * module first and then the map, which carries the module's size and hash. SourceWatch wraps it in
 * a thread: StartBuild stamps the files and launches the build, the thread leaves its results in
 * the Job, and FinishBuild joins it and moves them into the watch. Touched, Poll and
 * ChangedSinceBuild then compare fresh stamps with those kept from that build.
 */
#include "tools/plw/compiler/source_build.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "host/file_names.h"
#include "host/files.h"
#include "host/text.h"
#include "module/source_map.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy::lang {

bool BuildModuleFile(const std::string& source, const std::string& output, bool compress,
                     bool removeOldOnFailure, std::vector<std::string>& errors,
                     std::vector<std::string>* resourceFiles, std::vector<std::string>* warnings,
                     bool warningsAreErrors, const std::vector<std::string>* includePath) {
  errors.clear();
  if (warnings != nullptr) warnings->clear();
  if (resourceFiles != nullptr) resourceFiles->clear();
  std::error_code sizeError;
  // A size that cannot be read does not end the build here; only a known size over the limit does.
  // A source of exactly 16777216 bytes still passes.
  const uintmax_t sourceSize = std::filesystem::file_size(NativeFilePath(source), sizeError);
  if (!sizeError && sourceSize > kSourceSizeMax) {
    errors.push_back(source + ": the source is " + std::to_string(sourceSize) +
                     " bytes; a source may be at most " + std::to_string(kSourceSizeMax >> 20) +
                     " MB");
    return false;
  }
  ModuleWriter writer;
  Diagnostics diag(source);
  SourceMap map;
  const std::string mapPath = SourceMapPathFor(output);
  bool compiled = CompileFile(source, writer, diag, &map, resourceFiles, includePath);
  // With warningsAreErrors the warnings list stays empty, since the warnings come out through
  // errors below.
  if (warningsAreErrors) {
    compiled = compiled && diag.Warnings().empty();
  } else if (warnings != nullptr) {
    for (const Diagnostic& d : diag.Warnings()) warnings->push_back(Diagnostics::Format(d));
  }
  if (!compiled) {
    for (const Diagnostic& d : warningsAreErrors ? diag.All() : diag.Errors())
      errors.push_back(Diagnostics::Format(d));
    if (removeOldOnFailure) {
      std::error_code ec;
      std::filesystem::remove(NativeFilePath(output), ec);
      std::filesystem::remove(NativeFilePath(mapPath), ec);
    }
    return false;
  }
  const std::vector<uint8_t> file = writer.Build(compress);
  SystemFileService files;
  if (!files.ReplaceFile(output, std::string(file.begin(), file.end()))) {
    errors.push_back("plw: cannot write '" + output + "'");
    return false;
  }
  // The map beside it, for the module file as written.
  map.moduleSize = file.size();
  map.moduleHash = Fnv1a64(file.data(), file.size());
  // The map is in the core's code page, as the messages it goes into.
  if (!Utf8ToCp932(source, map.source)) map.source = source;
  // Entry 0 is left out; the source itself is in map.source.
  for (size_t i = 1; i < diag.Files().size(); ++i) {
    std::string file;
    if (!Utf8ToCp932(diag.Files()[i], file)) file = diag.Files()[i];
    map.files.push_back(std::move(file));
  }
  if (!files.ReplaceFile(mapPath, map.Format())) {
    errors.push_back("plw: cannot write '" + mapPath + "'");
    return false;
  }
  return true;
}

std::string WatchedModulePath(const std::string& source) {
  const size_t slash = source.find_last_of("/\\");
  const size_t dot = source.find_last_of('.');
  // A dot counts only after the last slash: a.b/main has no extension and gives a.b/main.plw.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string stem = hasExtension ? source.substr(0, dot) : source;
  // A source that is itself named .plw must not be overwritten.
  if (hasExtension && source.substr(dot) == ".plw") stem = source;
  return stem + ".plw";
}

FileStamp StampOfFile(const std::string& file) {
  FileStamp stamp;
  std::error_code error;
  const std::filesystem::path path = NativeFilePath(file);
  const auto time = std::filesystem::last_write_time(path, error);
  // On an error the stamp stays at its defaults, so a missing file compares equal to itself and
  // differs once it appears.
  if (error) return stamp;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return stamp;
  stamp.exists = true;
  stamp.size = size;
  stamp.time = static_cast<int64_t>(time.time_since_epoch().count());
  return stamp;
}

// What a build on its thread reads and gives; the thread touches nothing
// else of the watch but its fixed members.
struct SourceWatch::Job {
  std::vector<Stamp> before;
  std::vector<std::string> resources;  // as named before the build
  bool ok = false;
  bool renamed = false;  // a source that parsed named other files
  std::vector<std::string> errors;
  std::vector<std::string> named;
  std::vector<Stamp> namedStamps;  // the new files' stamps, when renamed
  std::thread thread;
};

// module_ is made from source_, not from the moved-from parameter; this relies on source_ being
// declared first.
SourceWatch::SourceWatch(std::string source, StampFunction stamp)
    : source_(std::move(source)), module_(WatchedModulePath(source_)), stamp_(std::move(stamp)) {}

SourceWatch::~SourceWatch() {
  // The thread uses this object and the Job, and destroying a joinable std::thread ends the
  // process, so a running build is waited for and its result dropped.
  if (job_ && job_->thread.joinable()) job_->thread.join();
}

std::vector<std::string> SourceWatch::Files() const {
  // The source comes first, then the resources in order. Stamps are compared by position, so
  // namedStamps must be filled in this same order.
  std::vector<std::string> files{source_};
  files.insert(files.end(), resources_.begin(), resources_.end());
  return files;
}

std::vector<SourceWatch::Stamp> SourceWatch::StampsNow() const {
  std::vector<Stamp> stamps;
  for (const std::string& file : Files()) stamps.push_back(stamp_(file));
  return stamps;
}

bool SourceWatch::Build(std::vector<std::string>& errors) {
  StartBuild(nullptr);
  return FinishBuild(errors);
}

void SourceWatch::StartBuild(std::function<void()> done) {
  // While a job is held a second call does nothing, and its done is not called.
  if (job_) return;
  job_ = std::make_unique<Job>();
  job_->before = StampsNow();
  job_->resources = resources_;
  // The Job is on the heap, so this reference holds until FinishBuild joins the thread.
  Job& job = *job_;
  job.thread = std::thread([this, &job, done = std::move(done)] {
    // Any failure of the compile, running out of memory included, is a
    // failed build: the host and its running module stay.
    try {
      // A failed build keeps the old module file, as the host may go on running it.
      job.ok = BuildModuleFile(source_, module_, true, false, job.errors, &job.named);
    } catch (const std::bad_alloc&) {
      job.ok = false;
      job.named.clear();
      job.errors.assign({source_ + ": out of memory while building the module"});
    } catch (const std::exception& e) {
      job.ok = false;
      job.named.clear();
      job.errors.assign({source_ + ": the build failed: " + e.what()});
    }
    // A source that did not parse names only the files it includes: its old
    // files stay watched, and the included ones join them.
    if (!job.ok) {
      std::vector<std::string> merged = job.resources;
      for (std::string& file : job.named) {
        if (std::find(merged.begin(), merged.end(), file) == merged.end())
          merged.push_back(std::move(file));
      }
      job.named = std::move(merged);
    }
    // Compared in order, so the same files in another order count as renamed too. The stamps in
    // before belong to the old list and could not be matched with the new one.
    job.renamed = job.named != job.resources;
    if (job.renamed) {
      job.namedStamps.push_back(stamp_(source_));
      for (const std::string& file : job.named) job.namedStamps.push_back(stamp_(file));
    }
    if (done) done();
  });
}

bool SourceWatch::FinishBuild(std::vector<std::string>& errors) {
  if (!job_) return false;
  // Joined before anything is read, because the thread writes into the Job until it ends.
  job_->thread.join();
  const std::unique_ptr<Job> job = std::move(job_);
  resources_ = std::move(job->named);
  // Set after a failed build as well, so a source with errors is not built again until a file
  // changes.
  built_ = job->renamed ? std::move(job->namedStamps) : std::move(job->before);
  seen_ = built_;
  pending_.reset();
  errors = std::move(job->errors);
  return job->ok;
}

bool SourceWatch::ChangedSinceBuild() const { return StampsNow() != built_; }

bool SourceWatch::Touched() {
  std::vector<Stamp> now = StampsNow();
  if (now == seen_) return false;
  // The new state is kept at once, so one change is reported once.
  seen_ = std::move(now);
  return true;
}

bool SourceWatch::Poll() {
  std::vector<Stamp> now = StampsNow();
  if (now == built_) {
    pending_.reset();
    return false;
  }
  // Stamps A, B, B over three polls give false, false, true. It then stays true on each poll until
  // a build finishes or the files change again.
  if (pending_ && *pending_ == now) return true;
  pending_ = std::move(now);
  return false;
}

}  // namespace pellamy::lang
