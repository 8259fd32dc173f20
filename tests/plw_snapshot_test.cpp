// plw run --snapshot: the PNG holds the composed picture pixel for pixel,
// in the picture's colours inside the window region and fully transparent
// outside it, for a palette module and a true-colour module alike.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/file_io.h"
#include "character/picture.h"
#include "tests/support/token_builder.h"
#include "host/portable/profile_file.h"
#include "module/loaded_module.h"
#include "natives/native_catalog.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

#ifdef PELLAMY_HAVE_TEXT_DRAWING
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdlib>

#include "character/linux/character_text.h"
#endif

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using namespace tb;

constexpr int32_t kWidth = 7, kHeight = 5;
constexpr std::array<uint8_t, 3> kRed{200, 30, 40}, kGreen{20, 180, 60}, kBlue{30, 40, 210};
constexpr std::array<uint8_t, 3> kKey{255, 0, 255};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// Rows of an image given top row first as colour letters: '.' transparent,
// r g b the three colours; stored bottom row first, as modules hold them.
std::vector<uint8_t> Rows(const std::vector<std::string>& art, bool trueColor) {
  const int32_t w = static_cast<int32_t>(art[0].size());
  const size_t stride = ImageRowStride(w, trueColor ? 24 : 8);
  std::vector<uint8_t> rows(stride * art.size(), 0);
  for (size_t y = 0; y < art.size(); ++y) {
    uint8_t* row = rows.data() + (art.size() - 1 - y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      const char c = art[y][static_cast<size_t>(x)];
      const int index = c == 'r' ? 1 : c == 'g' ? 2 : c == 'b' ? 3 : 0;
      if (!trueColor) {
        row[x] = static_cast<uint8_t>(index);
        continue;
      }
      const std::array<uint8_t, 3>& rgb = index == 1   ? kRed
                                          : index == 2 ? kGreen
                                          : index == 3 ? kBlue
                                                       : kKey;
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
  }
  return rows;
}

// Two overlapping images, the second partly transparent, and a placement
// naming no image, shown on the target from OnLoad: at its top left corner,
// or at an offset from its top right one.
ModuleWriter SnapshotModule(bool trueColor, int32_t rightOffsetX = 0, int32_t offsetY = 0) {
  ModuleWriter w;
  w.moduleName = "Snap";
  w.trueColor = trueColor;
  w.palette[1] = {kRed[0], kRed[1], kRed[2], 0};
  w.palette[2] = {kGreen[0], kGreen[1], kGreen[2], 0};
  w.palette[3] = {kBlue[0], kBlue[1], kBlue[2], 0};
  w.paletteInUse = 4;
  const std::vector<std::string> first = {".rrrr", "rrrrr", "rrbbr"};
  const std::vector<std::string> second = {"gg", "g.", "gg"};
  ModuleWriter::Image a{5, 5, 3, Rows(first, trueColor), {kKey[2], kKey[1], kKey[0]}};
  ModuleWriter::Image b{6, 2, 3, Rows(second, trueColor), {kKey[2], kKey[1], kKey[0]}};
  w.images = {a, b};

  Program p(w);
  w.onLoad = p.Procedure(test::OnLoadRecord());
  auto native = [&](NativeId id, std::vector<int32_t> args) {
    Code c;
    for (int32_t v : args) c += Expr(Int(v));
    p.Put(NativeStatement(ToInt(id), c));
  };
  if (rightOffsetX != 0) native(NativeId::SetAnchor, {kAnchorRight});
  native(NativeId::SetCharacterBounds, {rightOffsetX, offsetY, kWidth, kHeight});
  native(NativeId::AddPlacement, {5, 1, 1});
  native(NativeId::AddPlacement, {99, 0, 0});
  native(NativeId::AddPlacement, {6, 3, 0});
  p.Put(Assign(Var(tok::kRefInt, 0), Int(1)) + Return());
  return w;
}

bool ReadPng(const std::string& path, int32_t& w, int32_t& h, std::vector<Rgba>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  w = static_cast<int32_t>(image.width);
  h = static_cast<int32_t>(image.height);
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  out.resize(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

class Snapshot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { dir = test::MakeScratchFolder("snapshot"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_P(Snapshot, HoldsTheComposedPictureAndItsOutline) {
  const bool trueColor = GetParam();
  const std::vector<uint8_t> file = SnapshotModule(trueColor).Build();
  const std::string module = (dir / "snap.plw").string(), png = (dir / "snap.png").string();
  ASSERT_TRUE(WriteWholeFile(module, file.data(), file.size()));
  const test::CommandResult r =
      test::RunCommand(std::string(PLW_PATH) + " run --settings " + (dir / "host.ini").string() +
                           " --target 10,20,300,200 --ticks 1 --snapshot " + png + " " + module,
                       dir);
  ASSERT_EQ(r.status, 0) << r.err;

  int32_t w = 0, h = 0;
  std::vector<Rgba> pixels;
  ASSERT_TRUE(ReadPng(png, w, h, pixels));
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);

  // The composition the session makes of the same placements.
  PortableProfileService profile;
  LoadedModule loaded;
  ASSERT_TRUE(loaded.LoadModuleFile(module, profile, (dir / "other.ini").string()));
  const Composition c = ComposePicture(loaded, {{0, 1, 1}, {-1, 0, 0}, {1, 3, 0}}, kWidth, kHeight);
  ASSERT_TRUE(c.picture.HasPixels());
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      Rgba expected;
      if (c.region.Contains(x, y)) {
        const uint8_t* p = c.picture.PixelAt(x, y);
        const uint8_t* bgr =
            trueColor ? p : c.picture.info.data() + fmt::kBitmapInfoHeaderSize + 4 * p[0];
        expected = {bgr[2], bgr[1], bgr[0], 255};
      }
      EXPECT_EQ(pixels[static_cast<size_t>(y * kWidth + x)], expected) << "pixel " << x << "," << y;
    }
  }

  // And by hand: the later image covers the earlier one only where it is
  // opaque; nothing is drawn where no image is.
  auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y * kWidth + x)]; };
  const Rgba red{kRed[0], kRed[1], kRed[2], 255}, green{kGreen[0], kGreen[1], kGreen[2], 255},
      blue{kBlue[0], kBlue[1], kBlue[2], 255};
  EXPECT_EQ(at(0, 0), Rgba{});  // no image
  EXPECT_EQ(at(1, 1), Rgba{});  // transparent corner of the first image
  EXPECT_EQ(at(3, 0), green);   // the second image alone
  EXPECT_EQ(at(3, 1), green);   // the second over the first
  EXPECT_EQ(at(4, 1), red);     // the second's hole shows the first
  EXPECT_EQ(at(3, 3), blue);
  EXPECT_EQ(at(6, 4), Rgba{});
}

