#include "lzhuf_exchange.h"
#include "lzhuf_stream_writer.h"
#include "random_bytes.h"
#include "vocabulary_text.h"

#include "tests/reference/lzhuf_reference.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>

namespace {

std::vector<std::uint8_t> Spaces(std::size_t count)
{
    return std::vector<std::uint8_t>(count, 0x20);
}

ExchangeScript StreamOf(const LzhStreamWriter& writer)
{
    ExchangeScript script;
    script.Stream = writer.Stream();
    return script;
}

std::int32_t SizeOf(const std::vector<std::uint8_t>& bytes)
{
    return static_cast<std::int32_t>(bytes.size());
}

// Every stream is valid input: the fast decoder must make the same calls with the same
// bytes as the step-by-step one, through tree rebuilds, short streams and odd counts.
TEST(LzhExpandTest, MakesTheSameCallsAsTheReferenceDecoder)
{
    struct Case {
        std::size_t StreamBytes;
        std::int32_t ExpandedSize;
        std::uint16_t DeliveredPastEnd;
    };
    const Case cases[] = {
        {1, 1, 0},            // one symbol from a single byte
        {64, 1000, 0},        // stream ends early: zero bits from then on
        {64, 1000, 2},        // a count other than 1 also delivers nothing
        {20000, 150000, 0},   // long enough for several rebuilds
        {200000, 600000, 0},  // the stream lasts throughout
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (int variant = 0; variant < 3; ++variant, ++seed) {
            ExchangeScript script;
            script.Stream = RandomBytes(c.StreamBytes, seed);
            script.DeliveredPastEnd = c.DeliveredPastEnd;
            ExchangeRecord reference = RunExchange(ReferenceExpand, script, c.ExpandedSize);
            ExchangeRecord fast = RunExchange(LzhExpand, script, c.ExpandedSize);
            ASSERT_EQ(fast.Calls, reference.Calls) << "stream of " << c.StreamBytes << ", seed " << seed;
            ASSERT_GE(fast.Output.size(), std::size_t(c.ExpandedSize));
            ASSERT_LT(fast.Output.size(), std::size_t(c.ExpandedSize) + 60);
        }
    }
}

// Streams written symbol by symbol with the adaptive code decode to the intended bytes.
TEST(LzhExpandTest, DecodesWrittenStreams)
{
    struct Case {
        std::string Name;
        void (*Write)(LzhStreamWriter&);
        std::vector<std::uint8_t> Expected;
    };
    const Case cases[] = {
        {"match from the byte before the first", [](LzhStreamWriter& w) { w.Match(10, 0); }, Spaces(10)},
        {"match from ring start", [](LzhStreamWriter& w) { w.Match(60, 4035); }, Spaces(60)},
        // Positions 4036 to 4095 are not yet written at the start; they read as zeros.
        {"match from the unwritten end of the ring", [](LzhStreamWriter& w) { w.Match(60, 4095); },
         std::vector<std::uint8_t>(60, 0)},
        {"overlapping match repeats the last byte",
         [](LzhStreamWriter& w) {
             w.Literal('x');
             w.Match(60, 0);
         },
         std::vector<std::uint8_t>(61, 'x')},
        {"literal at every value",
         [](LzhStreamWriter& w) {
             for (int b = 255; b >= 0; --b)
                 w.Literal(b);
         },
         {}},
        // Matches that reach into their own bytes, copied as runs of their period.
        {"repeats of every period shorter than the match",
         [](LzhStreamWriter& w) {
             for (unsigned period = 1; period <= 60; ++period) {
                 for (unsigned k = 0; k < period; ++k)
                     w.Literal(static_cast<std::uint8_t>(period * 7 + k));
                 w.Match(60, period - 1);
                 w.Match(9, period - 1);
             }
         },
         {}},
        {"every length and offset band",
         [](LzhStreamWriter& w) {
             for (unsigned length = 3; length <= 60; ++length)
                 w.Match(length, (length * 977) % 4096);
             for (unsigned offset : {0u, 63u, 64u, 255u, 256u, 767u, 768u, 1535u, 1536u, 3071u, 3072u, 4095u})
                 w.Match(3, offset);
         },
         {}},
    };
    for (const Case& c : cases) {
        LzhStreamWriter writer;
        c.Write(writer);
        if (!c.Expected.empty())
            ASSERT_EQ(writer.Expected(), c.Expected) << c.Name;
        ExchangeRecord record = RunExchange(LzhExpand, StreamOf(writer), SizeOf(writer.Expected()));
        EXPECT_EQ(record.Output, writer.Expected()) << c.Name;
    }
}

// The first rebuild comes with the 32,455th symbol, then about every 16,000.
TEST(LzhExpandTest, DecodesThroughTreeRebuilds)
{
    std::mt19937 random(7);
    LzhStreamWriter writer;
    const unsigned symbols = 3 * 32455;
    for (unsigned s = 0; s < symbols; ++s) {
        if (random() % 4 == 0) {
            writer.Match(3 + random() % 58, random() % 4096);
        } else {
            writer.Literal(static_cast<std::uint8_t>('a' + random() % (1 + s % 26)));
        }
    }
    ExchangeRecord record = RunExchange(LzhExpand, StreamOf(writer), SizeOf(writer.Expected()));
    EXPECT_EQ(record.Output, writer.Expected());
}

// Streams of the package encoder decode to its input, through several tree rebuilds.
TEST(LzhExpandTest, DecodesTheEncodersStreams)
{
    const std::vector<std::uint8_t> words = VocabularyText(100000, 11);
    const std::vector<std::uint8_t> inputs[] = {
        words, RandomBytes(70000, 12), std::vector<std::uint8_t>(100000, 0), {'q'}};
    for (const auto& input : inputs) {
        for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
            ExchangeScript script;
            script.Stream = LzhCompress(input.data(), input.size(), mode);
            EXPECT_EQ(RunExchange(LzhExpand, script, SizeOf(input)).Output, input)
                << input.size() << " bytes, parse " << static_cast<int>(mode);
        }
    }
}

