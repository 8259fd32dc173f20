#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellamy {

// What a path names, the last component not followed when it is a link.
enum class FileKind { Missing, Regular, Directory, Link, Other };

// Missing: nothing of that name (or no such folder). Unopenable: there, but
// it cannot be opened (no permission, say). Failed: a read went wrong.
// TooLarge also stands for a file too big for the memory at hand.
// Refused: the file's first bytes did not pass the reader's check.
enum class FileReadResult { Read, Missing, Unopenable, NotRegular, TooLarge, Failed, Refused };

// A file's size and its first bytes (all of them when it is shorter than
// asked), shown to a reader before the rest is read.
using FileHeadCheck = std::function<bool(uint64_t size, const uint8_t* head, size_t headSize)>;

// Held while a settings file is read, changed and written back.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// The files the core reads and writes, in native path form (cp932 on
// Windows, where the service opens them by their UTF-16 names).
class FileService {
 public:
  virtual ~FileService() = default;

  // A symbolic link, and on Windows any reparse point, counts as Link.
  virtual FileKind Kind(const std::string& path) = 0;

  // The whole file, when it is a regular file of at most maxBytes bytes. A
  // FIFO or a device is never opened in a way that could block.
  virtual FileReadResult ReadFile(const std::string& path, size_t maxBytes,
                                  std::vector<uint8_t>& out) = 0;

  // ReadFile, but the file's size and first headSize bytes go to accept
  // first, before its size is held against maxBytes; when accept says no,
  // the rest is never read (Refused). So a huge file that is no file of the
  // kind asked for costs one small read.
  virtual FileReadResult ReadFileChecked(const std::string& path, size_t maxBytes, size_t headSize,
                                         const FileHeadCheck& accept,
                                         std::vector<uint8_t>& out) = 0;

  // True when the file exists and this process may write it.
  virtual bool CanWrite(const std::string& path) = 0;

  // Waits for the lock that every process of the system takes for path
  // before it changes the file; it is released when the object goes. Null
  // when no lock can be had.
  virtual std::unique_ptr<FileLock> Lock(const std::string& path) = 0;

  // Puts contents in place of path in one step: a temporary file of a name
  // of its own, created beside path and never through a link, is written
  // completely and then moved over path, so that a reader sees the old file
  // or the new one and a killed writer leaves the old one. An existing
  // file's permissions stay. False when path is unchanged. Called with the
  // file's lock held, it first removes path's temporary files that killed
  // writers left: those whose writing process is gone, or that nobody has
  // touched for ten minutes (a process number may be taken again); no other
  // file, and nothing that is not a regular file.
  virtual bool ReplaceFile(const std::string& path, const std::string& contents) = 0;

  // The file that path leads to: the target of its links (and theirs, in
  // turn), followed even when the target does not exist yet; path itself
  // when it is no link or a link cannot be read.
  virtual std::string LinkTarget(const std::string& path) = 0;

  // The path made absolute against the current folder, so that it names the
  // same file whatever folder is current later (the platform would look for
  // a module's relative file names elsewhere). An empty path stays empty;
  // the path itself when it cannot be made absolute.
  virtual std::string AbsolutePath(const std::string& path) = 0;

  // Whether the file carries the mark that browsers and downloaders leave
  // on what they fetched (the user.xdg.origin.url attribute; on Windows a
  // Zone.Identifier stream naming the internet or an untrusted zone); origin
  // is the address the mark names, empty when it names none.
  virtual bool DownloadMark(const std::string& path, std::string& origin) = 0;
};

// The operating system's files.
class SystemFileService final : public FileService {
 public:
  FileKind Kind(const std::string& path) override;
  FileReadResult ReadFile(const std::string& path, size_t maxBytes,
                          std::vector<uint8_t>& out) override;
  FileReadResult ReadFileChecked(const std::string& path, size_t maxBytes, size_t headSize,
                                 const FileHeadCheck& accept, std::vector<uint8_t>& out) override;
  bool CanWrite(const std::string& path) override;
  std::unique_ptr<FileLock> Lock(const std::string& path) override;
  bool ReplaceFile(const std::string& path, const std::string& contents) override;
  std::string LinkTarget(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  bool DownloadMark(const std::string& path, std::string& origin) override;
};

}  // namespace pellamy