// The window's rectangle the last trace line gives: x, y, width, height.
std::array<int, 4> LastTracedWindow(const std::string& err) {
  std::array<int, 4> r{-1, -1, -1, -1};
  const size_t at = err.rfind("; window ");
  if (at != std::string::npos)
    std::sscanf(err.c_str() + at, "; window %d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]);
  return r;
}

// At --scale N the run is what a host shows on a screen scaled by N: the
// snapshot (at the end and after a tick) is the unscaled one with each
// pixel a square of N x N, and the traced window is N times as large, its
// offset from the target's edges (odd screen pixels here) N times too.
TEST_P(Snapshot, AtAScaleIsTheSnapshotEnlargedAndTheWindowInScreenPixels) {
  const bool trueColor = GetParam();
  constexpr int32_t kOffsetX = -20, kOffsetY = -9;
  const std::vector<uint8_t> file = SnapshotModule(trueColor, kOffsetX, kOffsetY).Build();
  const std::string module = (dir / "snap.plw").string();
  ASSERT_TRUE(WriteWholeFile(module, file.data(), file.size()));
  constexpr int kTargetX = 11, kTargetY = 21, kTargetWidth = 300;
  auto run = [&](int scale, const std::string& png, const char* snapshotOption) {
    const test::CommandResult r =
        test::RunCommand(std::string(PLW_PATH) + " run --settings " + (dir / "host.ini").string() +
                             " --target 11,21,300,200 --ticks 1 --trace --scale " +
                             std::to_string(scale) + " " + snapshotOption + png + " " + module,
                         dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.err;
  };
  const std::string plainPng = (dir / "plain.png").string();
  const std::array<int, 4> plainWindow = LastTracedWindow(run(1, plainPng, "--snapshot "));
  EXPECT_EQ(plainWindow, (std::array<int, 4>{kTargetX + kTargetWidth + kOffsetX,
                                             kTargetY + kOffsetY, kWidth, kHeight}));
  int32_t w = 0, h = 0;
  std::vector<Rgba> plain;
  ASSERT_TRUE(ReadPng(plainPng, w, h, plain));

  for (int scale : {2, 3}) {
    for (const char* option : {"--snapshot ", "--snapshot-at 1,"}) {
      SCOPED_TRACE(std::to_string(scale) + " " + option);
      const std::string png = (dir / "scaled.png").string();
      const std::array<int, 4> window = LastTracedWindow(run(scale, png, option));
      EXPECT_EQ(window,
                (std::array<int, 4>{kTargetX + kTargetWidth + scale * kOffsetX,
                                    kTargetY + scale * kOffsetY, scale * kWidth, scale * kHeight}));
      std::vector<Rgba> scaled;
      ASSERT_TRUE(ReadPng(png, w, h, scaled));
      ASSERT_EQ(w, scale * kWidth);
      ASSERT_EQ(h, scale * kHeight);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          ASSERT_EQ(scaled[static_cast<size_t>(y * w + x)],
                    plain[static_cast<size_t>((y / scale) * kWidth + x / scale)])
              << "pixel " << x << "," << y;
        }
      }
    }
  }
}

