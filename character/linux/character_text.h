#pragma once
#include <QImage>

#include "character/picture.h"
#include "engine/character_state.h"

namespace pellamy {

// The composed picture as an image of screen pixels (rows top down): the
// 8-bit pixels through the picture's colour table, the 24-bit ones as
// they are. A picture without pixels gives a null image.
QImage PictureImage(const Picture& picture);

// Draws the module's text over the composed picture: its font (the face
// mapped to an installed family, its size in points at dotsPerInch), its
// colour, clipped to its rectangle. On a palette picture the colour is the
// nearest of the picture's colours and the glyphs have no smoothed edges,
// as text drawn into a bitmap of 256 colours has. On an image enlarged by
// a whole factor (ScaledImage) the text is drawn that much larger, in its
// rectangle enlarged the same, at the image's own resolution.
void DrawCharacterText(QImage& image, const Picture& picture, const TextState& text,
                       int dotsPerInch, int factor = 1);

// The image enlarged by a whole factor, each pixel a square of factor x
// factor (nearest neighbour).
QImage ScaledImage(const QImage& image, int factor);

// Whether the module's text, laid out as DrawCharacterText lays it out,
// fits its rectangle whole (the drawing cuts what does not). An empty text
// fits. The size the text needs goes where asked.
bool CharacterTextFits(const TextState& text, int dotsPerInch, int32_t* neededWidth = nullptr,
                       int32_t* neededHeight = nullptr);

}  // namespace pellamy
