/*
 * Turns the declarations of a checked module into the records a ModuleWriter holds: header texts,
 * pixel rows, sound bytes and icon bitmaps. PackResources makes a Packer for one call, which reads
 * files relative to the source that names them and fills the writer step by step. The header step
 * goes first because the image step reads the colour mode it sets. In palette mode the images
 * share one palette, so their order decides the indices. An item that fails is reported and left
 * out while later steps still run, so one build can show several errors.
 */
#include "tools/plw/compiler/resources.h"

#include <algorithm>

#include <map>
#include <set>

#include "base/byte_view.h"
#include "host/file_io.h"

namespace pellamy::lang {

namespace {

constexpr uint8_t kAlphaVisible = 128;   // alpha below this is transparent
constexpr size_t kPaletteColours = 255;  // entry 0 is the transparent one
constexpr int32_t kSmallIcon = 16;
constexpr int32_t kLargeIcon = 32;
constexpr int32_t kIconBits = 32;
constexpr size_t kRiffHeader = 12;
constexpr uint32_t kColourSpace = 0x1000000;

uint32_t Rgb(const uint8_t* px) {
  return (static_cast<uint32_t>(px[0]) << 16) | (static_cast<uint32_t>(px[1]) << 8) | px[2];
}

// The key is compared on colour alone, so a fully opaque pixel of the key colour is transparent
// too. Without a key only alpha decides: 127 is transparent, 128 is not.
bool Transparent(const uint8_t* px, const std::optional<uint32_t>& key) {
  return px[3] < kAlphaVisible || (key && Rgb(px) == *key);
}

// A colour that no opaque pixel of the image has, to serve as its key.
uint32_t FreeColour(const RgbaImage& img, const std::optional<uint32_t>& key) {
  // Only visible pixels count. A colour found solely under transparent ones is still free, since
  // those pixels are overwritten with the key.
  std::set<uint32_t> used;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      if (!Transparent(img.At(x, y), key)) used.insert(Rgb(img.At(x, y)));
    }
  }
  // Three vivid colours are tried first. If visible pixels use 0xFF00FF but not 0x00FF00, the
  // latter is returned and the full search from black upwards never starts.
  for (uint32_t c : {0xFF00FFu, 0x00FF00u, 0x00FFFFu}) {
    if (!used.count(c)) return c;
  }
  for (uint32_t c = 0; c < kColourSpace; ++c) {
    if (!used.count(c)) return c;
  }
  return 0;  // an image of 16777216 distinct colours cannot be decoded anyway
}

