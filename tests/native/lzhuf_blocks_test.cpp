// The decode over blocks (LzhExpandBlocks) against the decode through the one-byte
// callbacks: the same bytes out, the same number of bytes asked for, each block asked
// for and each full block handed on at the same point of the decode, and the same stop
// when the stop flag is cleared as the callbacks clear Proceed, whatever the sizes of
// the blocks.

#include "lzhuf_exchange.h"
#include "random_bytes.h"
#include "vocabulary_text.h"

#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Reads and expanded bytes so far, at a call of Refill or Flush.
using DecodePoint = std::pair<std::size_t, std::size_t>;

// Serves a stream in blocks of at most InBlock bytes and takes the expanded bytes in
// blocks of OutBlock; from the read StopAtRead on, or at the flush of the byte
// ClearProceedAt, it clears its stop flag, Proceeding, as qkunpack does.
class ScriptedBlocks final : public LzhBlocks {
public:
    ScriptedBlocks(const std::vector<std::uint8_t>& stream, std::size_t inBlock, std::size_t outBlock)
        : stream_(stream), inBlock_(inBlock), room_(outBlock)
    {
        OutNext = room_.data();
        OutEnd = room_.data() + room_.size();
    }

    bool Proceeding = true;
    std::size_t StopAtRead = Never;
    std::size_t ClearProceedAt = Never;
    std::vector<DecodePoint> Refills, Flushes;
    std::vector<std::uint8_t> Output;

    bool Refill() override
    {
        Refills.push_back({Reads(), Produced()});
        const std::size_t end = std::min({stream_.size(), StopAtRead, given_ + inBlock_});
        if (Reads() >= StopAtRead)
            Proceeding = false;
        if (given_ >= end) {
            ++unanswered_;
            return false;
        }
        InNext = stream_.data() + given_;
        InEnd = stream_.data() + end;
        given_ = end;
        return true;
    }

    void Flush() override
    {
        Flushes.push_back({Reads(), Produced()});
        TakeGathered();
        if (Output.size() >= ClearProceedAt)
            Proceeding = false;
    }

    void TakeGathered()
    {
        Output.insert(Output.end(), room_.data(), OutNext);
        OutNext = room_.data();
    }

    std::size_t Reads() const { return given_ - static_cast<std::size_t>(InEnd - InNext) + unanswered_; }

private:
    std::size_t Produced() const { return Output.size() + static_cast<std::size_t>(OutNext - room_.data()); }

    const std::vector<std::uint8_t>& stream_;
    const std::size_t inBlock_;
    std::vector<std::uint8_t> room_;
    std::size_t given_ = 0;
    std::size_t unanswered_ = 0;
};

// Where the callbacks' decode stood at each source call and each sink call.
struct CallPoints {
    std::vector<std::size_t> WritesBeforeRead;  // by source call
    std::vector<std::size_t> ReadsBeforeWrite;  // by sink call
};

CallPoints PointsOf(const ExchangeRecord& record)
{
    CallPoints points;
    for (const ExchangeCall& call : record.Calls) {
        if (call.Read)
            points.WritesBeforeRead.push_back(points.ReadsBeforeWrite.size());
        else
            points.ReadsBeforeWrite.push_back(points.WritesBeforeRead.size());
    }
    return points;
}

// Text of size bytes, encoded.
std::vector<std::uint8_t> EncodedText(std::size_t size)
{
    std::vector<std::uint8_t> text = VocabularyText(size, 5);
    text.resize(size);
    return LzhCompress(text.data(), text.size());
}

struct Case {
    const char* Name;
    std::vector<std::uint8_t> Stream;
    std::int32_t ExpandedSize;
};

std::vector<Case> Cases()
{
    return {
        {"random, runs out", RandomBytes(64, 1), 1000},
        {"random, through rebuilds", RandomBytes(30000, 2), 150000},
        {"encoded text", EncodedText(120000), 120000},
        {"one byte", RandomBytes(1, 3), 1},
    };
}

struct Sizes {
    std::size_t In, Out;
};
const Sizes BlockSizes[] = {{1, 1}, {2, 3}, {7, 64}, {4096, 61}, {1 << 20, 1 << 20}};

