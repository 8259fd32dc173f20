#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellamy {

// A module icon (one icon image as icon resources store it: a bitmap header
// of twice the icon's height, the colour bits and the mask) wrapped in the
// icon file format that image readers take, with the one image in it.
// Empty when the bytes do not start with a bitmap header.
std::vector<uint8_t> IconFileFromImage(const uint8_t* image, size_t size);

}  // namespace pellamy