RgbaImage Mirrored(const RgbaImage& in) {
  RgbaImage out = in;
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      // In a row 3 pixels wide, x = 0 takes column 2, x = 1 stays and x = 2 takes column 0. Four
      // bytes are copied, so alpha moves with its colour.
      const uint8_t* from = in.At(in.width - 1 - x, y);
      const size_t to =
          (static_cast<size_t>(y) * static_cast<size_t>(in.width) + static_cast<size_t>(x)) * 4;
      std::copy(from, from + 4, out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return out;
}

class Packer {
 public:
  Packer(const ModuleSource& src, const CheckedProgram& prog, const std::string& baseDir,
         ModuleWriter& out, Diagnostics& diag)
      : src_(src), prog_(prog), baseDir_(baseDir), out_(out), diag_(diag) {}

  // Success is read from the shared diagnostics, not from the steps' own results, so on false the
  // writer may already be partly filled.
  bool Run() {
    Header();
    Images();
    Sounds();
    out_.menus = prog_.menus;
    Icons();
    return !diag_.Any();
  }

 private:
  void Header() {
    out_.moduleName = src_.name.text;
    out_.creditText = src_.credit.text;
    out_.versionText = src_.version.text;
    out_.comment = src_.comment.text;
    out_.useConsole = src_.console;
    out_.trueColor = src_.trueColor;
    // Without a version in the source, the writer keeps the value it came with.
    if (src_.formatVersion) out_.formatVersion = *src_.formatVersion;
  }

  // File names are relative to the folder of the file that names them.
  const std::string& Folder(Location at) const {
    // Index 0 and indices outside the folder list fall back to the base folder.
    return at.file > 0 && static_cast<size_t>(at.file) < src_.folders.size()
               ? src_.folders[static_cast<size_t>(at.file)]
               : baseDir_;
  }

  bool Load(const std::string& path, Location at, RgbaImage& img) {
    std::string error;
    if (ReadImageFile(ResolveResourcePath(Folder(at), path), img, error)) return true;
    diag_.Error(at, path + ": " + error);
    return false;
  }

  // Works in two passes: files are read first, then records are built in declaration order. A
  // mirror may therefore stand before the image it mirrors.
  void Images() {
    std::map<uint32_t, uint8_t> palette;  // colour -> index
    bool paletteFull = false;
    // Palette mode starts at 1 because entry 0 is taken by transparency even when no colour is
    // used.
    out_.paletteInUse = out_.trueColor ? 0 : 1;
    // The pictures read, by declaration: the mirrors are made of them.
    std::vector<RgbaImage> read(src_.images.size());
    std::vector<bool> readOk(src_.images.size(), false);
    for (size_t j = 0; j < src_.images.size(); ++j) {
      if (!src_.images[j].mirrorOf)
        readOk[j] = Load(src_.images[j].path, src_.images[j].at, read[j]);
    }
    for (size_t j = 0; j < src_.images.size(); ++j) {
      ImageDecl d;
      d.at = src_.images[j].at;
      d.path = src_.images[j].path;
      d.key = src_.images[j].key;
      RgbaImage img;
      const int32_t of = j < prog_.imageMirrors.size() ? prog_.imageMirrors[j] : -1;
      if (src_.images[j].mirrorOf) {
        // The failed load of the mirrored image was already reported in the first pass, so the
        // mirror is dropped without a second message.
        if (of < 0 || !readOk[static_cast<size_t>(of)]) continue;
        // Left and right swapped, with the key and the name of the one it
        // mirrors: the same pixels, so the same palette entries and region.
        const ImageDecl& from = src_.images[static_cast<size_t>(of)];
        d.key = from.key;
        d.path = from.path;
        img = Mirrored(read[static_cast<size_t>(of)]);
      } else {
        if (!readOk[j]) continue;
        img = read[j];
      }
      ModuleWriter::Image rec;
      rec.id = j < prog_.imageIds.size() ? prog_.imageIds[j] : 0;
      rec.width = img.width;
      rec.height = img.height;
      if (out_.trueColor) {
        uint32_t key = d.key ? *d.key : FreeColour(img, d.key);
        // Lowest byte first, the order the row pixels use as well: key 0xFF8000 is stored as 00,
        // 80, FF.
        rec.key = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                   static_cast<uint8_t>(key >> 16)};
        size_t stride = ImageRowStride(img.width, 24);
        rec.rows.assign(stride * static_cast<size_t>(img.height), 0);
        for (int32_t y = 0; y < img.height; ++y) {
          // Rows are stored bottom-up. With height 10, y = 0 is written to row 9 and y = 9 to row
          // 0.
          uint8_t* row = rec.rows.data() + static_cast<size_t>(img.height - 1 - y) * stride;
          for (int32_t x = 0; x < img.width; ++x) {
            const uint8_t* px = img.At(x, y);
            // Every transparent pixel, whether by alpha or by key, becomes exactly the key colour,
            // so no alpha is needed in the record.
            uint32_t c = Transparent(px, d.key) ? key : Rgb(px);
            row[x * 3] = static_cast<uint8_t>(c);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
          }
        }
      } else {
        size_t stride = ImageRowStride(img.width, 8);
        // The zero fill does the work for transparent pixels: they are skipped below and keep
        // index 0. It also clears the row padding.
        rec.rows.assign(stride * static_cast<size_t>(img.height), 0);
        for (int32_t y = 0; y < img.height && !paletteFull; ++y) {
          uint8_t* row = rec.rows.data() + static_cast<size_t>(img.height - 1 - y) * stride;
          for (int32_t x = 0; x < img.width; ++x) {
            const uint8_t* px = img.At(x, y);
            if (Transparent(px, d.key)) continue;
            uint32_t c = Rgb(px);
            auto it = palette.find(c);
            if (it == palette.end()) {
              // The limit spans all images together. Colours 1 to 255 get indices 1 to 255, which
              // still fit a byte; the 256th distinct colour is the error.
              if (palette.size() == kPaletteColours) {
                diag_.Error(d.at,
                            d.path + ": the images need more than " +
                                std::to_string(kPaletteColours) +
                                " colours plus transparency (the palette is full at this image); "
                                "reduce their colours or use 'colors truecolor'");
                paletteFull = true;
                break;
              }
              uint8_t index = static_cast<uint8_t>(palette.size() + 1);
              it = palette.emplace(c, index).first;
              // Palette entries are stored red first, unlike the true colour rows, which are blue
              // first.
              out_.palette[index] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), 0};
            }
            row[x] = it->second;
          }
        }
        // Ends the image step for good, so a full palette is reported once and not again for each
        // later image.
        if (paletteFull) return;
        out_.paletteInUse = static_cast<uint16_t>(palette.size() + 1);
      }
      out_.images.push_back(std::move(rec));
    }
  }

  void Sounds() {
    for (size_t k = 0; k < src_.sounds.size(); ++k) {
      const SoundDecl& d = src_.sounds[k];
      ModuleWriter::Sound s;
      s.id = k < prog_.soundIds.size() ? prog_.soundIds[k] : 0;
      if (ReadWholeFile(ResolveResourcePath(Folder(d.at), d.path), s.data) != ReadFileResult::Ok) {
        diag_.Error(d.at, d.path + ": cannot read the file");
        continue;
      }
      // The size test must come first, as the slices below reach up to byte 12. The file is then
      // stored whole, header included.
      if (s.data.size() < kRiffHeader ||
          std::string(s.data.begin(), s.data.begin() + 4) != "RIFF" ||
          std::string(s.data.begin() + 8, s.data.begin() + 12) != "WAVE") {
        diag_.Error(d.at, d.path + ": not a RIFF WAVE file");
        continue;
      }
      out_.sounds.push_back(std::move(s));
    }
  }

  void Icons() {
    for (const IconDecl& d : src_.icons) {
      bool small = d.slot == "small" || d.slot == "small2";
      // Any slot name other than the three tested here lands in the second large slot.
      size_t slot = d.slot == "small"    ? fmt::kIconSmall
                    : d.slot == "small2" ? fmt::kIconSmall2
                    : d.slot == "large"  ? fmt::kIconLarge
                                         : fmt::kIconLarge2;
      RgbaImage img;
      if (!Load(d.path, d.at, img)) continue;
      int32_t side = small ? kSmallIcon : kLargeIcon;
      if (img.width != side || img.height != side) {
        diag_.Error(d.at, d.path + ": a " + (small ? "small" : "large") + " icon is " +
                              std::to_string(side) + "x" + std::to_string(side) +
                              " pixels, this picture is " + std::to_string(img.width) + "x" +
                              std::to_string(img.height));
        continue;
      }
      // A later icon for the same slot replaces the earlier one.
      out_.icons[slot] = IconResource(img);
    }
  }

  const ModuleSource& src_;
  const CheckedProgram& prog_;
  const std::string& baseDir_;
  ModuleWriter& out_;
  Diagnostics& diag_;
};

}  // namespace

