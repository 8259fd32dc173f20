#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/compress.h"
#include "module/format.h"

namespace pellamy {

// Writes module files: the back end of the module toolchain and the maker
// of the tests' fixtures. Fill in the parts, then Build. The token stream
// is placed first in the body, at CodeBase(), so code can carry absolute
// offsets (procedure starts, jump targets) before the rest is laid out.
class ModuleWriter {
 public:
  struct Procedure {
    uint32_t codeOffset = 0;  // absolute offset into the image
    int32_t intLocals = 0, uintLocals = 0, stringLocals = 0, realLocals = 0;
    int32_t intRefs = 0, uintRefs = 0, stringRefs = 0, realRefs = 0;
    // Declaration words of the parameters (plain variable tokens); the
    // writer stores them and points the record at them.
    std::vector<uint32_t> parameters;
  };

  struct Image {
    int32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Pixel rows as stored: bottom row first, each padded to 4 bytes
    // (8 bits per pixel in a palette module, 24 in a true-colour module).
    std::vector<uint8_t> rows;
    // Colour key of a true-colour image: blue, green, red of the
    // transparent pixel.
    std::array<uint8_t, 3> key{};
  };

  struct MenuNode {
    bool submenu = false;
    std::string text;  // cp932
    int16_t id = 0;
    uint32_t flags = 0;
    std::vector<MenuNode> children;
  };
  struct Menu {
    int16_t id = 0;
    std::vector<MenuNode> entries;
  };

  struct Sound {
    int32_t id = 0;
    std::vector<uint8_t> data;  // a whole RIFF WAVE file
  };

  static constexpr uint32_t CodeBase() { return fmt::kHeaderSize; }
  // Absolute offset of a word of the token stream.
  static constexpr uint32_t CodeOffset(size_t wordIndex) {
    return CodeBase() + static_cast<uint32_t>(wordIndex * 2);
  }

  // Header.
  int32_t formatVersion = fmt::kMaxFormatVersion;
  std::string moduleName, creditText, versionText, comment;
  bool useConsole = false;
  bool trueColor = false;

  // Program.
  int32_t onLoad = -1, onUnload = -1, onInterval = -1;
  int32_t intCount = 0, uintCount = 0, stringCount = 0, realCount = 0;
  // A real section is written when a real count or a real local exists, or
  // when forced.
  bool forceRealSection = false;
  std::vector<uint16_t> code;
  std::vector<Procedure> procedures;
  // Events 0..8; written when withEvents is set (count = events.size()).
  bool withEvents = false;
  std::vector<int32_t> events;

  // Images: palette entries (red, green, blue, flags) and the count in use.
  std::array<std::array<uint8_t, 4>, 256> palette{};
  uint16_t paletteInUse = 0;
  std::vector<Image> images;

  std::vector<Sound> sounds;
  bool withSounds = false;  // write a (possibly empty) sound table
  std::vector<Menu> menus;
  std::array<std::vector<uint8_t>, fmt::kIconSlots> icons;

  // The whole module image, uncompressed.
  std::vector<uint8_t> BuildImage() const;
  // The file: the image, its body compressed unless compress is false.
  std::vector<uint8_t> Build(bool compress = true, ParseMode mode = ParseMode::Optimal) const;
};

// Compresses a whole module image into a module file (sets expandedSize).
std::vector<uint8_t> CompressModuleImage(const std::vector<uint8_t>& image,
                                         ParseMode mode = ParseMode::Optimal);

// Row stride of an image row: width pixels, padded to 4 bytes.
size_t ImageRowStride(int32_t width, int32_t bitsPerPixel);

}  // namespace pellamy
