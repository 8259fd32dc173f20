/*
 * Turns a composed picture into a QImage, enlarges it, and draws the module's text on it or
 * measures that text. A caller makes the image with PictureImage, enlarges it with ScaledImage,
 * then calls DrawCharacterText with the same factor, so that the glyphs are drawn at full
 * resolution instead of being enlarged as pixels. CharacterTextFits shares the font, rectangle and
 * alignment helpers with the drawing, so a change to one of them affects both.
 */
#include "character/linux/character_text.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "character/linux/text_layout.h"
#include "host/linux/font_faces.h"

namespace pellamy {
namespace {

// Every other depth is read as three bytes per pixel.
constexpr int kPaletteDepth = 8;

// Reads 256 entries of four bytes (blue, green, red, unused) behind the header, so info must hold
// all of them.
QColor NearestPaletteColor(const Picture& picture, QColor wanted) {
  const uint8_t* table = picture.info.data() + fmt::kBitmapInfoHeaderSize;
  int best = 0;
  int bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = table + i * 4;
    const int db = c[0] - wanted.blue(), dg = c[1] - wanted.green(), dr = c[2] - wanted.red();
    const int distance = db * db + dg * dg + dr * dr;
    // A negative bestDistance means nothing was compared yet. The strict comparison keeps the
    // lowest index when two entries are equally near.
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  const uint8_t* c = table + best * 4;
  return QColor(c[2], c[1], c[0]);
}

// The candidates are tried in order and the first installed one wins. If none is installed the
// last is returned, and an empty list gives an empty name.
QString InstalledFamily(const std::string& face) {
  const std::vector<std::string> candidates = FontFamilyCandidates(face);
  for (const std::string& family : candidates) {
    const QString name = QString::fromStdString(family);
    if (QFontDatabase::hasFamily(name)) return name;
  }
  // fontconfig substitutes for a family it does not have.
  return candidates.empty() ? QString() : QString::fromStdString(candidates.back());
}

int Alignment(const TextLayout& layout) {
  int flags = Qt::TextExpandTabs;
  switch (layout.horizontal) {
    case TextLayout::Horizontal::Left:
      flags |= Qt::AlignLeft;
      break;
    case TextLayout::Horizontal::Center:
      flags |= Qt::AlignHCenter;
      break;
    case TextLayout::Horizontal::Right:
      flags |= Qt::AlignRight;
      break;
  }
  switch (layout.vertical) {
    case TextLayout::Vertical::Top:
      flags |= Qt::AlignTop;
      break;
    case TextLayout::Vertical::Center:
      flags |= Qt::AlignVCenter;
      break;
    case TextLayout::Vertical::Bottom:
      flags |= Qt::AlignBottom;
      break;
  }
  // One of the two is always set: a single line is never wrapped, other text wraps at the words.
  flags |= layout.singleLine ? Qt::TextSingleLine : Qt::TextWordWrap;
  return flags;
}

}  // namespace

QImage PictureImage(const Picture& p) {
  if (!p.HasPixels() || p.width <= 0 || p.height <= 0) return QImage();
  QImage image(p.width, p.height, QImage::Format_RGB32);
  const uint8_t* table = p.info.data() + fmt::kBitmapInfoHeaderSize;
  for (int32_t y = 0; y < p.height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The rows are stored bottom up: at height 32, screen row 0 reads stored row 31. rowStride is
    // the distance between rows, which may be more than the pixels take.
    const uint8_t* row = p.rows.data() + static_cast<size_t>(p.height - 1 - y) * p.rowStride;
    if (p.bitsPerPixel == kPaletteDepth) {
      for (int32_t x = 0; x < p.width; ++x) {
        // The pixel is an index into the colour table: 5 reads the entry at byte 20, in the order
        // blue, green, red.
        const uint8_t* c = table + row[x] * 4;
        out[x] = qRgb(c[2], c[1], c[0]);
      }
    } else {
      for (int32_t x = 0; x < p.width; ++x) {
        const uint8_t* c = row + x * 3;
        out[x] = qRgb(c[2], c[1], c[0]);
      }
    }
  }
  return image;
}

namespace {

// The module's font on top of the painter's own.
QFont CharacterFont(QFont font, const TextState& text, int dotsPerInch, int factor = 1) {
  if (!text.textFace.empty()) {
    font.setFamily(InstalledFamily(text.textFace));
    const int32_t pixels = FontPixelHeight(text.textPointSize, dotsPerInch);
    // Qt takes only pixel sizes above 0; otherwise the painter's own size stays.
    if (pixels > 0) font.setPixelSize(pixels * factor);
  } else if (factor > 1 && font.pointSizeF() > 0) {
    // A point is 1/72 inch: 9 points at 96 dots per inch are 12 pixels, and 24 at factor 2.
    // Rounding before multiplying keeps the enlarged size an exact multiple. A font sized in
    // pixels reports -1 points and is left alone.
    font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * dotsPerInch / 72.0)) *
                      factor);
  }
  return font;
}