std::string ResolveResourcePath(const std::string& baseDir, const std::string& path) {
  // A leading slash or backslash, or a colon as second character, marks a path that is used as
  // written. Otherwise "gfx" and "a.png" give "gfx/a.png".
  bool absolute =
      !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
  if (absolute || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

// Builds a bitmap header, then 32-bit colour rows, then a 1-bit mask, with both row sets
// bottom-up. Colour keys play no part here; only alpha decides what is clear.
std::vector<uint8_t> IconResource(const RgbaImage& img) {
  const size_t w = static_cast<size_t>(img.width), h = static_cast<size_t>(img.height);
  // Mask rows are padded to 32 bits: widths 16 and 32 both take 4 bytes. A 16x16 icon has 1024
  // colour bytes and 64 mask bytes.
  const size_t maskStride = ((w + 31) / 32) * 4;
  const size_t colourBytes = w * h * 4;
  std::vector<uint8_t> b;
  AppendU32(b, fmt::kBitmapInfoHeaderSize);
  AppendU32(b, static_cast<uint32_t>(w));
  AppendU32(b, static_cast<uint32_t>(h * 2));  // colour rows and mask rows
  AppendU16(b, 1);
  AppendU16(b, kIconBits);
  AppendU32(b, 0);  // no compression
  AppendU32(b, static_cast<uint32_t>(colourBytes + maskStride * h));
  AppendU32(b, 0);
  AppendU32(b, 0);
  AppendU32(b, 0);  // 32-bit rows have no colour table
  AppendU32(b, 0);
  std::vector<uint8_t> mask(maskStride * h, 0);
  for (size_t r = 0; r < h; ++r) {
    int32_t y = static_cast<int32_t>(h - 1 - r);
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* px = img.At(static_cast<int32_t>(x), y);
      bool clear = px[3] < kAlphaVisible;
      // Clear pixels are written as four zero bytes, while visible ones keep their exact alpha, in
      // the order blue, green, red, alpha.
      b.push_back(clear ? 0 : px[2]);
      b.push_back(clear ? 0 : px[1]);
      b.push_back(clear ? 0 : px[0]);
      b.push_back(clear ? 0 : px[3]);
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the second byte of the row. A
      // set bit means transparent.
      if (clear) mask[r * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  // The mask is collected apart because it has to follow all the colour rows, though both are
  // filled in one loop.
  b.insert(b.end(), mask.begin(), mask.end());
  return b;
}

bool PackResources(const ModuleSource& source, const CheckedProgram& program,
                   const std::string& baseDir, ModuleWriter& out, Diagnostics& diag) {
  return Packer(source, program, baseDir, out, diag).Run();
}

}  // namespace pellamy::lang
