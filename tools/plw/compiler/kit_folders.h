#pragma once
#include <string>
#include <vector>

namespace pellamy::lang {

// The running program's own file, as UTF-8; empty when the system does not
// tell it.
std::string RunningProgramPath();

// Where the kit, the library of module sources installed with the
// toolchain, lies for a program at programPath: ../share/pellamy/kit from
// the program's folder (the Debian package's /usr/share/pellamy/kit for
// /usr/bin), then kit beside the program (the Windows packages and the
// build tree). Only folders that exist are named.
std::vector<std::string> KitFoldersFor(const std::string& programPath);

// KitFoldersFor the running program: the folders `include` looks in after
// the including file's own, unless a build is given others.
std::vector<std::string> InstalledKitFolders();

}  // namespace pellamy::lang
