// Files on POSIX systems. A settings file's lock is a lock on its folder, so
// that no lock file is left beside it; the replacement is a rename, which
// readers see happen in one step.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "host/files.h"

namespace pellamy {
namespace {

// Tries of temporary names before giving up: a name is taken only when a
// killed writer of the same process number left its file.
constexpr int kTemporaryNameTries = 64;
constexpr time_t kStaleTemporarySeconds = 10 * 60;
constexpr int kMaxLinkHops = 40;

// The folder to lock: "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Owns a file descriptor and closes it on each way out of a function; a negative number means
// none. Copying is barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Takes over a descriptor that Lock has already locked, and holds the lock until destroyed.
class FolderLock final : public FileLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock() override {
    flock(fd_, LOCK_UN);
    close(fd_);
  }

 private:
  int fd_;
};

// A write may take only part of the data, so the loop goes on from the bytes already done; an
// interrupted call is simply repeated.
bool WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Threads share a process number, so this shared counter keeps their temporary names apart.
std::atomic<unsigned> temporaryCounter{0};

// The writer's process number when name is one of path's temporary names
// (BASE.~PID.COUNT), else 0.
pid_t TemporaryWriter(const std::string& base, const char* name) {
  const std::string prefix = base + ".~";
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const char* at = name + prefix.size();
  long long pid = 0;
  const char* digits = at;
  while (*at >= '0' && *at <= '9' && pid <= INT32_MAX) pid = pid * 10 + (*at++ - '0');
  if (at == digits || *at != '.' || pid <= 0 || pid > INT32_MAX) return 0;
  const char* counter = ++at;
  while (*at >= '0' && *at <= '9') ++at;
  if (at == counter || *at != '\0') return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary files a killed writer left beside path. Every writer
// holds the file's lock while its temporary exists, so under the lock one
// whose writer is gone is stale; and since a process number is reused, so is
// one untouched for kStaleTemporarySeconds, far longer than any write takes.
// Only regular files of exactly path's temporary form go, nothing else.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    const pid_t writer = TemporaryWriter(base, entry->d_name);
    if (writer == 0) continue;
    struct stat s;
    if (fstatat(dirfd(listing), entry->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(s.st_mode)) {
      continue;
    }
    if (!ProcessRuns(writer) || now - s.st_mtime > kStaleTemporarySeconds) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

}  // namespace

// lstat looks at the link itself, so a link to a folder is a Link. A path that cannot be examined
// for whatever reason counts as Missing.
FileKind SystemFileService::Kind(const std::string& path) {
  struct stat s;
  if (lstat(path.c_str(), &s) != 0) return FileKind::Missing;
  if (S_ISLNK(s.st_mode)) return FileKind::Link;
  if (S_ISREG(s.st_mode)) return FileKind::Regular;
  if (S_ISDIR(s.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

FileReadResult SystemFileService::ReadFile(const std::string& path, size_t maxBytes,
                                           std::vector<uint8_t>& out) {
  return ReadFileChecked(path, maxBytes, 0, nullptr, out);
}

FileReadResult SystemFileService::ReadFileChecked(const std::string& path, size_t maxBytes,
                                                  size_t headSize, const FileHeadCheck& accept,
                                                  std::vector<uint8_t>& out) {
  out.clear();
  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing
                                                 : FileReadResult::Unopenable;
  }
  struct stat s;
  if (fstat(fd.get(), &s) != 0) return FileReadResult::Failed;
  if (!S_ISREG(s.st_mode)) return FileReadResult::NotRegular;
  if (accept) {
    const uint64_t size = static_cast<uint64_t>(s.st_size);
    out.resize(static_cast<size_t>(std::min<uint64_t>(headSize, size)));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = read(fd.get(), out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    if (!accept(size, out.data(), out.size())) {
      out.clear();
      return FileReadResult::Refused;
    }
  }
  if (static_cast<unsigned long long>(s.st_size) > maxBytes) {
    out.clear();
    return FileReadResult::TooLarge;
  }
  try {
    out.reserve(static_cast<size_t>(s.st_size));
  } catch (const std::bad_alloc&) {
    out.clear();
    return FileReadResult::TooLarge;
  }
  char chunk[16384];
  for (;;) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return FileReadResult::Failed;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      out.clear();
      return FileReadResult::TooLarge;
    }
    try {
      out.insert(out.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
      out.clear();
      return FileReadResult::TooLarge;
    }
  }
  return FileReadResult::Read;
}

// Tries a real open without O_CREAT or O_TRUNC, so the file is neither created nor changed; a
// missing one gives false.
bool SystemFileService::CanWrite(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  return fd.get() >= 0;
}

// Waits until the present holder lets go. Each call opens the folder anew, so threads of one
// process exclude each other too, and a caller must not ask for a second lock in the same folder
// while holding one.
std::unique_ptr<FileLock> SystemFileService::Lock(const std::string& path) {
  Descriptor fd(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  while (flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return nullptr;
  }
  return std::make_unique<FolderLock>(fd.release());
}

bool SystemFileService::ReplaceFile(const std::string& path, const std::string& contents) {
  struct stat old;
  const bool existed = stat(path.c_str(), &old) == 0;
  RemoveStaleTemporaries(path);
  std::string temporary;
  int raw = -1;
  for (int i = 0; i < kTemporaryNameTries && raw < 0; ++i) {
    temporary = path + ".~" + std::to_string(getpid()) + "." + std::to_string(temporaryCounter++);
    raw = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  Descriptor fd(raw);
  if (fd.get() < 0) return false;
  bool ok = WriteAll(fd.get(), contents);
  // Not being the old file's owner costs its permissions, not the write.
  if (ok && existed) static_cast<void>(fchmod(fd.get(), old.st_mode & 07777));
  ok = close(fd.release()) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

std::string SystemFileService::LinkTarget(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows in one name.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat s;
    if (lstat(at.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return at;
    std::string target(4096, '\0');
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    at = target.front() == '/' ? target : FolderOf(at) + "/" + target;
  }
  return path;
}

// Puts the current folder in front of a relative path without resolving links or ".."; if that
// folder cannot be had, the path comes back unchanged.
std::string SystemFileService::AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  if (getcwd(folder.data(), folder.size()) == nullptr) return path;
  folder.resize(folder.find('\0'));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + path;
}

// Browsers, download managers and tools that fetch files (wget, curl with
// --xattr) name the address a file came from in this attribute.
bool SystemFileService::DownloadMark(const std::string& path, std::string& origin) {
  origin.clear();
  constexpr char kOriginAttribute[] = "user.xdg.origin.url";
  const ssize_t size = getxattr(path.c_str(), kOriginAttribute, nullptr, 0);
  if (size < 0) return false;
  std::string value(static_cast<size_t>(size), '\0');
  const ssize_t got = getxattr(path.c_str(), kOriginAttribute, value.data(), value.size());
  if (got >= 0) origin = value.substr(0, std::min(static_cast<size_t>(got), value.find('\0')));
  return true;
}

}  // namespace pellamy
