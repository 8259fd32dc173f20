#pragma once
#include <string>
#include <vector>

namespace pellamy {

// The font families to try, in order, for a face name a module asks for
// (cp932 bytes, as the module stores it). Modules are written for Windows and
// name its Japanese faces, MS Gothic and MS Mincho and their proportional
// forms (MS PGothic, MS UI Gothic, MS PMincho), in any spelling: English or
// Japanese, full-width or half-width letters, any case, with or without
// blanks. Those map to the free Japanese families of the same design,
// fixed-pitch or proportional (the IPA fonts first), ending with the generic
// family fontconfig resolves to whatever is installed. Any other face is
// tried as it is (UTF-8). Empty for an empty face.
std::vector<std::string> FontFamilyCandidates(const std::string& faceCp932);

}  // namespace pellamy
