// Draws the samples' pictures and makes their sounds: everything is
// computed here from shapes and formulas, so the samples carry no art from
// elsewhere. Run by the build:  draw_art OUTDIR  writes
//   OUTDIR/sprout/art/*.png, *.wav   the Sprout character (palette module)
//   OUTDIR/lantern/art/*.bmp         the Lantern (true-colour module, keyed BMP)
// The output is a pure function of this program.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  uint8_t r, g, b;
};

// An RGBA picture, top row first; alpha 0 is transparent.
class Canvas {
 public:
  // All bytes start at 0, so a new canvas is wholly transparent. The cast to size_t comes first so
  // that the product is computed in that width.
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4, 0) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  const std::vector<uint8_t>& Pixels() const { return px_; }

  // Points off the canvas are dropped, so shapes may overhang the edge. A pixel set is fully
  // opaque and nothing is blended: what is drawn later replaces what was drawn before, which makes
  // the order of drawing matter.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  // A point off the canvas counts as transparent. Outline relies on this when it asks for the
  // neighbours of pixels at the border.
  bool Opaque(int x, int y) const {
    return x >= 0 && y >= 0 && x < w_ && y < h_ &&
           px_[(static_cast<size_t>(y) * w_ + x) * 4 + 3] != 0;
  }
  // Unlike Set and Opaque this does not check the range, so ask only for a point on the canvas;
  // WriteBmp calls it after Opaque has said yes.
  Rgb At(int x, int y) const {
    const uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
    return {p[0], p[1], p[2]};
  }

  // Every pixel whose centre lies inside the shape takes colour(x, y).
  template <class Inside, class Colour>
  void Fill(Inside inside, Colour colour) {
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        if (inside(x + 0.5, y + 0.5)) Set(x, y, colour(x + 0.5, y + 0.5));
      }
    }
  }
  template <class Inside>
  void Fill(Inside inside, Rgb c) {
    // The lambda is no Rgb, so this call goes to the general Fill above and not back to this one.
    Fill(inside, [c](double, double) { return c; });
  }

  // A round-ended stroke from (x0, y0) to (x1, y1).
  void Line(double x0, double y0, double x1, double y1, double width, Rgb c) {
    Fill(
        [=](double x, double y) {
          const double dx = x1 - x0, dy = y1 - y0;
          const double len2 = dx * dx + dy * dy;
          // t is where the pixel's nearest point lies along the stroke, 0 at the start and 1 at
          // the end. A stroke of no length would divide by zero, so it takes t = 0 and becomes a
          // dot.
          double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
          // Clamping makes points beyond an end measure their distance to that end, which gives
          // the round caps.
          t = std::clamp(t, 0.0, 1.0);
          const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
          // Squared distance against the squared half width: a width of 2.2 reaches 1.1 from the
          // axis, so the limit is 1.21.
          return ex * ex + ey * ey <= width * width / 4;
        },
        c);
  }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

// Gives a test for Canvas::Fill that holds copies of its values, so it can outlive this call. The
// point is turned into the ellipse's own axes, u along rx and v along ry; as y grows downward, a
// positive angle turns the shape clockwise. Neither radius may be 0.
auto Ellipse(double cx, double cy, double rx, double ry, double angle = 0) {
  const double c = std::cos(angle), s = std::sin(angle);
  return [=](double x, double y) {
    const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
    return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1.0;
  };
}

auto RoundRect(double x0, double y0, double x1, double y1, double r) {
  return [=](double x, double y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
}

auto Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
  return [=](double x, double y) {
    auto side = [&](double px, double py, double qx, double qy) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    // Each value tells by its sign on which side of an edge the point lies. Three equal signs mean
    // inside; both signs are accepted so that the corners may be given in either turning
    // direction. Points on an edge count as inside.
    const double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
  };
}

// A one-pixel outline around everything opaque, in the transparent pixels
// next to it.
void Outline(Canvas& c, Rgb colour) {
  // Neighbours are read from the copy. Read from the canvas itself, each new outline pixel would
  // count as opaque and the colour would run on to the right and downward.
  Canvas copy = c;
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      if (copy.Opaque(x, y)) continue;
      if (copy.Opaque(x - 1, y) || copy.Opaque(x + 1, y) || copy.Opaque(x, y - 1) ||
          copy.Opaque(x, y + 1)) {
        c.Set(x, y, colour);
      }
    }
  }
}