// The case's stream decoded to its expanded size through the callbacks and over blocks
// of the given sizes, with the same stops in both: the source stops from the read
// stopAtRead on, and the sink clears Proceed at the write clearProceedAt.
void ExpectSameDecode(const Case& c, Sizes sizes, std::size_t stopAtRead = Never, std::size_t clearProceedAt = Never)
{
    ExchangeScript script;
    script.Stream = c.Stream;
    script.StopAtRead = stopAtRead;
    script.ClearProceedAtWrite = clearProceedAt;
    const ExchangeRecord callbacks = RunExchange(LzhExpand, script, c.ExpandedSize);
    const CallPoints points = PointsOf(callbacks);
    ScriptedBlocks blocks(c.Stream, sizes.In, sizes.Out);
    blocks.StopAtRead = stopAtRead;
    blocks.ClearProceedAt = clearProceedAt;
    LzhDecoder decoder;
    LzhExpandBlocks(decoder, c.ExpandedSize, blocks, blocks.Proceeding);
    blocks.TakeGathered();
    const std::string where = std::string(c.Name) + ", blocks " + std::to_string(sizes.In) + "/" +
                              std::to_string(sizes.Out) + ", stop at read " + std::to_string(stopAtRead) +
                              ", clear at write " + std::to_string(clearProceedAt);
    EXPECT_EQ(blocks.Output, callbacks.Output) << where;
    EXPECT_EQ(blocks.Reads(), points.WritesBeforeRead.size()) << where;
    for (const DecodePoint& refill : blocks.Refills) {
        ASSERT_LT(refill.first, points.WritesBeforeRead.size()) << where;
        EXPECT_EQ(refill.second, points.WritesBeforeRead[refill.first]) << where << ", refill at read " << refill.first;
    }
    for (const DecodePoint& flush : blocks.Flushes) {
        ASSERT_LT(flush.second, points.ReadsBeforeWrite.size()) << where;
        EXPECT_EQ(flush.first, points.ReadsBeforeWrite[flush.second]) << where << ", flush at byte " << flush.second;
    }
}

TEST(LzhExpandBlocksTest, DecodesAsTheCallbacksDo)
{
    for (const Case& c : Cases())
        for (Sizes sizes : BlockSizes)
            ExpectSameDecode(c, sizes);
}

// The source stops delivering and clears the stop flag, as qkunpack's does when the
// stream has run out, or the sink clears it at a full block: the same bytes come out as
// when the callbacks clear Proceed.
TEST(LzhExpandBlocksTest, StopsWhereTheCallbacksStop)
{
    const Case c{"random", RandomBytes(5000, 4), 40000};
    for (std::size_t stopAt : {1, 2, 3, 100, 2049})
        for (Sizes sizes : BlockSizes)
            ExpectSameDecode(c, sizes, stopAt);
    // The flag is cleared at a flush, so at a multiple of the output block.
    for (std::size_t clearAt : {1, 64, 4096}) {
        ExpectSameDecode(c, {1, 1}, Never, clearAt);
        if (clearAt % 64 == 0)
            ExpectSameDecode(c, {7, 64}, Never, clearAt);
    }
}

TEST(LzhExpandBlocksTest, CallsNothingForNothingToExpand)
{
    const std::vector<std::uint8_t> stream = RandomBytes(16, 6);
    for (std::int32_t size : {0, -1}) {
        ScriptedBlocks blocks(stream, 4, 4);
        LzhDecoder decoder;
        LzhExpandBlocks(decoder, size, blocks, blocks.Proceeding);
        EXPECT_TRUE(blocks.Refills.empty() && blocks.Flushes.empty()) << size;
    }
}

struct ThrowingBlocks final : public LzhBlocks {
    bool Refill() override { throw ThrownByCallback{}; }
    void Flush() override {}
};

TEST(LzhExpandBlocksTest, PassesOnAnExceptionAndStartsAfresh)
{
    ThrowingBlocks throwing;
    LzhDecoder decoder;
    const bool proceed = true;
    EXPECT_THROW(LzhExpandBlocks(decoder, 100, throwing, proceed), ThrownByCallback);
    const Case c{"random", RandomBytes(1000, 7), 3000};
    ScriptedBlocks blocks(c.Stream, 64, 64);
    LzhExpandBlocks(decoder, c.ExpandedSize, blocks, blocks.Proceeding);
    blocks.TakeGathered();
    ExchangeScript script;
    script.Stream = c.Stream;
    EXPECT_EQ(blocks.Output, RunExchange(LzhExpand, script, c.ExpandedSize).Output);
}

}  // namespace
