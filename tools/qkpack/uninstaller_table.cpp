#include "uninstaller_table.h"

#include "signing.h"

#include "package/crc32.h"
#include "package/file_names.h"
#include "package/pe_signature.h"
#include "package/product_names.h"
#include "runtime/processors.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

// The inputs are summed in pieces of SummedPiece bytes, taken in turn by up to
// SummingThreads threads (one per usable processor), each reading through a block of
// its own: 4 MiB in all at most. On one thread, this pass before the compression is
// the longest serial part of a run on zeros or runs.
constexpr std::int64_t SummedPiece = std::int64_t(1) << 20;
constexpr std::size_t SummedBlock = std::size_t(1) << 18;
constexpr unsigned SummingThreads = 16;

namespace {

struct Piece {
    const InputFile* File;
    std::int64_t From;
    std::int64_t Size;
    std::uint32_t Crc = 0;
};

}  // namespace

static std::uint32_t CrcOfPiece(const Piece& piece, ByteVector& block)
{
    const InputSource source = ReadingFile(*piece.File, piece.From);
    std::uint32_t crc = 0;
    for (std::int64_t left = piece.Size; left > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(block.size())));
        source(block.data(), count);
        crc = Crc32Update(crc, block.data(), count);
        left -= static_cast<std::int64_t>(count);
    }
    return crc;
}

// Sums every piece, on a thread for each SummedPiece bytes of them at most (a thread
// takes longer to start than a small file to sum); raises the first failure once every
// thread has stopped.
static void SumPieces(std::vector<Piece>& pieces)
{
    std::int64_t total = 0;
    for (const Piece& piece : pieces)
        total += piece.Size;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto sum = [&] {
        try {
            ByteVector block(SummedBlock);
            for (std::size_t k; (k = next++) < pieces.size();)
                pieces[k].Crc = CrcOfPiece(pieces[k], block);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
            next = pieces.size();
        }
    };
    const std::size_t helpers = std::min<std::size_t>(std::min(UsableProcessors(), SummingThreads),
                                                      static_cast<std::size_t>(total / SummedPiece) + 1);
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < helpers; ++t) {
        try {
            threads.emplace_back(sum);
        } catch (const std::system_error&) {
            break;  // fewer threads sum the same
        }
    }
    sum();
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The CRC-32 of each file, in order, summed in pieces on several threads.
static std::vector<std::uint32_t> CrcsOfFiles(const std::vector<const InputFile*>& files)
{
    std::vector<Piece> pieces;
    for (const InputFile* file : files)
        for (std::int64_t from = 0; from < file->Size; from += SummedPiece)
            pieces.push_back({file, from, std::min(SummedPiece, file->Size - from)});
    SumPieces(pieces);
    std::vector<std::uint32_t> crcs;
    std::size_t k = 0;
    for (const InputFile* file : files) {
        std::uint32_t crc = 0;
        for (; k < pieces.size() && pieces[k].File == file; ++k)
            crc = Crc32Combine(crc, pieces[k].Crc, pieces[k].Size);
        crcs.push_back(crc);
    }
    return crcs;
}

InstalledChecksums ReadInstalledChecksums(const Inputs& inputs)
{
    InstalledChecksums installed;
    if (inputs.Outline.UninstallerName.empty())
        return installed;
    std::vector<const InputFile*> files{&inputs.MainProgram};
    for (const InputFile& member : inputs.Members)
        files.push_back(&member);
    installed.Parts = CrcsOfFiles(files);
    return installed;
}

void RecordInstalledFiles(const PackageOutline& outline, InstalledChecksums& installed, PackageLayout& layout)
{
    // Parts is empty in this case, and front() below needs at least one element.
    if (outline.UninstallerName.empty())
        return;
    // WithoutRoom is replaced, not added to, so the repeated calls from SignUninstaller do not
    // list a file twice.
    installed.WithoutRoom =
        RecordInstalledChecksums(layout, outline, installed.Parts.front(),
                                 std::vector<std::uint32_t>(installed.Parts.begin() + 1, installed.Parts.end()));
}

void CheckUnchangedSinceRecorded(const Inputs& inputs, const InstalledChecksums& installed,
                                 const ExpandedChecksums& compressed)
{
    const std::vector<std::uint32_t>& parts = compressed.PartCrcs();
    // Part 0 is the main program, so part i is member i - 1. With no uninstaller Parts is empty
    // and nothing is compared.
    for (std::size_t i = 0; i < installed.Parts.size() && i < parts.size(); ++i) {
        const InputFile& input = i == 0 ? inputs.MainProgram : inputs.Members[i - 1];
        const bool uninstaller =
            i > 0 && FoldCase(inputs.Outline.Members[i - 1].Name) == FoldCase(inputs.Outline.UninstallerName);
        if (!uninstaller && parts[i] != installed.Parts[i])
            throw ToolError(ExitFileError, input.What + " " + input.Path + " changed while qkpack read it");
    }
}

// The most times the uninstaller is signed until its copy of the table names the
// signed file's size: a signature's size depends on the certificate and the key,
// not on the file, so the second signing gives the size the first did.
static constexpr int SigningRounds = 3;

void SignUninstaller(Inputs& inputs, const std::string& command, InstalledChecksums& installed)
{
    const InputFile& file = inputs.Members[inputs.Uninstaller];
    const ByteVector program = ReadWhole(file.What, file.Path);
    const auto size = static_cast<std::int64_t>(program.size());
    PackageOutline outline = inputs.Outline;
    // The trailer's size is asked for by the number of members alone, so one padding serves all
    // rounds. If program and trailer come to 1003 bytes, 5 zero bytes bring them to 1008.
    const std::int64_t padding = AlignmentPadding(size + TrailerSize(static_cast<int>(outline.Members.size())));
    outline.Members[inputs.Uninstaller].Size = size + padding;
    for (int round = 0; round < SigningRounds; ++round) {
        PackageLayout layout = LayOutPackage(outline);
        RecordInstalledFiles(outline, installed, layout);
        ByteVector copy = program;
        copy.resize(static_cast<std::size_t>(size + padding));
        copy.insert(copy.end(), layout.UninstallerTrailer.begin(), layout.UninstallerTrailer.end());
        ByteVector signedCopy = SignBytes(command, UninstallerFileName, copy);
        // The table in the copy was laid out before signing, so it is right only if it already
        // names the size that came out. If not, the next round starts from this size, and again
        // from the unsigned program.
        const bool named = layout.Table[inputs.Uninstaller].Size == static_cast<std::int64_t>(signedCopy.size());
        outline.UninstallerCarriesTable = true;
        outline.Members[inputs.Uninstaller].Size = static_cast<std::int64_t>(signedCopy.size());
        if (named) {
            // The signature has made the uninstaller larger, so the outline is checked again with
            // the final size. inputs is changed only after that; a failure leaves it as it was.
            std::vector<InputFault> faults;
            AddTableFaults(FindContentFaults(outline), faults);
            FailOnFaults(faults);
            inputs.Outline = outline;
            inputs.SignedUninstaller = std::move(signedCopy);
            return;
        }
    }
    throw SignError("the sign command gave " + file.Name + " a signature of another size each of " +
                    std::to_string(SigningRounds) + " times, so its copy of the member table cannot name its size");
}
