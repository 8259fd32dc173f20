#pragma once
// X atoms by name, for the Linux host's X code: the desktop, the character
// window and the program's tray check.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pellamy {

// The atoms of names, asked in one round trip: every request first, then
// every reply. An atom the server does not give is XCB_ATOM_NONE.
// onlyIfExists: an atom nobody has made yet is not made (NONE).
inline void InternAtoms(xcb_connection_t* c, const char* const* names, xcb_atom_t* const* atoms,
                        size_t count, bool onlyIfExists = false) {
  constexpr size_t kBatch = 32;
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = count - start < kBatch ? count - start : kBatch;
    xcb_intern_atom_cookie_t cookies[kBatch];
    for (size_t i = 0; i < n; ++i) {
      const char* name = names[start + i];
      cookies[i] =
          xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name);
    }
    for (size_t i = 0; i < n; ++i) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
      *atoms[start + i] = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(reply);
    }
  }
}

inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
  xcb_atom_t atom = XCB_ATOM_NONE;
  xcb_atom_t* const out[] = {&atom};
  InternAtoms(c, &name, out, 1, onlyIfExists);
  return atom;
}

}  // namespace pellamy
