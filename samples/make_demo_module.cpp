// Writes a small demo module: one round face drawn in code, stored
// compressed. Used by the main job until the module language builds the
// sample characters.
#include <cmath>
#include <cstdio>

#include "base/file_io.h"
#include "module/module_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_module OUT\n");
    return 2;
  }
  using pellamy::ModuleWriter;
  ModuleWriter w;
  w.moduleName = "Demo";
  w.creditText = "Pellamy";
  w.versionText = "0.1";
  w.comment = "A round face drawn in code.";
  w.paletteInUse = 4;
  w.palette[1] = {250, 210, 90, 0};  // face
  w.palette[2] = {40, 30, 20, 0};    // eyes and mouth
  w.palette[3] = {240, 120, 120, 0}; // cheeks
  const int32_t size = 64;
  const size_t stride = pellamy::ImageRowStride(size, 8);
  ModuleWriter::Image face;
  face.id = 0;
  face.width = size;
  face.height = size;
  face.rows.assign(stride * size, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      auto at = [&](double cx, double cy, double r) { return std::hypot(x - cx, y - cy) <= r; };
      uint8_t c = 0;
      if (at(31.5, 31.5, 30)) c = 1;
      if (at(21, 24, 4) || at(42, 24, 4)) c = 2;
      if (at(14, 38, 5) || at(49, 38, 5)) c = 3;
      if (y >= 40 && y <= 44 && std::abs(x - 31.5) < 12 - (y - 40)) c = 2;
      // Rows are stored bottom row first.
      face.rows[static_cast<size_t>(size - 1 - y) * stride + static_cast<size_t>(x)] = c;
    }
  }
  w.images.push_back(face);
  std::vector<uint8_t> file = w.Build();
  if (!pellamy::WriteWholeFile(argv[1], file.data(), file.size())) {
    std::fprintf(stderr, "make_demo_module: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
