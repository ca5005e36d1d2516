#pragma once
// A byte source and sink for decoder tests that record every call in order, and can
// clear Proceed, stop delivering or throw at a chosen call.

#include "package/lzhuf/lzhuf.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

struct ExchangeCall {
    bool Read;  // a source call, else a sink call
    int Byte;   // the byte delivered or taken; -1 for a source call that delivered none
    bool operator==(const ExchangeCall& other) const { return Read == other.Read && Byte == other.Byte; }
};

inline std::ostream& operator<<(std::ostream& out, const ExchangeCall& call)
{
    return out << (call.Read ? "read " : "write ") << call.Byte;
}

struct ThrownByCallback {};

constexpr std::size_t Never = std::numeric_limits<std::size_t>::max();

// How the source and sink behave in one decode.
struct ExchangeScript {
    std::vector<std::uint8_t> Stream;
    std::uint16_t DeliveredPastEnd = 0;  // the count reported once the stream is used up
    std::size_t StopAtRead = Never;      // from this source call on: clear Proceed, deliver none
    std::size_t ClearProceedAtWrite = Never;
    std::size_t ThrowAtRead = Never;
    std::size_t ThrowAtWrite = Never;
};

struct ExchangeRecord {
    std::vector<ExchangeCall> Calls;
    std::vector<std::uint8_t> Output;
};

using Expander = void (*)(std::int32_t, ReadBytesProc, WriteBytesProc);

// Runs one decode with Proceed set beforehand and returns what the callbacks saw.
ExchangeRecord RunExchange(Expander expand, const ExchangeScript& script, std::int32_t expandedSize);

// What the callbacks saw in the last decode, also when it ended with an exception.
const ExchangeRecord& LastExchange();
