#include "tools/plw/snapshot.h"

#include <algorithm>
#include <cstdio>

#ifdef PELLAMY_HAVE_PNG
#include <png.h>
#endif

#ifdef PELLAMY_HAVE_TEXT_DRAWING
#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "character/linux/character_text.h"
#include "host/text.h"
#endif

namespace pellamy::plw {
namespace {

#ifdef PELLAMY_HAVE_TEXT_DRAWING
// Standard error carries plw's own lines only: Qt's notes about the session
// it finds itself in (no XDG_RUNTIME_DIR, no display) say nothing about the
// module. What Qt calls critical is still told, as plw's line.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  std::fprintf(stderr, "plw run: text drawing: %s\n", message.toLocal8Bit().constData());
}

// Qt's messages go to QuietQtMessages while it lives.
class QtMessagesQuieted {
 public:
  QtMessagesQuieted() : previous_(qInstallMessageHandler(QuietQtMessages)) {}
  ~QtMessagesQuieted() { qInstallMessageHandler(previous_); }
  QtMessagesQuieted(const QtMessagesQuieted&) = delete;
  QtMessagesQuieted& operator=(const QtMessagesQuieted&) = delete;

 private:
  QtMessageHandler previous_;
};

// Qt for text on its offscreen platform while it lives: made only where
// text is drawn or measured, so that every other command starts without Qt;
// the offscreen platform draws with the machine's fonts and needs no
// display.
class OffscreenText {
 public:
  OffscreenText() {
    if (QCoreApplication::instance() != nullptr) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "plw";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  int DotsPerInch() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
  }

 private:
  QtMessagesQuieted quiet_;
  std::unique_ptr<QGuiApplication> app_;
};
#endif

constexpr size_t kRgba = 4;
constexpr uint8_t kOpaque = 255;
constexpr int32_t kPaletteDepth = 8;
constexpr size_t kColorEntrySize = 4;

// RGBA rows with each pixel a square of factor x factor.
std::vector<uint8_t> Enlarged(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                              int32_t factor) {
  const size_t f = static_cast<size_t>(factor);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<uint8_t> out(w * f * h * f * kRgba);
  for (size_t y = 0; y < h * f; ++y) {
    const uint8_t* in = rgba.data() + (y / f) * w * kRgba;
    uint8_t* row = out.data() + y * w * f * kRgba;
    for (size_t x = 0; x < w * f; ++x) std::copy_n(in + (x / f) * kRgba, kRgba, row + x * kRgba);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> SnapshotPixels(const Composition& c, int32_t factor) {
  const Picture& p = c.picture;
  if (!p.HasPixels() || p.width <= 0 || p.height <= 0) return {};
  if (factor > 1) return Enlarged(SnapshotPixels(c), p.width, p.height, factor);
  std::vector<uint8_t> rgba(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * kRgba,
                            0);
  const uint8_t* table =
      p.info.size() >= kPictureInfoSize ? p.info.data() + fmt::kBitmapInfoHeaderSize : nullptr;
  for (const Rect& r : c.region.Rects()) {
    const int32_t x0 = std::max(r.left, 0), x1 = std::min(r.right, p.width);
    const int32_t y0 = std::max(r.top, 0), y1 = std::min(r.bottom, p.height);
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t* px = p.PixelAt(x, y);
        uint8_t* out = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                                      static_cast<size_t>(x)) *
                                         kRgba;
        // Colour tables and 24-bit pixels both hold blue, green, red.
        const uint8_t* bgr = p.bitsPerPixel == kPaletteDepth
                                 ? (table ? table + px[0] * kColorEntrySize : nullptr)
                                 : px;
        if (bgr == nullptr) continue;
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
        out[3] = kOpaque;
      }
    }
  }
  return rgba;
}

#ifdef PELLAMY_HAVE_TEXT_DRAWING

bool DrawSnapshotText(std::vector<uint8_t>& rgba, const Composition& c, const TextState& text,
                      std::string& error, int32_t factor) {
  if (text.text.empty()) return true;
  const Picture& p = c.picture;
  factor = std::max(factor, 1);
  const int32_t width = p.width * factor, height = p.height * factor;
  if (!p.HasPixels() ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * kRgba) {
    error = "there is no picture to draw the text on";
    return false;
  }
  const OffscreenText offscreen;
  const int dpi = offscreen.DotsPerInch();
  QImage image = ScaledImage(PictureImage(p), factor);
  DrawCharacterText(image, p, text, dpi, factor);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* out =
          rgba.data() +
          (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * kRgba;
      // Outside the region the window shows nothing, text or not.
      if (out[3] != kOpaque) continue;
      out[0] = static_cast<uint8_t>(qRed(row[x]));
      out[1] = static_cast<uint8_t>(qGreen(row[x]));
      out[2] = static_cast<uint8_t>(qBlue(row[x]));
    }
  }
  return true;
}

