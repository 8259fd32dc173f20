#pragma once
#include <string>
#include <vector>

namespace pellamy {

// An open-file filter list in the Windows form (cp932: description, NUL,
// patterns separated by ';', NUL, ... ended by a further NUL) as the
// toolkit's filters (UTF-8, "description (pattern pattern)"), in order. A
// pair without a pattern is left out; "*.*" becomes "*", which is what it
// means there.
std::vector<std::string> ToolkitFileFilters(const std::string& windowsFilter);

}  // namespace pellamy