bool WritePng(const std::filesystem::path& path, const Canvas& c) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(c.Width());
  image.height = static_cast<png_uint_32>(c.Height());
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows are packed without gaps, as Canvas holds them.
  // The other 0 asks for no conversion to 8 bits, and the null is the colour map, which RGBA has
  // no use for.
  if (!png_image_write_to_file(&image, path.string().c_str(), 0, c.Pixels().data(), 0, nullptr)) {
    std::fprintf(stderr, "draw_art: cannot write %s: %s\n", path.string().c_str(), image.message);
    return false;
  }
  return true;
}

// Low byte first, as both BMP and WAVE want it: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void PutU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "draw_art: cannot write %s\n", path.string().c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// A 24-bit BMP, transparent pixels in the key colour.
bool WriteBmp(const std::filesystem::path& path, const Canvas& c, Rgb key) {
  constexpr uint32_t kFileHeader = 14, kInfoHeader = 40;
  // BMP rows are padded to a multiple of four bytes: 40 pixels take 120 bytes and need no padding,
  // 41 would take 123 and be padded to 124.
  const uint32_t stride = (static_cast<uint32_t>(c.Width()) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(c.Height());
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  // The size of the whole file: 14 + 40 + 120 * 60 = 7254 for a 40 by 60 picture. The fields from
  // here on have fixed places, so neither their order nor their widths may change.
  PutU32(b, kFileHeader + kInfoHeader + pixels);
  PutU32(b, 0);
  PutU32(b, kFileHeader + kInfoHeader);
  PutU32(b, kInfoHeader);
  PutU32(b, static_cast<uint32_t>(c.Width()));
  // A positive height means that the bottom row is stored first, which is why the loop below runs
  // from the last row up.
  PutU32(b, static_cast<uint32_t>(c.Height()));
  PutU16(b, 1);
  PutU16(b, 24);
  PutU32(b, 0);
  PutU32(b, pixels);
  PutU32(b, 2835);
  PutU32(b, 2835);
  PutU32(b, 0);
  PutU32(b, 0);
  for (int y = c.Height() - 1; y >= 0; --y) {
    size_t row = b.size();
    for (int x = 0; x < c.Width(); ++x) {
      const Rgb p = c.Opaque(x, y) ? c.At(x, y) : key;
      // BMP stores a pixel as blue, green, red.
      b.push_back(p.b);
      b.push_back(p.g);
      b.push_back(p.r);
    }
    while (b.size() - row < stride) b.push_back(0);
  }
  return WriteBytes(path, b);
}

// A mono 16-bit PCM wave file of the samples produced by sample(t).
template <class Sample>
bool WriteWave(const std::filesystem::path& path, double seconds, Sample sample) {
  constexpr uint32_t kRate = 22050;
  const uint32_t count = static_cast<uint32_t>(seconds * kRate);
  std::vector<uint8_t> b;
  const uint32_t data = count * 2;
  for (char ch : std::string("RIFF")) b.push_back(static_cast<uint8_t>(ch));
  // The RIFF size leaves out its own tag and size field: 4 bytes of "WAVE", 24 of format chunk and
  // 8 of data header make 36, and the samples follow.
  PutU32(b, 36 + data);
  for (char ch : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(ch));
  PutU32(b, 16);
  PutU16(b, 1);  // PCM
  PutU16(b, 1);  // mono
  PutU32(b, kRate);
  // Bytes per second, then bytes per frame, then bits per sample; all three follow from one
  // channel of two bytes and must change with it.
  PutU32(b, kRate * 2);
  PutU16(b, 2);
  PutU16(b, 16);
  for (char ch : std::string("data")) b.push_back(static_cast<uint8_t>(ch));
  PutU32(b, data);
  for (uint32_t i = 0; i < count; ++i) {
    // sample gets the time in seconds and the whole length. The clamp keeps the scaled value
    // within 30000 either way, so it fits 16 bits whatever the formula gives.
    const double v = std::clamp(sample(static_cast<double>(i) / kRate, seconds), -1.0, 1.0);
    PutU16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 30000))));
  }
  return WriteBytes(path, b);
}

// ---- Sprout ---------------------------------------------------------------

const Rgb kInk{59, 42, 32};
const Rgb kBodyLight{255, 222, 176}, kBodyMid{247, 186, 124}, kBodyDark{226, 148, 92},
    kBodyDeep{186, 112, 64};
const Rgb kCheek{242, 140, 140}, kFoot{199, 123, 69};
const Rgb kWhite{255, 255, 255}, kPupil{42, 30, 26};
const Rgb kLeafLight{168, 224, 106}, kLeafMid{111, 191, 63}, kLeafDark{63, 138, 42},
    kLeafInk{36, 80, 28};
