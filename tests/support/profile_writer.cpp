// profile_writer FILE SECTION COUNT [FIRST]: COUNT writes to SECTION of FILE
// through the program's profile service, keys K0..K39 in turn, each value
// the number of the write counted from FIRST (0); COUNT 0 writes until the
// process is killed. Exit status 1 when a write failed.
#include <cstdlib>
#include <string>

#include "host/portable/profile_file.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  constexpr long kKeys = 40;
  const long count = std::strtol(argv[3], nullptr, 10);
  const long first = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
  pellamy::PortableProfileService profile;
  for (long i = 0; count == 0 || i < count; ++i) {
    std::string key(1, 'K');
    key += std::to_string(i % kKeys);
    if (!profile.WriteString(argv[1], argv[2], key, std::to_string(first + i))) {
      return 1;
    }
  }
  return 0;
}
