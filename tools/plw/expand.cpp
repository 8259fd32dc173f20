#include <cstdio>

#include "host/file_io.h"
#include "base/last_error.h"
#include "character/error_messages.h"
#include "host/portable/profile_file.h"
#include "module/loaded_module.h"
#include "tools/plw/commands.h"

namespace pellamy::plw {

int Expand(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plw expand MODULE OUT\n");
    return 2;
  }
  // Loading reads the position correction as the host does; nothing is
  // written to the settings file.
  PortableProfileService profile;
  LoadedModule module;
  if (!module.LoadModuleFile(argv[0], profile, DefaultSettingsPath("plw"))) {
    std::fprintf(stderr, "%s\n", ErrorLine(LastErrorCode(), kLabelModuleLoad).c_str());
    return 1;
  }
  const std::vector<uint8_t>& image = module.Image().Bytes();
  if (!WriteWholeFile(argv[1], image.data(), image.size())) {
    std::fprintf(stderr, "plw: cannot write '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace pellamy::plw
