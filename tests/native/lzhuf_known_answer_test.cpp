// Known answers: streams worked out from the format's rules, not made by this
// project's encoder or stream writer, each with the bytes it expands to and the
// number of bytes the decoder asks for.
//
// Every decode starts from the same tree: leaves 0..313 are the symbols, each of
// frequency 1, and node n of 314..626 joins nodes 2(n - 314) and 2(n - 314) + 1, so
// the parent of node m is 314 + m / 2 and 626 is the root. A symbol's code is its
// path from the root, 0 to a node's first (even) child and 1 to its second (odd),
// so it is read off its ancestors: each bit is the parity of the node below. Bits
// are taken from the most significant end of each byte. After each symbol its count
// goes up on every node from its leaf to the root; a node whose count would pass
// its right-hand neighbour's first trades places with the last node of its own count.

#include "expand_in_memory.h"
#include "lzhuf_exchange.h"

#include "package/lzhuf/lzhuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeated(std::size_t count, std::uint8_t byte)
{
    return Bytes(count, byte);
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct KnownAnswer {
    const char* Name;
    Bytes Stream;
    std::int32_t ExpandedSize;
    Bytes Expanded;     // what comes out, the last match's bytes past ExpandedSize included
    std::size_t Reads;  // source calls, those that find the stream at its end included
};

// Three literals: the code of one symbol as its count climbs.
const KnownAnswer ThreeLiterals{
    "three literals",
    {
        // 1110 0110 and the first bit of the next byte: 'A' (65) in the first tree,
        // 111001101: ancestors 625, 623, 619, 610, 592, 557, 487, 346, then the leaf 65.
        0xE6,
        // 1 ends it; 110 0010 and the first bit of the next byte: 'A' again, 11000101.
        // Its count of 2 passed every leaf of count 1, and it traded places with the
        // last of them, node 313: ancestors 625, 623, 618, 608, 588, 549, 470, then 313.
        0xE2,
        // 1 ends it; 110 0001: 'A' a third time, 1100001. Its count of 3 passed nodes
        // 314 to 469, of count 2 (470 counted the first 'A'), and it traded places with
        // 469: ancestors 625, 623, 618, 608, 588, 548, then 469.
        0xE1,
    },
    3,
    Text("AAA"),
    4,  // two for the first bit, one as each later symbol starts with 8 bits or fewer left
};

// A literal and a match that repeats it.
const KnownAnswer LiteralAndMatch{
    "a literal and a match",
    {
        // 0000 0100: 'x' (120): ancestors 624, 620, 612, 596, 564, 501, 374, then 120.
        0x04,
        // 1000 1101: a match of 4, symbol 257 (253 + length): ancestors 625, 622, 616,
        // 604, 581, 535, 442, then 257; the count of 'x' moved none of them.
        0x8D,
        // 0000 0000 and the next bit, 0: offset 0, from the byte just written. The
        // first byte 000xxxxx gives the upper six bits 0 and a code of 3 bits, so one
        // bit more follows the byte; the lower six bits are the last six, 000000.
        0x00,
        0x00,  // the offset's last bit, then 7 bits that are never used
    },
    5,
    Text("xxxxx"),
    5,  // the last finds the stream at its end
};

// A match that starts among the spaces the ring is filled with and reaches the
// literal before it.
const KnownAnswer MatchFromTheFilledRing{
    "a match from the filled ring",
    {
        // 0000 0100: 'x' at position 4036, as above.
        0x04,
        // 1000 1110: a match of 5, symbol 258: ancestors 625, 622, 616, 604, 581, 535,
        // 443, then 258.
        0x8E,
        // 0000 0001 and the next bit, 0: offset 2, upper six bits 0 in a 3-bit code and
        // lower six 000010. The match starts 3 bytes back from position 4037, at 4034:
        // two spaces, the 'x', and the two spaces it has just copied.
        0x01,
        0x00,  // the offset's last bit, then 7 bits that are never used
    },
    6,
    Text("x  x  "),
    5,
};

// The end: the match of the stream above runs past an expanded size of 2 and is
// finished, and nothing more is read.
const KnownAnswer MatchPastTheEnd{"a match past the end", LiteralAndMatch.Stream, 2, Text("xxxxx"), 5};

// The end of the stream: the bits after it count as 0. Eight of them are 't' (116),
// whose ancestors 624, 620, 612, 596, 564, 500 and 372 are all first children, and
// which neither count so far has moved.
const KnownAnswer ZerosPastTheStream{"zeros past the stream", LiteralAndMatch.Stream, 6, Text("xxxxxt"), 6};

// The rebuild of the tree. The root counts 314 at first and one more for every
// symbol, so the update of the 32,455th symbol finds it at 32768 and rebuilds the
// tree first: every leaf's count halved, rounded up, and the tree joined anew from
// the leaves in order. The stream: 32,454 times 'a' (97), then 'b' read in the tree
// before the rebuild and 'c' read in the tree after it. Each code follows from the
// rules above, one symbol after the other.
const KnownAnswer TreeRebuild{
    "the tree rebuilt",
    Joined({
        {
            // 'a' as its count climbs: 111101101 (ancestors 625, 623, 619, 611, 594, 561,
            // 495, 362, leaf 97), 11000101 (node 313), 1100001 (469), 1100010, 101111,
            0xF6,
            0xE2,
            0xE1,
            0xC5,
            // 110000 three times, 10110,
            0x7E,
            0x18,
            0x61,
            // 10111 seven times,
            0x6B,
            0xDE,
            0xF7,
            0xBD,
            // 1010 nine times,
            0xEF,
            0x55,
            0x55,
            0x55,
            0x55,
            // 1011 seven times,
            0x57,
            0x77,
            0x77,
            // 100 twenty-five times,
            0x77,
            0x24,
            0x92,
            0x49,
            0x24,
            0x92,
            0x49,
            0x24,
            0x92,
            0x49,
            // 101 seven times,
            0x2D,
            0xB6,
            // 01 fifty-seven times,
            0xDA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            0xAA,
            // 10 seven times,
            0xD5,
            // 11 fifty-seven times,
            0x55,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            // and 0 128 times: 'a' is the root's first child now, beside the 313 leaves
            // of count 1, until its count passes theirs at the 314th 'a'. The last byte
            // ends with the first 7 'a's of code 1, the root's second child, where 'a'
            // stays,
            0x80,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x7F,
        },
        // 32,128 more 'a's,
        Repeated(4016, 0xFF),
        {
            // 6 more 'a's, the 32,454th the last, then 00 of 'b' (98),
            0xFC,
            // 1101110: 'b' is 001101110 in the tree before the rebuild. Then 0 of 'c' (99),
            0xDC,
            // 11111000 and 1: 'c' is 0111110001 in the rebuilt tree, which 'b' has
            // counted. Read in the rebuilt tree the bits of 'b' would be another
            // symbol ('b' is 0111110000 there), and 'c' is 001101111 in the tree
            // before the rebuild: a rebuild a symbol early or late gives other bytes.
            0xF8,
            0x80,  // the last bit of 'c', then 7 bits that are never used
        },
    }),
    32456,
    Joined({Repeated(32454, 'a'), Text("bc")}),
    4100,
};

const KnownAnswer* const KnownAnswers[] = {&ThreeLiterals,   &LiteralAndMatch,    &MatchFromTheFilledRing,
                                           &MatchPastTheEnd, &ZerosPastTheStream, &TreeRebuild};

TEST(LzhKnownAnswers, DecodeToTheirBytes)
{
    for (const KnownAnswer* answer : KnownAnswers) {
        ExchangeScript script;
        script.Stream = answer->Stream;
        const ExchangeRecord record = RunExchange(LzhExpand, script, answer->ExpandedSize);
        EXPECT_TRUE(record.Output == answer->Expanded) << answer->Name;
        std::size_t reads = 0;
        for (const ExchangeCall& call : record.Calls)
            reads += call.Read;
        EXPECT_EQ(reads, answer->Reads) << answer->Name;
        EXPECT_TRUE(ExpandInMemory(answer->Stream, answer->ExpandedSize) == answer->Expanded) << answer->Name;
    }
}

// Every byte of a stream carries bits that the decode uses: with any one byte
// inverted, other bytes come out. In the rebuild's long run of 0xFF, where every bit
// is one 'a', every 61st byte is inverted, and both ends of the run.
TEST(LzhKnownAnswers, ChangeWithAnyByteOfTheirStreams)
{
    for (const KnownAnswer* answer : KnownAnswers) {
        const std::size_t size = answer->Stream.size();
        for (std::size_t k = 0; k < size; ++k) {
            const bool insideTheLongRun = k > 80 && k + 5 < size;
            if (insideTheLongRun && k % 61 != 0)
                continue;
            Bytes changed = answer->Stream;
            changed[k] ^= 0xFF;
            EXPECT_FALSE(ExpandInMemory(changed, answer->ExpandedSize) == answer->Expanded)
                << answer->Name << ", byte " << k;
        }
    }
}

}  // namespace