namespace {

// The text's lines as the module gave them: CR LF, or a lone CR or LF,
// ends one.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// Whether any glyph pixel drawn in the rectangle falls outside the region:
// the text drawn in white on black over the union of the picture and the
// rectangle, each lit pixel looked up in the region.
bool FallsOnTransparent(const TextState& text, const Composition& c, int dotsPerInch) {
  const Rect& r = text.textRect;
  // A rectangle far beyond the picture is looked at no further than this.
  constexpr int32_t kMargin = 4096;
  const int32_t left = std::max(std::min(r.left, 0), -kMargin);
  const int32_t top = std::max(std::min(r.top, 0), -kMargin);
  const int32_t right = std::min(std::max(r.right, c.picture.width), c.picture.width + kMargin);
  const int32_t bottom = std::min(std::max(r.bottom, c.picture.height), c.picture.height + kMargin);
  if (right <= left || bottom <= top) return false;
  QImage image(right - left, bottom - top, QImage::Format_RGB32);
  image.fill(Qt::black);
  TextState white = text;
  white.textColor = 0xFFFFFF;
  white.textRect = Rect{r.left - left, r.top - top, r.right - left, r.bottom - top};
  Picture trueColour;
  trueColour.bitsPerPixel = 24;
  DrawCharacterText(image, trueColour, white, dotsPerInch);
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((row[x] & 0xFFFFFF) == 0) continue;
      const int32_t px = x + left, py = y + top;
      const bool onPicture = px >= 0 && py >= 0 && px < c.picture.width && py < c.picture.height;
      if (!onPicture || !c.region.Contains(px, py)) return true;
    }
  }
  return false;
}

}  // namespace

bool MeasureTextCut(const TextState& text, const Composition* composition, TextCut& cut) {
  cut = TextCut{};
  if (text.text.empty()) return true;
  const OffscreenText offscreen;
  const int dpi = offscreen.DotsPerInch();
  const int32_t width = text.textRect.right - text.textRect.left;
  const int32_t height = text.textRect.bottom - text.textRect.top;
  // Each line laid out alone in the rectangle: as wide as its widest part,
  // a word the wrapping cannot break, or the whole line of a single-line
  // format.
  for (const std::string& line : TextLines(text.text)) {
    TextState one = text;
    one.text = line;
    int32_t lineWidth = 0;
    if (line.empty() || CharacterTextFits(one, dpi, &lineWidth) || lineWidth <= width) continue;
    cut.wideLine = Cp932ToUtf8(line);
    cut.lineWidth = lineWidth;
    break;
  }
  int32_t neededHeight = 0;
  CharacterTextFits(text, dpi, nullptr, &neededHeight);
  if (neededHeight > height) cut.neededHeight = neededHeight;
  if (composition != nullptr && composition->picture.HasPixels()) {
    cut.onTransparent = FallsOnTransparent(text, *composition, dpi);
  }
  return true;
}

#else

bool DrawSnapshotText(std::vector<uint8_t>&, const Composition&, const TextState& text,
                      std::string& error, int32_t) {
  if (text.text.empty()) return true;
  error = "this plw was built without the Linux host and draws no text";
  return false;
}

bool MeasureTextCut(const TextState&, const Composition*, TextCut&) { return false; }

#endif

#ifdef PELLAMY_HAVE_PNG

bool WritePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint8_t>& rgba, std::string& error) {
  // libpng receives a bare pointer and would read past the end of a vector that is too short.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * kRgba) {
    error = "there is no picture to write";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // The zeros mean no conversion to 8 bits and a row stride worked out from the width, which fits
  // the packed rows.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    error = "cannot write '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

#else

bool WritePng(const std::string&, int32_t, int32_t, const std::vector<uint8_t>&,
              std::string& error) {
  error = "this plw was built without libpng and writes no PNG files";
  return false;
}

#endif

}  // namespace pellamy::plw