const Rgb kStem{78, 122, 44};
const Rgb kPaper{255, 253, 245}, kPaperShade{232, 224, 208}, kPaperInk{90, 74, 64};

// Lambert light from the upper left, in four bands: a soft ball.
Rgb BodyShade(double x, double y, double cx, double cy, double rx, double ry) {
  const double nx = (x - cx) / rx, ny = (y - cy) / ry;
  // The height of the ball's surface towards the viewer. The max keeps the root defined for points
  // on or just past the rim.
  const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
  const double lx = -0.45, ly = -0.6, lz = 0.66;
  // The light's direction is nearly of length 1, so this is close to the cosine between surface
  // and light. The middle of the ball has the normal (0, 0, 1) and gets 0.66, which is kBodyMid.
  const double light = nx * lx + ny * ly + nz * lz;
  if (light > 0.82) return kBodyLight;
  if (light > 0.5) return kBodyMid;
  if (light > 0.18) return kBodyDark;
  return kBodyDeep;
}

Canvas SproutBody() {
  Canvas c(56, 50);
  const double cx = 28, cy = 24.5, rx = 25.5, ry = 21;
  // The feet come before the body so that it covers their upper parts.
  c.Fill(Ellipse(16, 44, 7, 3.2), kFoot);
  c.Fill(Ellipse(40, 44, 7, 3.2), kFoot);
  c.Fill(Ellipse(cx, cy, rx, ry),
         [&](double x, double y) { return BodyShade(x, y, cx, cy, rx, ry); });
  c.Fill(Ellipse(11.5, 31, 4.2, 2.6), kCheek);
  c.Fill(Ellipse(44.5, 31, 4.2, 2.6), kCheek);
  // A small smile.
  for (double t = 0; t < kPi; t += kPi / 10) {
    // Short chords along half an ellipse. As y grows downward, adding the sine bends the mouth
    // down in the middle: from (24.5, 31) through (28, 33) to (31.5, 31).
    c.Line(28 - 3.5 * std::cos(t), 31 + 2 * std::sin(t), 28 - 3.5 * std::cos(t + kPi / 10),
           31 + 2 * std::sin(t + kPi / 10), 1.3, kInk);
  }
  Outline(c, kInk);
  return c;
}

enum class Eyes { Open, Half, Closed, Happy };

// Both eyes on one picture, placed over the body at (12, 13).
Canvas SproutEyes(Eyes kind) {
  // The eyes sit at x = 7 and 25; shifted by 12 they land at 19 and 37, evenly about the body's
  // middle at 28.
  Canvas c(32, 14);
  for (double ex : {7.0, 25.0}) {
    switch (kind) {
      case Eyes::Open:
      case Eyes::Half:
        // Layers from the back: the ink shows as a ring one pixel wide around the smaller white,
        // then come the pupil and its highlight.
        c.Fill(Ellipse(ex, 7, 4.6, 5.6), kInk);
        c.Fill(Ellipse(ex, 7, 3.6, 4.6), kWhite);
        c.Fill(Ellipse(ex + 0.7, 7.8, 2.4, 3.1), kPupil);
        c.Fill(Ellipse(ex - 0.1, 6.3, 1.2, 1.2), kWhite);
        if (kind == Eyes::Half) {
          // The lid is the upper part of the same eye shape in the body's colour, painted over the
          // open eye; the stroke after it is the lid's edge.
          c.Fill([&](double x, double y) { return Ellipse(ex, 7, 4.6, 5.6)(x, y) && y < 7.2; },
                 kBodyMid);
          c.Line(ex - 4.4, 7.4, ex + 4.4, 7.4, 1.3, kInk);
        }
        break;
      case Eyes::Closed:
        // A gentle downward curve.
        for (double t = 0; t < kPi; t += kPi / 12) {
          c.Line(ex - 4 * std::cos(t), 7 + 2.2 * std::sin(t), ex - 4 * std::cos(t + kPi / 12),
                 7 + 2.2 * std::sin(t + kPi / 12), 1.5, kInk);
        }
        break;
      case Eyes::Happy:
        // "^" eyes.
        c.Line(ex - 4, 9, ex, 4.5, 1.8, kInk);
        c.Line(ex, 4.5, ex + 4, 9, 1.8, kInk);
        break;
    }
  }
  return c;
}