// A match that runs past the expanded size is finished; nothing is read afterwards.
TEST(LzhExpandTest, FinishesTheLastMatchAndReadsNoFurther)
{
    LzhStreamWriter writer;
    writer.Literal('a');
    writer.Match(40, 0);
    writer.Literal('b');
    ExchangeScript script = StreamOf(writer);
    ExchangeRecord record = RunExchange(LzhExpand, script, 2);
    EXPECT_EQ(record.Output, std::vector<std::uint8_t>(41, 'a'));
    EXPECT_FALSE(record.Calls.back().Read);
}

// A stream that ends early is decoded as if padded with zero bytes, to the full size.
TEST(LzhExpandTest, PadsAShortStreamWithZeroBits)
{
    LzhStreamWriter writer;
    for (char c : std::string("a stream cut short"))
        writer.Literal(c);
    const std::int32_t expandedSize = 5000;
    ExchangeScript padded = StreamOf(writer);
    padded.Stream.resize(padded.Stream.size() + 5000, 0);
    for (std::uint16_t deliveredPastEnd : {0, 2}) {
        ExchangeScript cut = StreamOf(writer);
        cut.DeliveredPastEnd = deliveredPastEnd;
        std::vector<std::uint8_t> output = RunExchange(LzhExpand, cut, expandedSize).Output;
        EXPECT_EQ(output, RunExchange(LzhExpand, padded, expandedSize).Output);
        ASSERT_GE(output.size(), std::size_t(expandedSize));
        EXPECT_LT(output.size(), std::size_t(expandedSize) + 60);
        EXPECT_TRUE(std::equal(writer.Expected().begin(), writer.Expected().end(), output.begin()));
    }
}

TEST(LzhExpandTest, CallsNoCallbackForNothingToExpand)
{
    ExchangeScript script;
    script.Stream = RandomBytes(16, 1);
    for (std::int32_t size : {0, -1, -2147483647 - 1}) {
        EXPECT_TRUE(RunExchange(LzhExpand, script, size).Calls.empty()) << size;
    }
}

// Cleared by the sink in a match: the match is still finished, and no symbol follows.
TEST(LzhExpandTest, StopsAfterTheMatchInWhichProceedIsCleared)
{
    LzhStreamWriter writer;
    writer.Literal('a');
    writer.Literal('b');
    writer.Match(20, 1);
    writer.Literal('c');
    for (std::size_t clearAt : {0, 2, 5, 21}) {
        ExchangeScript script = StreamOf(writer);
        script.ClearProceedAtWrite = clearAt;
        ExchangeRecord record = RunExchange(LzhExpand, script, SizeOf(writer.Expected()));
        std::size_t symbolEnd = clearAt < 2 ? clearAt + 1 : 22;
        EXPECT_EQ(record.Output,
                  std::vector<std::uint8_t>(writer.Expected().begin(), writer.Expected().begin() + symbolEnd))
            << clearAt;
        EXPECT_FALSE(record.Calls.back().Read) << clearAt;
        EXPECT_EQ(Proceed, 0);
    }
}

