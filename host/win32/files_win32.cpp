// Files on Windows, opened by their UTF-16 names. A settings file's lock is
// a named mutex of its full path (a killed holder abandons it, and the next
// writer takes it over); the replacement is MoveFileExW, one rename that
// readers see happen in one step.
#include <windows.h>
// The platform's ReplaceFile macro would rename the service's method here,
// and callers that see no Windows header would not find it.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <new>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/text.h"

namespace pellamy {
namespace {

constexpr int kTemporaryNameTries = 64;
// Ten minutes in the file times' 100 ns units.
constexpr uint64_t kStaleTemporaryTime = 10ull * 60 * 10000000;
// A reader of another program may hold the file without sharing its
// deletion for a moment; the move is tried again meanwhile.
constexpr int kMoveTries = 100;
// 100 tries 10 ms apart keep ReplaceFile's caller waiting for about one second at most, plus the
// time of the moves themselves.
constexpr DWORD kMoveRetryMilliseconds = 10;
// Files opened with this refuse no other program's reading, writing or deletion while they are
// open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Closes a handle at the end of its scope. Both failure values count as invalid, because
// CreateFileW reports failure as INVALID_HANDLE_VALUE and other functions as null.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Takes over a mutex that the calling thread already owns. Windows ties that ownership to the
// thread, so the lock must be destroyed on the thread that called Lock; ReleaseMutex fails on
// another one.
class MutexLock final : public FileLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// The first call returns the size with the terminating null, the second the length without it:
// "C:\a.ini" gives 9, then 8. On failure the path comes back as it was given.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // A length of size or more means that the buffer was too small, as when the current directory
  // changed between the calls; its contents are then dropped.
  full.resize(length < size ? length : 0);
  return full.empty() ? path : full;
}

// Mutex names take no backslash, and file names compare without case.
std::wstring LockName(const std::wstring& path) {
  // Relative and absolute spellings of one file must give one name, or two writers would hold
  // different mutexes.
  std::wstring full = FullPath(path);
  if (!full.empty()) CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  uint64_t hash = kFnvOffset;
  for (wchar_t c : full) {
    // FNV-1a, taken over UTF-16 units instead of bytes. Two paths with the same hash would share a
    // mutex, and their writers would wait for each other.
    hash = (hash ^ static_cast<uint16_t>(c)) * kFnvPrime;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"pellamy-settings-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Writes at most 1 MiB a call and goes on from where a short write ended; 2.5 MiB takes at least
// three calls. A write of zero bytes counts as failure, since the loop would otherwise never end.
// Empty contents succeed without a call.
bool WriteAll(HANDLE file, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// Shared by all threads of the process, hence atomic: no two calls get the same number until it
// wraps.
std::atomic<unsigned> temporaryCounter{0};

// The writer's process id when name is one of the temporary names of the
// file called base (BASE.~PID.COUNT), else 0.
DWORD TemporaryWriter(const std::wstring& base, const wchar_t* name) {
  const std::wstring prefix = base + L".~";
  if (std::wcsncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const wchar_t* at = name + prefix.size();
  uint64_t id = 0;
  const wchar_t* digits = at;
  while (*at >= L'0' && *at <= L'9' && id <= MAXDWORD)
    id = id * 10 + static_cast<uint64_t>(*at++ - L'0');
  if (at == digits || *at != L'.' || id == 0 || id > MAXDWORD) return 0;
  const wchar_t* counter = ++at;
  while (*at >= L'0' && *at <= L'9') ++at;
  if (at == counter || *at != L'\0') return 0;
  return static_cast<DWORD>(id);
}

bool ProcessRuns(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // A process of another user cannot be opened, but it runs.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
}

// Removes the temporary files that killed writers left beside target, by
// the rule of the POSIX service: under the file's lock, one whose writer is
// gone is stale, and so is one untouched for kStaleTemporaryTime (process ids
// are reused). Only plain files of exactly target's temporary form go.
void RemoveStaleTemporaries(const std::wstring& target) {
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((target + L".~*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  do {
    const DWORD writer = TemporaryWriter(base, found.cFileName);
    if (writer == 0 ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      continue;
    }
    const bool old = ticks(now) > ticks(found.ftLastWriteTime) &&
                     ticks(now) - ticks(found.ftLastWriteTime) > kStaleTemporaryTime;
    if (old || !ProcessRuns(writer)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

FileKind SystemFileService::Kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
  // Tested before the directory bit, because a link to a directory carries both attributes.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::Regular;
}

FileReadResult SystemFileService::ReadFile(const std::string& path, size_t maxBytes,
                                           std::vector<uint8_t>& out) {
  return ReadFileChecked(path, maxBytes, 0, nullptr, out);
}

FileReadResult SystemFileService::ReadFileChecked(const std::string& path, size_t maxBytes,
                                                  size_t headSize, const FileHeadCheck& accept,
                                                  std::vector<uint8_t>& out) {
  out.clear();
  Handle file(CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
               ? FileReadResult::Missing
               : FileReadResult::Unopenable;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileReadResult::NotRegular;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return FileReadResult::Failed;
  if (accept) {
    const uint64_t total = static_cast<uint64_t>(size.QuadPart);
    out.resize(static_cast<size_t>(std::min<uint64_t>(headSize, total)));
    size_t got = 0;
    while (got < out.size()) {
      DWORD n = 0;
      if (!::ReadFile(file.get(), out.data() + got, static_cast<DWORD>(out.size() - got), &n,
                      nullptr) ||
          n == 0) {
        break;
      }
      got += n;
    }
    out.resize(got);
    if (!accept(total, out.data(), out.size())) {
      out.clear();
      return FileReadResult::Refused;
    }
  }
  if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    out.clear();
    return FileReadResult::TooLarge;
  }
  try {
    out.reserve(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    out.clear();
    return FileReadResult::TooLarge;
  }
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      out.clear();
      return FileReadResult::Failed;
    }
    if (got == 0) break;
    if (out.size() + got > maxBytes) {
      out.clear();
      return FileReadResult::TooLarge;
    }
    try {
      out.insert(out.end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
      out.clear();
      return FileReadResult::TooLarge;
    }
  }
  return FileReadResult::Read;
}

// Opens the file for writing without changing it. OPEN_EXISTING keeps a missing file from being
// created, so the answer for one is false.
bool SystemFileService::CanWrite(const std::string& path) {
  Handle file(CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

// Waits without a time limit and returns null only when the mutex cannot be made or waited for.
// The file stays locked until the returned object is destroyed. The same thread may lock a path
// again without blocking, since a Windows mutex counts its owner's waits.
std::unique_ptr<FileLock> SystemFileService::Lock(const std::string& path) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, LockName(Utf8ToUtf16(path)).c_str());
  if (mutex == nullptr) return nullptr;
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexLock>(mutex);
}

bool SystemFileService::ReplaceFile(const std::string& path, const std::string& contents) {
  const std::wstring target = Utf8ToUtf16(path);
  RemoveStaleTemporaries(target);
  std::wstring temporary;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int i = 0; i < kTemporaryNameTries && raw == INVALID_HANDLE_VALUE; ++i) {
    temporary = target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(temporaryCounter++);
    // CREATE_NEW fails on any existing name, a link's included.
    raw = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  if (raw == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(raw, contents);
  ok = CloseHandle(raw) && ok;
  if (ok) {
    for (int i = 0; i < kMoveTries; ++i) {
      if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
      Sleep(kMoveRetryMilliseconds);
    }
  }
  DeleteFileW(temporary.c_str());
  return false;
}

std::string SystemFileService::LinkTarget(const std::string& path) {
  const std::wstring wide = Utf8ToUtf16(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  // Opening follows the link; the handle then names the file it reached.
  Handle file(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring target(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()), 0);
  if (length == 0 || length >= target.size()) return path;
  target.resize(length);
  return Utf16ToUtf8(target);
}

std::string SystemFileService::AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = Utf8ToUtf16(path);
  // Text that is not valid UTF-8 converts to an empty string and is returned unchanged.
  if (wide.empty()) return path;
  return Utf16ToUtf8(FullPath(wide));
}

// Windows' browsers and mail programs leave a Zone.Identifier stream on what
// they save: "[ZoneTransfer]", "ZoneId=3" (the internet; 4 untrusted
// sites), and often "HostUrl=" with the address.
bool SystemFileService::DownloadMark(const std::string& path, std::string& origin) {
  origin.clear();
  const std::wstring name = Utf8ToUtf16(path) + L":Zone.Identifier";
  Handle file(CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  char chunk[4096];
  DWORD got = 0;
  // The stream is a few lines; what matters lies in its first kilobytes.
  if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return false;
  const std::string text(chunk, got);
  bool marked = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("ZoneId=", 0) == 0) marked = std::atoi(line.c_str() + 7) >= 3;
    if (line.rfind("HostUrl=", 0) == 0) origin = line.substr(8);
    start = end + 1;
  }
  if (!marked) origin.clear();
  return marked;
}

}  // namespace pellamy