// The sprout on the head, swaying by angle (radians, 0 upright).
Canvas SproutLeaf(double angle) {
  Canvas c(26, 22);
  const double bx = 13, by = 21.5;
  // The foot of the stem stays at (13, 21.5) for any angle and only the top moves, so the pictures
  // can be exchanged in place. Upright, the top is at (13, 12.5).
  const double tx = bx + 7 * std::sin(angle), ty = by - 9 * std::cos(angle);
  c.Line(bx, by, tx, ty, 2.2, kStem);
  // Two leaves from the stem's top, opening like a V.
  for (double side : {-1.0, 1.0}) {
    const double a = angle + side * 0.95;
    // The leaf's centre lies 6.5 from the stem's top in direction a, measured from upright.
    // Ellipse turned by the same a has its long radius, 6.8, along that direction.
    const double lx = tx + 6.5 * std::sin(a), ly = ty - 6.5 * std::cos(a);
    c.Fill(Ellipse(lx, ly, 3.6, 6.8, a), [&](double x, double y) {
      // The distance across the leaf, the same u that Ellipse computes, so the three shades run as
      // stripes along its length.
      const double u = (x - lx) * std::cos(a) + (y - ly) * std::sin(a);
      return u < -0.8 ? kLeafLight : (u < 1.2 ? kLeafMid : kLeafDark);
    });
    c.Line(tx, ty, lx + 4 * std::sin(a), ly - 4 * std::cos(a), 1.0, kLeafDark);
  }
  Outline(c, kLeafInk);
  return c;
}

// A speech bubble whose tail points down to the left, at the head.
// It is wide enough for every line Sprout says in the fonts both hosts draw
// with (a test measures them).
Canvas SproutBubble() {
  Canvas c(104, 30);
  auto body = RoundRect(1, 1, 102, 23, 7);
  // The tail starts at y = 20, inside the body that ends at 23. The two are filled as one shape,
  // so Outline draws no line between them.
  auto tail = Triangle(10, 20, 26, 20, 4, 29);
  c.Fill([&](double x, double y) { return body(x, y) || tail(x, y); },
         [](double, double y) { return y > 19 ? kPaperShade : kPaper; });
  Outline(c, kPaperInk);
  return c;
}

// The character's face alone, for the notification-area icon.
Canvas SproutIcon(int size) {
  Canvas c(size, size);
  // The numbers below are laid out for a 16-pixel icon and scaled: at 32, s is 2 and the face's
  // centre moves from (8, 9.5) to (16, 19).
  const double s = size / 16.0;
  const double cx = 8 * s, cy = 9.5 * s, rx = 6.8 * s, ry = 5.8 * s;
  c.Fill(Ellipse(cx, cy, rx, ry),
         [&](double x, double y) { return BodyShade(x, y, cx, cy, rx, ry); });
  c.Fill(Ellipse(5.6 * s, 9 * s, 1.0 * s, 1.3 * s), kPupil);
  c.Fill(Ellipse(10.4 * s, 9 * s, 1.0 * s, 1.3 * s), kPupil);
  c.Fill(Ellipse(6.5 * s, 2.6 * s, 1.1 * s, 2.1 * s, -0.9), kLeafMid);
  c.Fill(Ellipse(9.5 * s, 2.6 * s, 1.1 * s, 2.1 * s, 0.9), kLeafMid);
  // At 16 pixels the scaled width would be 0.9; the floor of 1 keeps the stem from getting too
  // thin to hit pixel centres.
  c.Line(8 * s, 3.6 * s, 8 * s, 4.8 * s, std::max(1.0, 0.9 * s), kStem);
  Outline(c, kInk);
  return c;
}

// A bright two-note chirp.
double Chirp(double t, double length) {
  const double half = length / 2;
  const double local = t < half ? t : t - half;
  const double f0 = t < half ? 1250.0 : 1650.0;
  // The phase is the integral of a rising pitch, f0 + 1800 * local / half, so the first note
  // glides from 1250 to 3050 Hz and the second from 1650 to 3450.
  const double phase = 2 * kPi * (f0 * local + 900.0 * local * local / half);
  // Zero at both ends of each note, so the jump in phase between the notes makes no click.
  const double envelope = std::sin(kPi * local / half);
  return 0.55 * envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
}

// A slow falling hum with a little vibrato, for falling asleep.
double Yawn(double t, double length) {
  // The pitch falls from 520 to 220 Hz. The phase below is its integral, so the two must be
  // changed together; the added sine sways the pitch by 3 Hz five times a second.
  const double f = 520.0 - 300.0 * t / length;
  const double phase =
      2 * kPi * (520.0 * t - 150.0 * t * t / length) + 0.6 * std::sin(2 * kPi * 5 * t);
  // Rises over 0.06 s, then fades to nothing at the end. t must not pass length: a negative base
  // with the power 1.5 gives no number.
  const double envelope = std::min(1.0, t / 0.06) * std::pow(1 - t / length, 1.5);
  return 0.5 * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase) * (f / 520.0));
}