// Cleared by the source in mid-symbol, which delivers nothing from then on: that symbol is
// finished from zero bits and handed on, and the loop stops before the next.
TEST(LzhExpandTest, FinishesTheSymbolDuringWhichTheSourceStops)
{
    LzhStreamWriter writer;
    std::vector<std::size_t> symbolEnds;  // in bits
    for (char c : std::string("the quick brown fox jumps over the lazy dog")) {
        writer.Literal(c);
        symbolEnds.push_back(writer.BitsWritten());
    }
    for (std::size_t stopAt = 2; stopAt < 20; ++stopAt) {
        // Byte stopAt is asked for when the bits of the first stopAt - 1 bytes are used up.
        std::size_t symbol = 0;
        while (symbolEnds[symbol] <= 8 * (stopAt - 1))
            ++symbol;
        ExchangeScript script = StreamOf(writer);
        script.StopAtRead = stopAt;
        ExchangeRecord record = RunExchange(LzhExpand, script, SizeOf(writer.Expected()));
        ASSERT_GT(record.Output.size(), symbol) << stopAt;
        EXPECT_TRUE(std::equal(writer.Expected().begin(), writer.Expected().begin() + symbol, record.Output.begin()))
            << stopAt;
        if (symbolEnds[symbol] <= 8 * stopAt) {
            // The symbol's own bits were all in the buffer already.
            EXPECT_EQ(record.Output.size(), symbol + 1) << stopAt;
            EXPECT_EQ(record.Output.back(), writer.Expected()[symbol]) << stopAt;
        }
        EXPECT_EQ(record.Calls, RunExchange(ReferenceExpand, script, SizeOf(writer.Expected())).Calls) << stopAt;
        EXPECT_FALSE(record.Calls.back().Read) << stopAt;
    }
}

TEST(LzhExpandTest, PassesOnAnExceptionFromACallback)
{
    ExchangeScript script;
    script.Stream = RandomBytes(1000, 3);
    for (std::size_t call : {0, 1, 2, 500}) {
        ExchangeScript throwingSource = script;
        throwingSource.ThrowAtRead = call;
        EXPECT_THROW(RunExchange(LzhExpand, throwingSource, 100000), ThrownByCallback);
        ExchangeScript throwingSink = script;
        throwingSink.ThrowAtWrite = call;
        EXPECT_THROW(RunExchange(LzhExpand, throwingSink, 100000), ThrownByCallback);
    }
    // The tables were given back (the leak checker sees any that were not), and the next decode starts afresh.
    EXPECT_EQ(RunExchange(LzhExpand, script, 3000).Calls, RunExchange(ReferenceExpand, script, 3000).Calls);
}

// The decoder obtains its tables through the non-throwing global operator new.
std::size_t FailingAllocation = 0;  // 1-based number of the nothrow allocation to refuse; 0 for none
std::size_t NothrowAllocations = 0;
std::vector<std::size_t>* AllocationSizes = nullptr;

TEST(LzhExpandTest, ObtainsTheTablesInOrder)
{
    std::vector<std::size_t> sizes;
    AllocationSizes = &sizes;
    ExchangeScript script;
    RunExchange(LzhExpand, script, 0);
    AllocationSizes = nullptr;
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4155, 1256, 1882, 1254}));  // ring, frequency, parent, child
}

TEST(LzhExpandTest, ReportsTablesThatCannotBeObtained)
{
    ExchangeScript script;
    script.Stream = RandomBytes(100, 5);
    for (std::size_t failing = 1; failing <= 4; ++failing) {
        NothrowAllocations = 0;
        FailingAllocation = failing;
        try {
            RunExchange(LzhExpand, script, 100);
            ADD_FAILURE() << "no exception for allocation " << failing;
        } catch (const ElzhException& e) {
            EXPECT_STREQ(e.what(), "LZH : Cannot get memory for dictionary tables");
        }
        EXPECT_TRUE(LastExchange().Calls.empty()) << failing;
        FailingAllocation = 0;
    }
    EXPECT_EQ(RunExchange(LzhExpand, script, 100).Calls, RunExchange(ReferenceExpand, script, 100).Calls);
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (AllocationSizes != nullptr)
        AllocationSizes->push_back(size);
    if (FailingAllocation != 0 && ++NothrowAllocations == FailingAllocation)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
