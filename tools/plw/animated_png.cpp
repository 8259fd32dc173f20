/*
 * Builds a whole animated PNG in memory and writes it to disk in one go. WriteAnimatedPng first
 * folds the input into runs of equal frames and takes the canvas size from them, then emits a
 * control chunk and a deflated canvas for each run. The chunk helpers append to one growing byte
 * vector, so the order of calls is the order in the file. Without PELLAMY_HAVE_PNG only a version
 * that reports failure is compiled.
 */
#include "tools/plw/animated_png.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef PELLAMY_HAVE_PNG
#include <zlib.h>
#endif

namespace pellamy::plw {

#ifdef PELLAMY_HAVE_PNG

namespace {

constexpr size_t kRgba = 4;

// Most significant byte first, as PNG wants its integers: 0x01020304 becomes 01 02 03 04.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the CRC must leave the length out.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  PutU32(out, static_cast<uint32_t>(crc));
}

// A frame's pixels on the canvas: filter byte 0 and RGBA rows, deflated.
bool CanvasData(const AnimationFrame& frame, uint32_t width, uint32_t height,
                std::vector<uint8_t>& compressed) {
  const size_t rowBytes = 1 + width * kRgba;
  // The zero fill supplies each row's filter byte and leaves transparent whatever a smaller frame
  // does not cover. A canvas 3 pixels wide has rows of 1 + 3 * 4 = 13 bytes.
  std::vector<uint8_t> raw(rowBytes * height, 0);
  const uint32_t w = std::min<uint32_t>(width, static_cast<uint32_t>(frame.width));
  const uint32_t h = std::min<uint32_t>(height, static_cast<uint32_t>(frame.height));
  for (uint32_t y = 0; y < h; ++y) {
    std::copy_n(frame.rgba.begin() + static_cast<ptrdiff_t>(y * frame.width * kRgba), w * kRgba,
                raw.begin() + static_cast<ptrdiff_t>(y * rowBytes + 1));
  }
  // size goes in as the buffer's capacity and comes back as the length used, hence the second
  // resize.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  compressed.resize(size);
  if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  compressed.resize(size);
  return true;
}

// The sizes count too: a 2x3 and a 3x2 frame can hold identical bytes.
bool SamePixels(const AnimationFrame& a, const AnimationFrame& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

bool WriteAnimatedPng(const std::string& path, const std::vector<AnimationFrame>& frames,
                      std::string& error) {
  // Runs of equal frames, each with its total time.
  std::vector<AnimationFrame> shown;
  for (const AnimationFrame& frame : frames) {
    // A frame whose buffer does not match its size is dropped along with its time; CanvasData
    // relies on this when it copies rows.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * kRgba) {
      continue;
    }
    if (!shown.empty() && SamePixels(shown.back(), frame)) {
      shown.back().milliseconds += frame.milliseconds;
    } else {
      shown.push_back(frame);
    }
  }
  if (shown.empty()) {
    error = "there is no picture to write";
    return false;
  }
  uint32_t width = 0, height = 0;
  for (const AnimationFrame& f : shown) {
    width = std::max(width, static_cast<uint32_t>(f.width));
    height = std::max(height, static_cast<uint32_t>(f.height));
  }

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, width);
  PutU32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  std::vector<uint8_t> control;
  // The count must equal the number of fcTL chunks below, so it is taken after merging.
  PutU32(control, static_cast<uint32_t>(shown.size()));
  PutU32(control, 1);  // plays once
  PutChunk(png, "acTL", control);

  constexpr uint8_t kDisposeNone = 0, kBlendSource = 0;
  // One counter runs through fcTL and fdAT chunks together: three frames use 0, then 1 and 2, then
  // 3 and 4.
  uint32_t sequence = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    std::vector<uint8_t> frameControl;
    PutU32(frameControl, sequence++);
    PutU32(frameControl, width);
    PutU32(frameControl, height);
    PutU32(frameControl, 0);  // x offset
    PutU32(frameControl, 0);  // y offset
    // The delay as a fraction of a second: milliseconds over 1000, kept in
    // 16 bits by coarser units when long.
    uint32_t numerator = shown[i].milliseconds, denominator = 1000;
    // 70000 ms does not fit and becomes 7000/100, still 70 seconds. At a denominator of 1 no
    // coarser unit is left, so the delay is capped at 65535 seconds.
    while (numerator > 0xFFFF) {
      numerator = (numerator + 5) / 10;
      denominator /= 10;
      if (denominator == 1) {
        numerator = std::min<uint32_t>(numerator, 0xFFFF);
        break;
      }
    }
    PutU16(frameControl, static_cast<uint16_t>(numerator));
    PutU16(frameControl, static_cast<uint16_t>(denominator));
    frameControl.push_back(kDisposeNone);
    frameControl.push_back(kBlendSource);  // every frame replaces the whole canvas
    PutChunk(png, "fcTL", frameControl);

    std::vector<uint8_t> data;
    if (!CanvasData(shown[i], width, height, data)) {
      error = "cannot compress the pictures";
      return false;
    }
    // The first picture goes in IDAT, which carries no sequence number, so that plain PNG viewers
    // find it.
    if (i == 0) {
      PutChunk(png, "IDAT", data);
    } else {
      std::vector<uint8_t> frameData;
      PutU32(frameData, sequence++);
      frameData.insert(frameData.end(), data.begin(), data.end());
      PutChunk(png, "fdAT", frameData);
    }
  }
  PutChunk(png, "IEND", {});

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  // The flush brings out write errors still held in the buffer; the result of fclose is lost in
  // the deleter.
  if (!file || std::fwrite(png.data(), 1, png.size(), file.get()) != png.size() ||
      std::fflush(file.get()) != 0) {
    error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

#else

bool WriteAnimatedPng(const std::string&, const std::vector<AnimationFrame>&, std::string& error) {
  error = "this plw was built without zlib and writes no PNG files";
  return false;
}

#endif

}  // namespace pellamy::plw
