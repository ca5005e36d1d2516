// Decodes on several threads at once, each with a decoder record of its own: different
// streams through LzhExpandBlocks, every byte right. The program runs with the native
// tests under AddressSanitizer, and once more built on its own under ThreadSanitizer
// (qk_lzhuf_tsan_tests), which reports any state the decodes share.

#include "lzhuf_stream_writer.h"

#include "package/lzhuf/lzhuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// Literals and matches drawn from seed: 70,000 symbols, so the tree is rebuilt twice.
LzhStreamWriter WrittenStream(unsigned seed)
{
    std::mt19937 random(seed);
    LzhStreamWriter writer;
    for (unsigned s = 0; s < 70000; ++s) {
        if (random() % 3 == 0)
            writer.Match(3 + random() % 58, random() % 4096);
        else
            writer.Literal(static_cast<std::uint8_t>('a' + random() % (1 + seed + s % 20)));
    }
    return writer;
}

// The stream served in pieces of inBlock bytes, the expanded bytes taken in blocks of
// outBlock, so that each decode calls back at its own pace.
class PieceBlocks final : public LzhBlocks {
public:
    PieceBlocks(const std::vector<std::uint8_t>& stream, std::size_t inBlock, std::size_t outBlock)
        : stream_(stream), inBlock_(inBlock), room_(outBlock)
    {
        StartBlock();
    }

    bool Refill() override
    {
        if (given_ == stream_.size())
            return false;
        InNext = stream_.data() + given_;
        given_ = std::min(stream_.size(), given_ + inBlock_);
        InEnd = stream_.data() + given_;
        return true;
    }
    void Flush() override
    {
        Output.insert(Output.end(), room_.data(), OutNext);
        StartBlock();
    }

    std::vector<std::uint8_t> Output;

private:
    void StartBlock()
    {
        OutNext = room_.data();
        OutEnd = room_.data() + room_.size();
    }

    const std::vector<std::uint8_t>& stream_;
    const std::size_t inBlock_;
    std::vector<std::uint8_t> room_;
    std::size_t given_ = 0;
};

TEST(LzhExpandBlocksThreads, DecodeDifferentStreamsAtOnce)
{
    constexpr unsigned Threads = 4;
    constexpr int Rounds = 3;  // each thread decodes its stream again with the same record
    std::vector<LzhStreamWriter> writers;
    for (unsigned k = 0; k < Threads; ++k)
        writers.push_back(WrittenStream(k + 1));
    std::vector<std::vector<std::vector<std::uint8_t>>> outputs(Threads);
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < Threads; ++k) {
        threads.emplace_back([&, k] {
            const LzhStreamWriter& writer = writers[k];
            LzhDecoder decoder;
            ++ready;
            while (ready < Threads)
                std::this_thread::yield();
            for (int round = 0; round < Rounds; ++round) {
                PieceBlocks blocks(writer.Stream(), 1 + 97 * k + round, 64 + 1000 * k);
                const bool proceed = true;
                LzhExpandBlocks(decoder, static_cast<std::int32_t>(writer.Expected().size()), blocks, proceed);
                blocks.Flush();
                outputs[k].push_back(std::move(blocks.Output));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned k = 0; k < Threads; ++k)
        for (int round = 0; round < Rounds; ++round)
            EXPECT_TRUE(outputs[k][round] == writers[k].Expected()) << "thread " << k << ", round " << round;
}

}  // namespace
