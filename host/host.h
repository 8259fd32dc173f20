#pragma once

#include "host/profile.h"

namespace pellamy {

// Everything the portable core asks of the operating system, one service
// per concern. The engine and the session receive a Host when they are
// built; host/win32 and host/headless fill it in. Add a service as its own
// header and one member here.
struct Host {
  ProfileService* profile = nullptr;
};

}  // namespace pellamy
