#pragma once
#include <cstdint>
#include <string>

#include "host/ui_language.h"

namespace pellamy::plw {

// Each subcommand gets the arguments after its own name and returns the
// process exit status: 0 success, 1 failure, 2 usage error.
int Expand(int argc, char** argv);
int Build(int argc, char** argv);
int Run(int argc, char** argv);
int Dump(int argc, char** argv);
int New(int argc, char** argv);

// argv[0] of plw, for the commands that need the program's own path.
void SetProgramPath(const char* argv0);

// The host's message for an error code, as one UTF-8 line for standard
// error: the code as 0x%08X, then the message with its line break replaced
// by a space, in the user's language (SystemUiLanguage) or the one given.
std::string ErrorLine(uint32_t code, const std::string& label);
std::string ErrorLine(uint32_t code, const std::string& label, UiLanguage language);

// When path names a module source (a .pel file, or UTF-8 text, which no
// module is) rather than a module: prints that it must be built first and
// returns true.
bool SaidItIsASource(const std::string& path);

// The settings file that the host rule gives for this program.
std::string DefaultSettingsPath(const char* argv0);

}  // namespace pellamy::plw
