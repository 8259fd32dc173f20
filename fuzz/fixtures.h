#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Small files made in code for the seed corpora and for the compile case:
// bitmap files of the forms LoadImageFile and plw build read, and a wave
// file.
namespace pellamy::fuzz {

enum class BitmapHeader { Core, Info, V5 };

struct BitmapSpec {
  int32_t width = 4;
  int32_t height = 3;
  int32_t bitsPerPixel = 8;  // 8 or 24
  BitmapHeader header = BitmapHeader::Info;
  bool topDown = false;     // info headers only: a negative height
  uint32_t colorsUsed = 0;  // info headers only; 0: all 256 at 8 bits
};

// A whole bitmap file with a pattern of pixels in which colour 0 (8 bits)
// or black (24 bits) appears, so that a transparent colour has something to
// cut.
std::vector<uint8_t> MakeBitmapFile(const BitmapSpec& spec);

// A RIFF WAVE file: 8-bit mono, 8000 samples a second, `samples` long.
std::vector<uint8_t> MakeWaveFile(uint32_t samples);

// The files the compile case's sources may name, written into folder:
// "a.bmp" (8 bits, 4x3), "t.bmp" (24 bits, 5x2), "s.wav", "i16.bmp" and
// "i32.bmp" (24-bit icons of 16 and 32 pixels).
void WriteFixtureArt(const std::string& folder);

}  // namespace pellamy::fuzz
