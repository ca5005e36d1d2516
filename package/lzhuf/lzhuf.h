#pragma once
// LZHUF decoder: LZSS over a 4096-byte ring (pre-filled with spaces, first byte at
// 4036), literals and match lengths 3..60 in one adaptive Huffman code of 314
// symbols, match offsets in a fixed code (upper six bits by table, lower six plain).
// The stream has no header: the caller gives the expanded size. Bytes are pulled
// from the source and pushed to the sink one at a time; a byte the source does not
// deliver counts as 0.
//
// What may run at once: a decode keeps its state in an LzhDecoder that its caller
// owns, one decode at a time per record. LzhExpand, Setup's entry, has one record of
// its own and reads the shared Proceed flag before every symbol, so one LzhExpand runs
// at a time. LzhExpandBlocks takes the caller's record and stop flag: decodes with
// records and flags of their own may run at once, on different threads.

#include "runtime/exception.h"

#include <cstdint>

// The byte source: fill buffer with up to count bytes, report how many in delivered.
using ReadBytesProc = void (*)(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered);
// The byte sink: take count bytes from buffer, report how many in taken.
using WriteBytesProc = void (*)(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken);

class ElzhException : public Exception {
public:
    using Exception::Exception;
};

extern const char* const CannotGetMemoryText;     // "LZH : Cannot get memory for dictionary tables"
extern const char* const ErrorFreeingMemoryText;  // "LZH : Error freeing memory for dictionary tables"

// Produces exactly expandedSize bytes (none when it is 0 or less) unless Proceed is
// cleared; a match is always finished. Raises ElzhException when the tables cannot
// be obtained or released; an exception from a callback passes out after the tables
// are released.
void LzhExpand(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink);

// The state of one decode, which its caller owns and only the decoder reads or writes:
// the tables, obtained when a decode starts and released when it ends; the top of the
// code tree, walked ahead for the next bits; and the nodes that the walk of the symbol
// being decoded has passed.
class LzhDecoder {
public:
    LzhDecoder() = default;
    LzhDecoder(const LzhDecoder&) = delete;
    LzhDecoder& operator=(const LzhDecoder&) = delete;

    struct Tables {
        std::uint8_t* Ring = nullptr;  // the sizes and meanings: lzhuf.cpp
        std::uint16_t* Frequency = nullptr;
        std::uint16_t* Parent = nullptr;
        std::uint16_t* Child = nullptr;
    };
    struct TreeTop {
        std::uint16_t Entry[64];
        std::uint16_t Walk[64][8];
        std::uint8_t Mark[627];
    };

    Tables Held;
    TreeTop Top = {};
    std::uint16_t Walked[32] = {};
};

// The same decode for the tools, which take their bytes a block at a time: the
// compressed bytes are read from [InNext, InEnd) and the expanded ones stored at
// OutNext, up to OutEnd. The decoder asks for the same bytes at the same points of
// the decode as through the callbacks: Refill when it wants a byte and [InNext, InEnd)
// is used up, Flush when it has a byte to store and OutNext has reached OutEnd.
// InNext and OutNext are brought up to date for each of these calls and when the
// decode ends, by return or by exception, not byte by byte.
class LzhBlocks {
public:
    const std::uint8_t* InNext = nullptr;
    const std::uint8_t* InEnd = nullptr;
    std::uint8_t* OutNext = nullptr;
    std::uint8_t* OutEnd = nullptr;

    // Makes [InNext, InEnd) the next compressed bytes, at least one; false when there
    // are none, and the byte wanted counts as 0.
    virtual bool Refill() = 0;
    // Takes the bytes stored since the last flush and leaves room at [OutNext, OutEnd).
    virtual void Flush() = 0;

protected:
    ~LzhBlocks() = default;
};

// LzhExpand over blocks, with the caller's record: the same bytes and the same
// exceptions. The decode stops before the next symbol once proceed is false, as
// LzhExpand stops when Proceed is 0; proceed is read at the start and after each call
// of Refill and Flush, the only places that may clear it.
void LzhExpandBlocks(LzhDecoder& decoder, std::int32_t expandedSize, LzhBlocks& blocks, const bool& proceed);
