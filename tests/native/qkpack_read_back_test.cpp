// qkpack's checks of what it writes: the stream, expanded while it is written, must
// give the main program and the members read again from their files, and the volumes
// read back must hold that very stream. Each fault a write or a copy can leave is
// refused with ExitCheckFailed.
#include "tools/qkpack/read_back.h"

#include "package/crc32.h"
#include "package/lzh_encoder.h"
#include "random_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const ByteVector& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ByteVector Join(ByteVector a, const ByteVector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A main program and one member in files of their own, and the stream of both.
class QkpackReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qk-read-back-XXXXXX";
        root_ = mkdtemp(pattern);
        ByteVector text(300000);
        for (std::size_t k = 0; k < text.size(); ++k)
            text[k] = static_cast<std::uint8_t>("Quillmark writes. "[k % 18] + k / 4000 % 3);
        const ByteVector program = Join(text, RandomBytes(200000, 9));
        const ByteVector member = RandomBytes(90000, 8, 16);
        Put(root_ / "Quillmark.Exe", program);
        Put(root_ / "Part.dat", member);
        inputs_.MainProgram = {"the main program", (root_ / "Quillmark.Exe").string(), "Quillmark.Exe",
                               static_cast<std::int64_t>(program.size())};
        inputs_.Members = {{"member \"Part.dat\"", (root_ / "Part.dat").string(), "Part.dat",
                            static_cast<std::int64_t>(member.size())}};
        inputs_.Outline.MainProgramSize = inputs_.MainProgram.Size;
        inputs_.Outline.Members = {{"Part.dat", inputs_.Members[0].Size}};
        layout_ = LayOutPackage(inputs_.Outline);
        expanded_ = Join(program, member);
        stream_ = LzhCompress(expanded_.data(), expanded_.size(), ParseMode::Greedy);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The check of the stream given in pieces of 4 KiB, as the encoder gives them.
    std::uint32_t Check(const ByteVector& stream) const
    {
        StreamCheck check(inputs_, layout_);
        for (std::size_t at = 0; at < stream.size(); at += 4096)
            check.Add(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
        return check.Finish();
    }

    fs::path root_;
    Inputs inputs_;
    PackageLayout layout_;
    ByteVector expanded_;
    ByteVector stream_;
};

ExitCode CodeOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const ToolError& error) {
        return error.Code();
    }
    return ExitOk;
}

TEST_F(QkpackReadBackTest, TheStreamMustExpandToTheFiles)
{
    EXPECT_EQ(Check(stream_), Crc32Update(0, stream_.data(), stream_.size()));
    const struct {
        const char* What;
        std::function<void(ByteVector&)> Damage;
    } cases[] = {
        {"a flipped bit", [](ByteVector& stream) { stream[stream.size() / 2] ^= 0x10; }},
        {"a stream cut short", [](ByteVector& stream) { stream.resize(stream.size() - 40); }},
        {"a byte more in the middle", [](ByteVector& stream) { stream.insert(stream.begin() + 1000, 0x5A); }},
        {"the stream of other bytes",
         [](ByteVector& stream) { stream = LzhCompress(stream.data(), stream.size(), ParseMode::Greedy); }},
    };
    for (const auto& c : cases) {
        ByteVector damaged = stream_;
        c.Damage(damaged);
        EXPECT_EQ(CodeOf([&] { Check(damaged); }), ExitCheckFailed) << c.What;
    }
}

// A file changed since the stream was made shows as a stream that does not expand to it.
TEST_F(QkpackReadBackTest, AFileChangedSinceItWasCompressedFailsTheCheck)
{
    ByteVector member = RandomBytes(90000, 8, 16);
    member[500] ^= 1;
    Put(root_ / "Part.dat", member);
    EXPECT_EQ(CodeOf([&] { Check(stream_); }), ExitCheckFailed);
}

// The volumes read back must hold the stream that was checked, byte for byte and in order.
TEST_F(QkpackReadBackTest, TheVolumesMustHoldTheCheckedStream)
{
    const std::uint32_t streamCrc = Check(stream_);
    ByteVector whole(expanded_.size());
    ExpandedReader again(inputs_.Outline, layout_, {ReadingFile(inputs_.MainProgram), ReadingFile(inputs_.Members[0])});
    again.Read(whole.data(), whole.size());
    const SealedTrailer sealed = SealTrailer(layout_, again.Checksums());
    const ByteVector setup = AppendTrailer(ByteVector{'M', 'Z'}, sealed.Trailer);
    Put(root_ / "Setup.exe", setup);
    const auto stream = static_cast<std::int64_t>(stream_.size());
    const std::size_t cut = stream_.size() / 3;
    const struct {
        const char* What;
        std::function<void(ByteVector&, ByteVector&)> Damage;
        ExitCode Code;
    } cases[] = {
        {"sound volumes", [](ByteVector&, ByteVector&) {}, ExitOk},
        {"a flipped byte in the second volume", [](ByteVector&, ByteVector& second) { second[77] ^= 0x01; },
         ExitCheckFailed},
        {"the volumes in the wrong order", [](ByteVector& first, ByteVector& second) { first.swap(second); },
         ExitCheckFailed},
        {"a byte lost from the first volume", [](ByteVector& first, ByteVector&) { first.pop_back(); },
         ExitCheckFailed},
    };
    for (const auto& c : cases) {
        ByteVector first(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(cut));
        ByteVector second(stream_.begin() + static_cast<std::ptrdiff_t>(cut), stream_.end());
        c.Damage(first, second);
        Put(root_ / "Quillmar.001", first);
        Put(root_ / "Quillmar.002", second);
        const std::vector<std::string> volumes{(root_ / "Quillmar.001").string(), (root_ / "Quillmar.002").string()};
        EXPECT_EQ(CodeOf([&] {
                      CheckWrittenMedium((root_ / "Setup.exe").string(), volumes, stream, streamCrc, setup, sealed);
                  }),
                  c.Code)
            << c.What;
    }
}

}  // namespace
