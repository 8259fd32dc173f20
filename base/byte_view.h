/*
 * Decodes and encodes little-endian integers byte by byte, so neither the host's byte order nor
 * the alignment of the data matters. The Read methods returning bool go through Contains first and
 * leave the output untouched on failure; the static Load and Store helpers check nothing, so their
 * caller must guarantee the room. The view only borrows its bytes, which must outlive it.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pellamy {

// A read-only window on a byte block with little-endian, bounds-checked
// reads. Offsets are 64-bit so that offset + length never wraps.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Compares length with the room left after offset instead of adding the two. With size 10 and
  // offset 8, length 2 passes (2 <= 10 - 8) and 3 fails; offset 10 passes only with length 0.
  bool Contains(int64_t offset, int64_t length) const {
    return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size_ &&
           static_cast<uint64_t>(length) <= size_ - static_cast<uint64_t>(offset);
  }

  bool ReadU8(int64_t offset, uint8_t& out) const {
    if (!Contains(offset, 1)) return false;
    out = data_[offset];
    return true;
  }
  bool ReadU16(int64_t offset, uint16_t& out) const {
    if (!Contains(offset, 2)) return false;
    out = static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    return true;
  }
  bool ReadI16(int64_t offset, int16_t& out) const {
    uint16_t u;
    if (!ReadU16(offset, u)) return false;
    out = static_cast<int16_t>(u);
    return true;
  }
  bool ReadU32(int64_t offset, uint32_t& out) const {
    if (!Contains(offset, 4)) return false;
    out = LoadU32(data_ + offset);
    return true;
  }
  bool ReadI32(int64_t offset, int32_t& out) const {
    uint32_t u;
    if (!ReadU32(offset, u)) return false;
    out = static_cast<int32_t>(u);
    return true;
  }
  // Reads a NUL-terminated text starting at offset; stops at the NUL or
  // after maxLength bytes, whichever comes first, and never past the end.
  std::string ReadText(int64_t offset, size_t maxLength) const {
    // An offset equal to the size passes and gives an empty text, the same result as an offset out
    // of range.
    if (!Contains(offset, 0)) return std::string();
    size_t avail = size_ - static_cast<size_t>(offset);
    if (maxLength > avail) maxLength = avail;
    const uint8_t* p = data_ + offset;
    const void* nul = std::memchr(p, 0, maxLength);
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : maxLength;
    return std::string(reinterpret_cast<const char*>(p), n);
  }

  static uint32_t LoadU32(const uint8_t* p) {
    // Each byte is widened before its shift: promoted to a signed int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  static void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Little-endian values appended to a byte block being written.
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  // Low half first: 0x12345678 is appended as 78 56 34 12.
  AppendU16(out, static_cast<uint16_t>(v));
  AppendU16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace pellamy
