#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "character/picture.h"
#include "engine/character_state.h"

namespace pellamy::plw {

// The composed character as the screen would show it, as RGBA bytes, top
// row first: the picture's pixels inside the window region, fully opaque,
// and every pixel outside it fully transparent (0, 0, 0, 0). A picture
// without pixels gives an empty vector. The text over the character is
// the window layer's and is not part of it (DrawSnapshotText adds it). On
// a screen scaled by factor each module pixel is a square of factor x
// factor of these (nearest neighbour), as the hosts draw it.
std::vector<uint8_t> SnapshotPixels(const Composition& composition, int32_t factor = 1);

// Draws the text over the character into snapshot pixels with the Linux
// host's own drawing, on Qt's offscreen platform at its screen's logical
// dots per inch, so that no display is needed: the glyphs over the whole
// picture, as the window draws them, then only the pixels inside the
// window region taken. Nothing to do without text. False with a message
// when this plw was built without the Linux host and draws no text. The
// pixels are SnapshotPixels' at the same factor: the text is drawn that
// much larger, in its rectangle enlarged the same.
bool DrawSnapshotText(std::vector<uint8_t>& rgba, const Composition& composition,
                      const TextState& text, std::string& error, int32_t factor = 1);

// What of the module's text the window would not draw, measured with the
// Linux host's own text layout at the dots per inch DrawSnapshotText uses.
struct TextCut {
  std::string wideLine;  // the first line wider than the rectangle (UTF-8)
  int32_t lineWidth = 0;
  int32_t neededHeight = 0;    // set when the lines need more height than it has
  bool onTransparent = false;  // glyphs over transparent pixels or off the picture
};

// Measures the text over the character: the rectangle's cuts always, the
// transparent pixels when composition holds a picture (else null). False
// when this plw was built without the Linux host and measures nothing.
bool MeasureTextCut(const TextState& text, const Composition* composition, TextCut& cut);

// Writes RGBA rows as an 8-bit-per-channel PNG file. False with a message
// when the file cannot be written, or when this plw was built without
// libpng (the Windows build).
bool WritePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace pellamy::plw
