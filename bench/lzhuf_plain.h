#pragma once
// The benchmarks' plain yardstick: the LZHUF decoding algorithm transcribed step by
// step and written the plain way, the compressed bytes read from memory and the
// expanded ones stored to memory, with no callbacks: a 16-bit bit buffer topped up a
// byte at a time, the code tree walked a bit at a time, the exchange partner found by
// a linear search, the rebuild by insertion, matches copied through the ring byte by
// byte. What the decoder in package/lzhuf must beat with its callbacks and its blocks.
// Beside it stays tests/reference, the step-by-step decoder with the callbacks, the
// tests' yardstick.

#include <cstddef>
#include <cstdint>

// Expands the stream [stream, stream + streamSize) into output until expandedSize
// bytes are out or Proceed is 0; a byte past the stream counts as 0. The last match
// is finished, so output needs room for expandedSize + 59 bytes. Returns the bytes
// stored. One call at a time: the tables are module state, as in Setup's decoder.
std::size_t PlainExpand(const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* output,
                        std::int32_t expandedSize);