// ---- Lantern (true colour) ------------------------------------------------

// A paper lantern whose glow is a smooth gradient: thousands of colours,
// which only a true-colour module keeps.
Canvas Lantern(double glow, double flicker) {
  Canvas c(40, 60);
  const Rgb cap{70, 38, 30};
  c.Line(20, 0, 20, 5, 1.5, Rgb{40, 30, 24});
  c.Fill(RoundRect(11, 4, 29, 9, 1.5), cap);
  c.Fill(RoundRect(11, 49, 29, 54, 1.5), cap);
  // The flame sits a little left of the middle and low, so no two sides of
  // the lantern share their shades.
  const double cx = 18.5 + flicker, cy = 32, rx = 17, ry = 21;
  // The paper's shape is fixed and only the flame's centre moves with flicker, so the pictures
  // share one silhouette.
  c.Fill(Ellipse(20, 29, 17, 21), [&](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Heat is greatest at the flame and falls with distance. With glow 1 the centre gives 1.15 and
    // is cut to 1; with 0.18 it reaches only about 0.21.
    const double heat = std::clamp(glow * (1.15 - d), 0.0, 1.0);
    // Ribs of the paper frame darken thin bands.
    const double rib = std::abs(std::sin((y - 8) * kPi / 6.5)) < 0.18 ? 0.72 : 1.0;
    // Red grows with the root of heat, green with its square and blue with its cube, so the glow
    // turns from red through orange to pale yellow. Full heat off a rib gives red 255 and blue
    // 144.
    const double r = (120 + 135 * std::sqrt(heat)) * rib;
    const double g = (30 + 200 * heat * heat + 14 * (y - 8) / 42) * rib;
    const double b = (24 + 120 * heat * heat * heat) * rib;
    return Rgb{static_cast<uint8_t>(std::min(255.0, r)), static_cast<uint8_t>(std::min(255.0, g)),
               static_cast<uint8_t>(std::min(255.0, b))};
  });
  // The tassel.
  for (int i = -2; i <= 2; ++i) c.Line(20, 54, 20 + i * 1.2, 59, 1.0, Rgb{190, 40, 36});
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_art OUTDIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  const fs::path sprout = out / "sprout" / "art", lantern = out / "lantern" / "art";
  std::error_code ec;
  // The error code keeps a failure from throwing; a folder that could not be made shows as a
  // failed write below.
  fs::create_directories(sprout, ec);
  fs::create_directories(lantern, ec);

  bool ok = WritePng(sprout / "body.png", SproutBody());
  // After the first failure the && skips the rest, neither drawing nor writing it. Files already
  // written stay, and the exit code is 1.
  ok = ok && WritePng(sprout / "eyes_open.png", SproutEyes(Eyes::Open));
  ok = ok && WritePng(sprout / "eyes_half.png", SproutEyes(Eyes::Half));
  ok = ok && WritePng(sprout / "eyes_closed.png", SproutEyes(Eyes::Closed));
  ok = ok && WritePng(sprout / "eyes_happy.png", SproutEyes(Eyes::Happy));
  ok = ok && WritePng(sprout / "leaf_left.png", SproutLeaf(-0.28));
  ok = ok && WritePng(sprout / "leaf_middle.png", SproutLeaf(0.0));
  ok = ok && WritePng(sprout / "leaf_right.png", SproutLeaf(0.28));
  ok = ok && WritePng(sprout / "bubble.png", SproutBubble());
  ok = ok && WritePng(sprout / "icon16.png", SproutIcon(16));
  ok = ok && WritePng(sprout / "icon32.png", SproutIcon(32));
  ok = ok && WriteWave(sprout / "chirp.wav", 0.18, Chirp);
  ok = ok && WriteWave(sprout / "yawn.wav", 0.6, Yawn);

  // No lantern pixel may have this colour, or it would turn transparent. None does: the glow's red
  // never falls below 86, and the string, caps and tassel have red too.
  const Rgb key{0, 255, 0};
  ok = ok && WriteBmp(lantern / "lit.bmp", Lantern(1.0, 0.0), key);
  ok = ok && WriteBmp(lantern / "flicker.bmp", Lantern(0.86, 1.5), key);
  ok = ok && WriteBmp(lantern / "dark.bmp", Lantern(0.18, 0.0), key);
  return ok ? 0 : 1;
}
