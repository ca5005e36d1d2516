/*
 * Builds byte sequences of an exact size from a seeded generator. One writer class makes wrapped
 * prose from a fixed vocabulary; the other makes code-like bytes followed by data and borrows the
 * first for its strings. GeneratedMix joins pieces from both with random and sparse blocks. The
 * writers and the mix append whole units until the size is reached, then cut off the rest. The
 * output depends on the order of the draws, so adding, removing or moving one changes the bytes
 * that follow.
 */
#include "bench/mix_corpus.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

using Random = std::mt19937;

std::size_t Uniform(Random& random, std::size_t low, std::size_t high)
{
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

std::string Word(Random& random)
{
    static const char Consonants[] = "bcdfghlmnprstvwy";
    static const char Vowels[] = "aeiou";
    std::string word;
    for (std::size_t k = 0, syllables = Uniform(random, 1, 4); k < syllables; ++k) {
        // Uniform includes both ends and sizeof counts the closing zero, so 17 - 2 = 15 is the
        // last index of the 16 consonants.
        word += Consonants[Uniform(random, 0, sizeof Consonants - 2)];
        word += Vowels[Uniform(random, 0, sizeof Vowels - 2)];
        if (Uniform(random, 0, 3) == 0)
            word += Consonants[Uniform(random, 0, sizeof Consonants - 2)];
    }
    return word;
}

// Words by Zipf's law over a fixed vocabulary, sentences and numbered clauses, some
// sentences coming back as boilerplate does, lines wrapped at 76 columns with CRLF.
class TextWriter {
public:
    explicit TextWriter(unsigned seed) : random_(seed)
    {
        std::vector<double> weights;
        // Rank 0 weighs 1, rank 1 a half and rank 3999 only 1/4000, so a few words make up much of
        // the text.
        for (int rank = 0; rank < 4000; ++rank) {
            vocabulary_.push_back(Word(random_));
            weights.push_back(1.0 / (rank + 1));
        }
        pick_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
        // This must come after the vocabulary and pick_ are filled, since Sentence draws from
        // both.
        for (int k = 0; k < 60; ++k)
            boilerplate_.push_back(Sentence());
    }

    // Repeated calls go on drawing from the same generator, so they give new text, with the clause
    // numbers starting at 1 again.
    MixBytes Write(std::size_t size)
    {
        MixBytes out;
        std::string line;
        int clause = 1;
        while (out.size() < size) {
            std::string paragraph = std::to_string(clause++) + ". ";
            for (std::size_t s = 0, n = Uniform(random_, 2, 7); s < n; ++s)
                paragraph += (Uniform(random_, 0, 5) == 0 ? boilerplate_[Uniform(random_, 0, 59)] : Sentence()) + " ";
            std::size_t start = 0;
            while (start < paragraph.size()) {
                std::size_t end = std::min(paragraph.size(), start + 76);
                if (end < paragraph.size()) {
                    // Breaks after the last space found no further than 76 characters past start,
                    // leaving that space on the line. With no space beyond start, the line is cut
                    // at 76 characters, so each pass moves forward.
                    const std::size_t space = paragraph.rfind(' ', end);
                    if (space != std::string::npos && space > start)
                        end = space + 1;
                }
                out.insert(out.end(), paragraph.begin() + start, paragraph.begin() + end);
                out.push_back('\r');
                out.push_back('\n');
                start = end;
            }
            out.push_back('\r');
            out.push_back('\n');
        }
        out.resize(size);
        return out;
    }

private:
    std::string Sentence()
    {
        std::string sentence;
        for (std::size_t k = 0, n = Uniform(random_, 4, 24); k < n; ++k) {
            std::string word = vocabulary_[pick_(random_)];
            // Relies on every vocabulary word being non-empty and starting with a lower-case
            // letter, as Word makes them.
            if (k == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            sentence += (k ? " " : "") + word;
            if (k + 1 < n && Uniform(random_, 0, 9) == 0)
                sentence += ",";
        }
        return sentence + ".";
    }

    Random random_;
    std::vector<std::string> vocabulary_;
    std::vector<std::string> boilerplate_;
    std::discrete_distribution<std::size_t> pick_;
};

void PutLittle32(MixBytes& out, std::uint32_t value)
{
    // Lowest byte first: 0x00420010 goes out as 10 00 42 00.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Something like a 32-bit executable: functions of instruction-like byte patterns
// drawn from a fixed set (opcodes, register forms, small immediates, references to a
// few hundred globals, relative calls), then tables of addresses and strings.
class ProgramWriter {
public:
    explicit ProgramWriter(unsigned seed) : random_(seed)
    {
        // Multiples of 4 from 0x00420000 to 0x0045FFFC. Drawing from a set of only 600 makes the
        // same four-byte values recur in the output.
        for (int k = 0; k < 600; ++k)
            globals_.push_back(0x00420000u + static_cast<std::uint32_t>(Uniform(random_, 0, 0xFFFF)) * 4);
        for (int k = 0; k < 180; ++k) {
            Template t;
            for (std::size_t b = 0, n = Uniform(random_, 1, 3); b < n; ++b)
                t.Opcode.push_back(static_cast<std::uint8_t>(Uniform(random_, 0, 255)));
            t.Operand = static_cast<int>(Uniform(random_, 0, 4));
            templates_.push_back(t);
        }
        std::vector<double> weights;
        // Falls off more slowly than the word weights: the fourth template has half the weight of
        // the first, where the fourth word has a quarter.
        for (std::size_t k = 0; k < templates_.size(); ++k)
            weights.push_back(1.0 / std::sqrt(double(k + 1)));
        pick_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    MixBytes Write(std::size_t size)
    {
        MixBytes out;
        // For 1000 bytes, functions are added until 700 or more are out. The last one is finished,
        // so at small sizes it may leave no room for data.
        const std::size_t codeSize = size * 7 / 10;
        while (out.size() < codeSize)
            Function(out);
        // One writer serves all the string blocks, so its vocabulary is built once and the blocks
        // differ.
        TextWriter strings(static_cast<unsigned>(random_()));
        while (out.size() < size) {
            switch (Uniform(random_, 0, 3)) {
            case 0:  // a table of addresses
                for (std::size_t k = 0, n = Uniform(random_, 8, 200); k < n; ++k)
                    PutLittle32(out, globals_[Uniform(random_, 0, globals_.size() - 1)]);
                break;
            case 1: {  // strings, some in UTF-16
                const MixBytes text = strings.Write(Uniform(random_, 16, 400));
                const bool wide = Uniform(random_, 0, 2) == 0;
                for (std::uint8_t c : text) {
                    out.push_back(c);
                    if (wide)
                        out.push_back(0);
                }
                out.push_back(0);
                break;
            }
            case 2:  // padding
                out.insert(out.end(), Uniform(random_, 4, 512), 0);
                break;
            default:  // small integers
                for (std::size_t k = 0, n = Uniform(random_, 4, 64); k < n; ++k)
                    PutLittle32(out, static_cast<std::uint32_t>(Uniform(random_, 0, 300)));
            }
        }
        out.resize(size);
        return out;
    }

private:
    struct Template {
        std::vector<std::uint8_t> Opcode;
        int Operand;  // 0 none, 1 register byte, 2 small immediate, 3 global, 4 relative call
    };

    void Function(MixBytes& out)
    {
        static const std::uint8_t Prologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
        static const std::uint8_t Epilogue[] = {0x8B, 0xE5, 0x5D, 0xC3};
        out.insert(out.end(), std::begin(Prologue), std::end(Prologue));
        out.push_back(static_cast<std::uint8_t>(Uniform(random_, 1, 16) * 4));
        for (std::size_t k = 0, n = Uniform(random_, 5, 120); k < n; ++k) {
            const Template& t = templates_[pick_(random_)];
            out.insert(out.end(), t.Opcode.begin(), t.Opcode.end());
            switch (t.Operand) {
            case 1: out.push_back(static_cast<std::uint8_t>(0xC0 + Uniform(random_, 0, 63))); break;
            case 2: out.push_back(static_cast<std::uint8_t>(Uniform(random_, 0, 16) * 4)); break;
            case 3: PutLittle32(out, globals_[Uniform(random_, 0, globals_.size() - 1)]); break;
            case 4:
                // A negative distance in two's complement: a draw of 16 goes out as F0 FF FF FF.
                PutLittle32(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(Uniform(random_, 16, 200000))));
                break;
            default: break;
            }
        }
        out.insert(out.end(), std::begin(Epilogue), std::end(Epilogue));
        // Each function starts at a multiple of 16, since out is empty before the first one and
        // each is padded up to such a multiple.
        while (out.size() % 16 != 0)
            out.push_back(0xCC);
    }

    Random random_;
    std::vector<std::uint32_t> globals_;
    std::vector<Template> templates_;
    std::discrete_distribution<std::size_t> pick_;
};

MixBytes RandomBytes(Random& random, std::size_t size)
{
    MixBytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random() >> 24);
    return out;
}

// Mostly zeros with a few scattered values, as in uninitialised data or a sparse image.
MixBytes SparseBytes(Random& random, std::size_t size)
{
    MixBytes out(size, 0);
    // Positions may repeat, so at most one byte in 64 is nonzero. Below 64 bytes the loop is
    // skipped, so size - 1 is never taken from a size of 0.
    for (std::size_t k = 0; k < size / 64; ++k)
        out[Uniform(random, 0, size - 1)] = static_cast<std::uint8_t>(Uniform(random, 1, 255));
    return out;
}

}  // namespace

MixBytes GeneratedText(std::size_t size, unsigned seed)
{
    return TextWriter(seed).Write(size);
}

MixBytes GeneratedProgram(std::size_t size, unsigned seed)
{
    return ProgramWriter(seed).Write(size);
}

MixBytes GeneratedMix(std::size_t size, unsigned seed)
{
    Random random(seed);
    MixBytes out;
    out.reserve(size);
    while (out.size() < size) {
        // Drawn for every piece, even for the kinds that use the shared generator directly.
        // Skipping it for those would shift all later draws.
        const unsigned pieceSeed = static_cast<unsigned>(random());
        MixBytes piece;
        const std::size_t kind = Uniform(random, 0, 19);
        // Of the 20 values, 7 give text, 8 programs, 2 random bytes and 3 sparse ones. These are
        // shares of pieces, not of bytes: a program may reach 3 MiB, a text at most 400 KiB.
        if (kind < 7)
            piece = GeneratedText(Uniform(random, 8 << 10, 400 << 10), pieceSeed);
        else if (kind < 15)
            piece = GeneratedProgram(Uniform(random, 64 << 10, 3 << 20), pieceSeed);
        else if (kind < 17)
            piece = RandomBytes(random, Uniform(random, 16 << 10, 1 << 20));
        else
            piece = SparseBytes(random, Uniform(random, 16 << 10, 1 << 20));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}
