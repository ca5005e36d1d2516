/*
 * Chooses the steps of one chunk. Parse primes the hash chains with the bytes before its start,
 * then either takes the longest match at each position or works block by block: Cover fills the
 * match lists, ChooseParse picks steps by the model's code lengths, and the kept steps are counted
 * into the model before the next block. The finder, lists and model carry over between blocks, so
 * positions must be worked through in increasing order.
 */
#include "lzh_parse.h"

#include <limits>

namespace LzhEncoding {

std::uint64_t CodedBits(AdaptiveCode& code, const Window& window, std::size_t pos, const std::vector<Match>& parse)
{
    std::uint64_t bits = 0;
    for (const Match& step : parse) {
        const int symbol = SymbolOf(step, window.At(pos));
        bits += code.Length(symbol);
        code.Count(symbol);
        if (step.Length > 1)
            bits += Positions.Bits(step.Distance - 1);
        pos += step.Length;
    }
    return bits;
}

std::size_t ChunkCount(std::size_t size)
{
    return (size + ChunkSize - 1) / ChunkSize;
}

std::size_t ParseStart(std::size_t first, ParseMode mode)
{
    // The min keeps the unsigned difference from wrapping: chunk 0 gets no warm-up, while chunk 1
    // starts at 262,144 - 16,384 = 245,760.
    return mode == ParseMode::Greedy ? first : first - std::min(first, WarmUpSize);
}

RingSpan SpanOf(std::size_t chunk, std::size_t size, ParseMode mode)
{
    const std::size_t start = ParseStart(chunk * ChunkSize, mode);
    const std::size_t end = std::min(size, (chunk + 1) * ChunkSize);
    // In ring positions, input position 0 is 4036. Chunk 0 thus begins at 0, with the whole
    // pre-fill, and an optimal chunk 1 at 245,760 + 4036 - 4096 = 245,700.
    return {start + PreFill - std::min<std::size_t>(start + PreFill, RingSize),
            std::min(size, end + LookAhead) + PreFill};
}

void ChunkParser::Parse(const Window& window, std::size_t first, std::size_t end, std::vector<Match>& steps)
{
    window_ = &window;
    const std::size_t warmFirst = ParseStart(first, mode_);
    PrimeFinder(warmFirst);
    model_ = AdaptiveCode();
    if (mode_ == ParseMode::Greedy) {
        ParseGreedily(first, end, steps);
        return;
    }
    lists_.Clear(warmFirst);
    // The warm-up steps themselves are not used; what counts is the model they leave behind. Its
    // match lists stop exactly at first, where the next call goes on.
    ParseOptimally(warmFirst, first, warmUp_);
    // Where the parse has nothing to choose (long runs, incompressible data) the
    // block-wise cost estimate can lose a few bytes; the greedy parse is then kept.
    trail_.Start(first, end, model_);
    const std::uint64_t bits = ParseOptimally(first, end, steps);
    trail_.Stop();
    if (bits > trail_.Bits) {
        // The optimal parse has already put the chunk's own positions into the chains, so they are
        // built again up to first only.
        PrimeFinder(first);
        ParseGreedily(first, end, steps);
    }
}

void ChunkParser::PrimeFinder(std::size_t pos)
{
    finder_.Reset(*window_);
    // Insertion in increasing order makes each chain run from the nearest position back. For chunk
    // 0 this enters the pre-fill's spaces, which matches may then refer to.
    for (std::int32_t j = 0, primed = IndexOf(pos); j < primed; ++j)
        finder_.Insert(j);
}

void ChunkParser::ParseGreedily(std::size_t first, std::size_t end, std::vector<Match>& steps)
{
    steps.clear();
    for (std::size_t pos = first; pos < end;) {
        Match step = LiteralStep;
        // Matches come by increasing length, so the last one assigned is the longest. Find also
        // inserts pos itself, which is why the loop below starts at 1.
        finder_.Find(IndexOf(pos), [&step](const Match& m) { step = m; });
        step.Length = static_cast<std::uint16_t>(std::min<std::size_t>(step.Length, end - pos));
        // Cutting at end can leave a length that has no symbol: with two bytes left, a match of 60
        // becomes 2 and is coded as a literal.
        if (step.Length < MinMatch)
            step = LiteralStep;
        for (std::size_t k = 1; k < step.Length; ++k)
            finder_.Insert(IndexOf(pos + k));
        steps.push_back(step);
        pos += step.Length;
    }
}

void ChunkParser::Cover(std::size_t from, std::size_t to)
{
    // Stretches overlap, so the search resumes where the lists end; a position searched twice
    // would also be inserted twice into its chain.
    for (std::size_t pos = lists_.End(); pos < to; ++pos) {
        finder_.Find(IndexOf(pos), [this](const Match& m) { lists_.Add(m); });
        lists_.EndPosition();
    }
    if (!trail_.On) {
        lists_.DropBefore(from);
        return;
    }
    while (trail_.Pos < to) {
        Match step = LiteralStep;
        if (lists_.Begin(trail_.Pos) != lists_.End(trail_.Pos)) {
            step = lists_.End(trail_.Pos)[-1];
            step.Length = static_cast<std::uint16_t>(std::min<std::size_t>(step.Length, trail_.End - trail_.Pos));
            if (step.Length < MinMatch)
                step = LiteralStep;
        }
        trail_.Bits += BitsOf(trail_.Code, step, trail_.Pos);
        trail_.Pos += step.Length;
    }
    lists_.DropBefore(std::min(from, trail_.Pos));
}

std::uint64_t ChunkParser::BitsOf(AdaptiveCode& code, const Match& step, std::size_t pos) const
{
    // The length is taken before the symbol is counted, as counting can reshape the tree; the
    // coder keeps the same order.
    const int symbol = SymbolOf(step, window_->At(pos));
    const std::uint64_t bits = code.Length(symbol) + (step.Length > 1 ? Positions.Bits(step.Distance - 1) : 0);
    code.Count(symbol);
    return bits;
}

std::uint64_t ChunkParser::ParseOptimally(std::size_t first, std::size_t end, std::vector<Match>& steps)
{
    steps.clear();
    std::uint64_t bits = 0;
    for (std::size_t pos = first; pos < end;) {
        const std::size_t blockEnd = std::min(end, pos + ParseBlock);
        const std::size_t stretchEnd = std::min(end, blockEnd + LookAhead);
        Cover(pos, stretchEnd);
        for (const Match& step : ChooseParse(pos, stretchEnd)) {
            // Steps that start past the block are dropped and chosen anew with the updated model.
            // One that starts inside is kept whole, so the next block may begin up to 59 bytes
            // after blockEnd.
            if (pos >= blockEnd)
                break;
            bits += BitsOf(model_, step, pos);
            steps.push_back(step);
            pos += step.Length;
        }
    }
    return bits;
}

const std::vector<Match>& ChunkParser::ChooseParse(std::size_t start, std::size_t end)
{
    CheapestParse(start, end, CodeLengths(model_), best_);
    AdaptiveCode trial = model_;
    const std::uint64_t firstBits = CodedBits(trial, *window_, start, best_);
    CheapestParse(start, end, CodeLengths(trial), candidate_);
    // Both parses are measured from the same state, so the trial goes back to the model; on a tie
    // the first parse stays.
    trial = model_;
    if (CodedBits(trial, *window_, start, candidate_) < firstBits)
        best_.swap(candidate_);
    return best_;
}

void ChunkParser::CheapestParse(std::size_t start, std::size_t end, const CodeLengths& lengths,
                                std::vector<Match>& parse)
{
    const std::size_t count = end - start;
    reach_.assign(count + 1, Reach{std::numeric_limits<std::uint32_t>::max(), LiteralStep});
    reach_[0].Cost = 0;
    // Steps only lead forward, so the cost of point k is final when the loop gets there, and
    // literals alone make every point reachable.
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t here = reach_[k].Cost;
        const std::uint32_t literal = here + lengths.Symbol[window_->At(start + k)];
        if (literal < reach_[k + 1].Cost)
            reach_[k + 1] = {literal, LiteralStep};
        const int room = static_cast<int>(std::min<std::size_t>(LookAhead, count - k));
        const Match* first = lists_.Begin(start + k);
        const Match* last = lists_.End(start + k);
        // Where the longest match reaches as far as a step can (inside a run or a
        // short repeat, nearly every position), only that step is tried: its
        // shorter lengths land inside the same repeat, which the positions after
        // this one reach as well. Trying every length there made runs cost about
        // 58 trials a byte, in each of the two parses.
        if (room >= MinMatch && first != last && last[-1].Length >= room) {
            const std::uint32_t cost = here + lengths.OfMatch(room, last[-1].Distance);
            Reach& target = reach_[k + room];
            if (cost < target.Cost)
                target = {cost, {static_cast<std::uint16_t>(room), last[-1].Distance}};
            continue;
        }
        // length is not reset between matches, so each length is tried once, with the nearest
        // match found that reaches it: given lengths 4 and 7, the first serves 3 and 4, the second
        // 5 to 7.
        int length = MinMatch;
        for (const Match* m = first; m != last; ++m)
            for (; length <= m->Length && length <= room; ++length) {
                const std::uint32_t cost = here + lengths.OfMatch(length, m->Distance);
                Reach& target = reach_[k + length];
                if (cost < target.Cost)
                    target = {cost, {static_cast<std::uint16_t>(length), m->Distance}};
            }
    }
    parse.clear();
    // Each point records only the step that led to it, so the path is read from the end back and
    // then reversed.
    for (std::size_t k = count; k > 0; k -= reach_[k].From.Length)
        parse.push_back(reach_[k].From);
    std::reverse(parse.begin(), parse.end());
}

}  // namespace LzhEncoding