#ifdef PELLAMY_HAVE_TEXT_DRAWING

constexpr int32_t kTextWidth = 40, kTextHeight = 16;
// The text's rectangle runs over a transparent strip (columns 30 to 33),
// where the window shows nothing, text or not.
const Rect kTextRect{1, 1, 36, 15};
constexpr uint32_t kTextColor = 0x3CB414;  // kGreen as a colour value, in either palette

// One red picture with a transparent strip, and green text over it.
ModuleWriter TextModule(bool trueColor) {
  ModuleWriter w;
  w.moduleName = "Said";
  w.trueColor = trueColor;
  w.palette[1] = {kRed[0], kRed[1], kRed[2], 0};
  w.palette[2] = {kGreen[0], kGreen[1], kGreen[2], 0};
  w.palette[3] = {kBlue[0], kBlue[1], kBlue[2], 0};
  w.paletteInUse = 4;
  std::string row(kTextWidth, 'r');
  row.replace(30, 4, "....");
  ModuleWriter::Image image{5,
                            kTextWidth,
                            kTextHeight,
                            Rows(std::vector<std::string>(kTextHeight, row), trueColor),
                            {kKey[2], kKey[1], kKey[0]}};
  w.images = {image};

  Program p(w);
  w.onLoad = p.Procedure(test::OnLoadRecord());
  auto ints = [](std::vector<int32_t> args) {
    Code c;
    for (int32_t v : args) c += Expr(Int(v));
    return c;
  };
  p.Put(
      NativeStatement(ToInt(NativeId::SetCharacterBounds), ints({0, 0, kTextWidth, kTextHeight})));
  p.Put(NativeStatement(ToInt(NativeId::AddPlacement), ints({5, 0, 0})));
  p.Put(NativeStatement(ToInt(NativeId::SetCharacterFont), Str("Sans") + ints({10})));
  p.Put(NativeStatement(ToInt(NativeId::SetCharacterTextColor),
                        ints({static_cast<int32_t>(kTextColor)})));
  p.Put(NativeStatement(
      ToInt(NativeId::SetCharacterText),
      Str("Wm Wm") + ints({kTextRect.left, kTextRect.top, kTextRect.right, kTextRect.bottom, 0})));
  p.Put(Assign(Var(tok::kRefInt, 0), Int(1)) + Return());
  return w;
}

// The snapshot holds the text as the Linux host's window draws it: the
// same drawing called here on the same composition gives the same pixels
// inside the window region; nothing changes outside the text's rectangle;
// and plw draws it without a display, whatever platform the caller asked
// Qt for, and without a session's runtime folder, with none of Qt's notes
// about either on standard error.
TEST_P(Snapshot, HoldsTheTextAsTheWindowDrawsIt) {
  const bool trueColor = GetParam();
  const std::vector<uint8_t> file = TextModule(trueColor).Build();
  const std::string module = (dir / "said.plw").string(), png = (dir / "said.png").string();
  ASSERT_TRUE(WriteWholeFile(module, file.data(), file.size()));
  const test::CommandResult r = test::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=xcb " +
          std::string(PLW_PATH) + " run --settings " + (dir / "host.ini").string() +
          " --target 10,20,300,200 --ticks 1 --snapshot " + png + " " + module,
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "plw run: snapshot " + std::to_string(kTextWidth) + "x" +
                       std::to_string(kTextHeight) + " written to " + png + "\n");
  int32_t w = 0, h = 0;
  std::vector<Rgba> pixels;
  ASSERT_TRUE(ReadPng(png, w, h, pixels));
  ASSERT_EQ(w, kTextWidth);
  ASSERT_EQ(h, kTextHeight);

  PortableProfileService profile;
  LoadedModule loaded;
  ASSERT_TRUE(loaded.LoadModuleFile(module, profile, (dir / "other.ini").string()));
  const Composition c = ComposePicture(loaded, {{0, 0, 0}}, kTextWidth, kTextHeight);
  ASSERT_TRUE(c.picture.HasPixels());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "plw_snapshot_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  TextState text;
  text.textFace = "Sans";
  text.textPointSize = 10;
  text.textColor = kTextColor;
  text.text = "Wm Wm";
  text.textRect = kTextRect;
  const QImage plain = PictureImage(c.picture);
  QImage drawn = plain;
  DrawCharacterText(
      drawn, c.picture, text,
      static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY())));

  int changed = 0;
  for (int32_t y = 0; y < kTextHeight; ++y) {
    for (int32_t x = 0; x < kTextWidth; ++x) {
      const Rgba got = pixels[static_cast<size_t>(y * kTextWidth + x)];
      const bool inside =
          x >= kTextRect.left && x < kTextRect.right && y >= kTextRect.top && y < kTextRect.bottom;
      if (!c.region.Contains(x, y)) {
        EXPECT_EQ(got, Rgba{}) << "pixel " << x << "," << y;
        continue;
      }
      const QRgb with = drawn.pixel(x, y), without = plain.pixel(x, y);
      const Rgba expected{static_cast<uint8_t>(qRed(with)), static_cast<uint8_t>(qGreen(with)),
                          static_cast<uint8_t>(qBlue(with)), 255};
      EXPECT_EQ(got, expected) << "pixel " << x << "," << y;
      if (!inside) {
        EXPECT_EQ(with, without) << "pixel " << x << "," << y;
      } else if (with != without) {
        ++changed;
      }
    }
  }
  // The glyphs are there, over the picture's red.
  EXPECT_GT(changed, 10);
  EXPECT_EQ(pixels[0], (Rgba{kRed[0], kRed[1], kRed[2], 255}));
}