// A module coordinate times the factor, held inside what the painter takes.
int Scaled(int32_t value, int factor) {
  if (factor == 1) return value;
  // The product is formed in 64 bits, as a large coordinate times the factor could overflow 32,
  // and is then held within 16777216 either way.
  constexpr int64_t kLimit = 1 << 24;
  return static_cast<int>(std::clamp<int64_t>(int64_t{value} * factor, -kLimit, kLimit));
}

QRect TextArea(const TextState& text, int factor = 1) {
  const Rect& r = text.textRect;
  // QRect includes both corner points, while right and bottom lie one past the area, hence the -1,
  // taken after scaling. Left 2 and right 10 at factor 3 give 6 to 29, which is 24 pixels or 8
  // times 3.
  return QRect(QPoint(Scaled(r.left, factor), Scaled(r.top, factor)),
               QPoint(Scaled(r.right, factor) - 1, Scaled(r.bottom, factor) - 1));
}

}  // namespace

bool CharacterTextFits(const TextState& text, int dotsPerInch, int32_t* neededWidth,
                       int32_t* neededHeight) {
  // The size outputs are left untouched for an empty text, so a caller should set them beforehand.
  if (text.text.empty()) return true;
  // The one-pixel image only provides a painter, whose default font is the starting point as it is
  // in DrawCharacterText.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter painter(&probe);
  const QFont font = CharacterFont(painter.font(), text, dotsPerInch);
  const QRect area = TextArea(text);
  const QRect needed =
      QFontMetrics(font).boundingRect(area, Alignment(LayoutForFormat(text.textFormat)),
                                      QString::fromStdString(TextForDrawing(text.text)));
  if (neededWidth != nullptr) *neededWidth = needed.width();
  if (neededHeight != nullptr) *neededHeight = needed.height();
  // Tests position as well as size: text that is small enough but reaches over an edge does not
  // fit.
  return area.contains(needed);
}

QImage ScaledImage(const QImage& image, int factor) {
  if (factor <= 1 || image.isNull()) return image;
  // The loops below read each pixel as a 32-bit QRgb, which needs this format.
  const QImage source = image.convertToFormat(QImage::Format_RGB32);
  QImage out(source.width() * factor, source.height() * factor, QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    // Integer division repeats the source: at factor 3, rows 0 to 2 come from row 0 and rows 3 to
    // 5 from row 1.
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y / factor));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) row[x] = in[x / factor];
  }
  return out;
}

void DrawCharacterText(QImage& image, const Picture& picture, const TextState& text,
                       int dotsPerInch, int factor) {
  if (text.text.empty()) return;
  const bool palette = picture.bitsPerPixel == kPaletteDepth;
  QPainter painter(&image);
  QFont font = CharacterFont(painter.font(), text, dotsPerInch, factor);
  // Smoothed edges would mix colours that the picture's table may not have.
  if (palette) font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  QColor color(Qt::black);
  if (text.textColor != kTextColorDefault) {
    // The lowest byte is red, then green, then blue: 0x0000FF is pure red.
    color = QColor(static_cast<int>(text.textColor & 0xFF),
                   static_cast<int>((text.textColor >> 8) & 0xFF),
                   static_cast<int>((text.textColor >> 16) & 0xFF));
  }
  // Applies to the default black too, which the table need not contain.
  if (palette) color = NearestPaletteColor(picture, color);
  painter.setPen(color);
  const QRect area = TextArea(text, factor);
  // drawText may paint beyond the rectangle it is given when the text is too large; the clip cuts
  // that off.
  painter.setClipRect(area);
  painter.drawText(area, Alignment(LayoutForFormat(text.textFormat)),
                   QString::fromStdString(TextForDrawing(text.text)));
}

}  // namespace pellamy
