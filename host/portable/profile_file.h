#pragma once
#include "host/files.h"
#include "host/profile.h"

namespace pellamy {

// Profile files read and written by the program itself, with the rules of
// the Windows profile functions: names match without regard to ASCII case
// and around-whitespace, a value in matching quotes loses them, integers
// parse as the platform parses them, and a write changes only the one line
// it concerns. A write reads, changes and replaces the whole file under the
// file's lock, so that writers of other processes lose nothing and no reader
// sees a half-written file. A section, key or value with a line break is
// refused, as is a key that begins with '[' (its line would read back as a
// section header), and so is a write that would make the file larger than a read
// takes (16 MB), so that no writer can make the file unreadable for all.
class PortableProfileService final : public ProfileService {
 public:
  PortableProfileService() : files_(&systemFiles_) {}
  explicit PortableProfileService(FileService& files) : files_(&files) {}
  PortableProfileService(const PortableProfileService&) = delete;
  PortableProfileService& operator=(const PortableProfileService&) = delete;

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool EditFile(const std::string& path,
                const std::function<bool(ProfileService& file)>& edit) override;

 private:
  SystemFileService systemFiles_;
  FileService* files_;
};

}  // namespace pellamy
