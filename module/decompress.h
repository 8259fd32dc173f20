#pragma once
#include <cstddef>
#include <cstdint>

namespace pellamy {

// The largest body that a compressed stream of inputSize bytes can expand
// to: each group of one control byte and eight two-byte back-references
// yields 8 x 257 bytes. A header that claims more than this is corrupt, and
// refusing it keeps a small file from asking for a huge block.
uint64_t MaxExpandedBody(uint64_t inputSize);

// Expands the compressed body `input` into block[headerSize .. blockSize),
// where block[0 .. headerSize) already holds the header bytes that early
// back-references may copy from. Refuses (false) a stream that ends before
// the body is complete, an item that overruns the body, or a back-reference
// that reaches before the start of the block. Bytes after the last needed
// item are ignored.
bool ExpandBody(const uint8_t* input, size_t inputSize, uint8_t* block, size_t headerSize,
                size_t blockSize);

}  // namespace pellamy
