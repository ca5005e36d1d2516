// Fuzz target of the LZHUF decoder. The first two input bytes give the expanded size
// (little-endian, up to 65535), the rest is the compressed stream. Every stream is
// valid input: the decoder must not fault, must produce the size asked for (the last
// match is finished, so up to 59 bytes more), and must make the same source and sink
// calls as the step-by-step reference decoder.

#include "tests/reference/lzhuf_reference.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const std::uint8_t* StreamNext;
const std::uint8_t* StreamEnd;
std::vector<int> Calls;  // a delivered byte as 0..255, 256 for none, a taken byte as 512 + value

void Source(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    if (count != 1)
        std::abort();
    if (StreamNext == StreamEnd) {
        delivered = 0;
        Calls.push_back(256);
        return;
    }
    *buffer = *StreamNext++;
    delivered = 1;
    Calls.push_back(*buffer);
}

void Sink(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    if (count != 1)
        std::abort();
    Calls.push_back(512 + *buffer);
    taken = 1;
}

std::vector<int> Expand(void (*expand)(std::int32_t, ReadBytesProc, WriteBytesProc), std::int32_t size,
                        const std::uint8_t* stream, std::size_t streamSize)
{
    StreamNext = stream;
    StreamEnd = stream + streamSize;
    Calls.clear();
    Proceed = 1;
    expand(size, Source, Sink);
    return Calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int32_t expandedSize = data[0] | (data[1] << 8);
    std::vector<int> calls = Expand(LzhExpand, expandedSize, data + 2, size - 2);
    std::int32_t written = 0;
    for (int call : calls)
        written += call >= 512;
    if (written < expandedSize || written > expandedSize + 59)
        std::abort();
    if (calls != Expand(ReferenceExpand, expandedSize, data + 2, size - 2))
        std::abort();
    return 0;
}
