#include <png.h>

#include <cstring>

#include "host/png_decoder.h"

namespace pellamy {

bool CanDecodePng() { return true; }

bool DecodePng(const std::vector<uint8_t>& file, int32_t maxSide, int32_t& width, int32_t& height,
               std::vector<uint8_t>& rgba, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    error = std::string("the PNG file is damaged (") + image.message + ")";
    return false;
  }
  const auto side = static_cast<png_uint_32>(maxSide);
  if (image.width == 0 || image.height == 0 || image.width > side || image.height > side) {
    png_image_free(&image);
    error = "the PNG file has no usable size";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = std::string("the PNG file is damaged (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace pellamy
