#pragma once
#include <string>

#include "module/module_writer.h"
#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/checker.h"
#include "tools/plw/compiler/image_file.h"

namespace pellamy::lang {

// Fills the header, images, palette or colour keys, sounds, menus and
// icons of the writer from the module's declarations. Files are named
// relative to baseDir (the source's folder) unless absolute.
bool PackResources(const ModuleSource& source, const CheckedProgram& program,
                   const std::string& baseDir, ModuleWriter& out, Diagnostics& diag);

// Where a file the source names lies: relative to baseDir unless absolute.
std::string ResolveResourcePath(const std::string& baseDir, const std::string& path);

// The icon-resource bytes of a 16x16 or 32x32 picture: a BITMAPINFOHEADER
// with doubled height, 32-bit colour rows and the 1-bit mask, rows bottom
// first. Pixels with alpha below 128 are transparent.
std::vector<uint8_t> IconResource(const RgbaImage& image);

}  // namespace pellamy::lang
