#pragma once
// Running the project's programs from tests: the command line, its exit
// status, and what it wrote, the same way on both builds.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace pellamy::test {

struct CommandResult {
  int status = -1;
  std::string out;  // bytes as written
  std::string err;  // line ends normalised to LF
};

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r') out += ch;
  }
  return out;
}

// The program path as the command interpreter wants it: under the emulator
// a program built on the build machine lies on Wine's drive of the root.
inline std::string CommandPath(const std::string& path) {
#ifdef _WIN32
  std::string p = path.size() > 1 && path[1] == ':' ? path : "Z:" + path;
  for (char& ch : p) {
    if (ch == '/') ch = '\\';
  }
  return p;
#else
  return path;
#endif
}

// A path in UTF-8, as the programs take their arguments (on Windows they
// read them from their UTF-16 command line).
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Runs commandLine (UTF-8; paths and texts without spaces or quotes) with
// its standard output and error captured in files in dir.
inline CommandResult RunCommand(const std::string& commandLine, const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / "stdout.bin", err = dir / "stderr.txt";
  const std::string command = commandLine + " >" + PathText(out) + " 2>" + PathText(err);
  CommandResult r;
#ifdef _WIN32
  // The wide call, since the narrow one reads the system's ANSI code page
  // (a path converts UTF-8 to UTF-16 here).
  const std::wstring wide =
      std::filesystem::path(std::u8string(command.begin(), command.end())).wstring();
  r.status = _wsystem(wide.c_str());
#else
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  r.out = ReadFileBytes(out);
  r.err = WithoutCarriageReturns(ReadFileBytes(err));
  return r;
}

}  // namespace pellamy::test