// plw run --trace warns once per text of what the window would cut: a
// line wider than the rectangle, lines below its bottom, glyphs over the
// picture's transparent pixels. The picture is red with a transparent strip
// (columns 30 to 33); the font is 10 points.
TEST_P(Snapshot, TraceWarnsOnceOfTextTheWindowCuts) {
  constexpr uint32_t kSingleLine = 0x20;
  const struct {
    const char* what;
    const char* text;
    Rect rect;
    uint32_t format;
    bool wide, tall, transparent;
  } cases[] = {
      {"fits", "Wm", {1, 1, 29, 39}, 0, false, false, false},
      {"over the strip", "i", {30, 1, 40, 39}, 0, false, false, true},
      {"off the picture", "Wm", {1, 30, 29, 60}, 0, false, false, true},
      {"too wide", "WWWWWWWWWW", {1, 1, 29, 39}, kSingleLine, true, false, false},
      {"too many lines", "a\r\nb\r\nc\r\nd\r\ne", {1, 1, 29, 30}, 0, false, true, false},
  };
  const bool trueColor = GetParam();
  for (const auto& c : cases) {
    ModuleWriter w;
    w.moduleName = "Cut";
    w.trueColor = trueColor;
    w.palette[1] = {kRed[0], kRed[1], kRed[2], 0};
    w.paletteInUse = 2;
    std::string row(48, 'r');
    row.replace(30, 4, "....");
    w.images = {ModuleWriter::Image{5,
                                    48,
                                    40,
                                    Rows(std::vector<std::string>(40, row), trueColor),
                                    {kKey[2], kKey[1], kKey[0]}}};
    Program p(w);
    w.onLoad = p.Procedure(test::OnLoadRecord());
    auto ints = [](std::vector<int32_t> args) {
      Code code;
      for (int32_t v : args) code += Expr(Int(v));
      return code;
    };
    p.Put(NativeStatement(ToInt(NativeId::SetCharacterBounds), ints({0, 0, 48, 40})));
    p.Put(NativeStatement(ToInt(NativeId::AddPlacement), ints({5, 0, 0})));
    p.Put(NativeStatement(ToInt(NativeId::SetCharacterFont), Str("Sans") + ints({10})));
    p.Put(NativeStatement(ToInt(NativeId::SetCharacterText),
                          Str(c.text) + ints({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom,
                                              static_cast<int32_t>(c.format)})));
    p.Put(Assign(Var(tok::kRefInt, 0), Int(1)) + Return());
    const std::vector<uint8_t> file = w.Build();
    const std::string module = (dir / "cut.plw").string();
    ASSERT_TRUE(WriteWholeFile(module, file.data(), file.size()));
    const test::CommandResult r = test::RunCommand(
        std::string(PLW_PATH) + " run --settings " + (dir / "host.ini").string() +
            " --trace --target 10,100,300,200 --ticks 3 --move-target 20,100,300,200 --ticks 3 " +
            module,
        dir);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    const auto told = [&](const std::string& what) {
      int count = 0;
      for (size_t at = r.err.find(what); at != std::string::npos; at = r.err.find(what, at + 1))
        ++count;
      return count;
    };
    EXPECT_EQ(told("is cut: its line \""), c.wide ? 1 : 0) << c.what << "\n" << r.err;
    EXPECT_EQ(told("is cut: its lines need"), c.tall ? 1 : 0) << c.what << "\n" << r.err;
    EXPECT_EQ(told("falls on transparent pixels"), c.transparent ? 1 : 0) << c.what << "\n"
                                                                          << r.err;
  }
}

#endif

INSTANTIATE_TEST_SUITE_P(Depths, Snapshot, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "TrueColor" : "Palette";
                         });

}  // namespace
}  // namespace pellamy
