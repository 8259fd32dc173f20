// recent_writer FILE NAME PATH COUNT: records (NAME, PATH) COUNT times in the
// recent-module list of FILE, as a starting host does. Exit status 1 when a
// record failed.
#include <cstdlib>

#include "character/recent_modules.h"
#include "host/portable/profile_file.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const long count = std::strtol(argv[4], nullptr, 10);
  pellamy::PortableProfileService profile;
  for (long i = 0; i < count; ++i) {
    if (!pellamy::RecordRecentModule(profile, argv[1], argv[2], argv[3])) return 1;
  }
  return 0;
}
