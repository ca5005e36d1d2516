/*
 * Reads, writes and judges the member table at the end of a setup executable. ReadTrailer settles
 * where the trailer ends, and ReadTrailerEndingAt works backwards from there, since the size and
 * the count lie last. What comes out may still have faults, so ReadPackageTrailer and
 * CarriesPackageTrailer put it through FindPackageFaults, the same test ReadTrailer uses to choose
 * between possible ends. EncodeTrailer is the reverse and keeps the Spare bytes.
 */
#include "package_format.h"

#include "file_names.h"
#include "pe_signature.h"
#include "placement_journal.h"
#include "product_names.h"

#include <algorithm>
#include <cstring>
#include <map>

// The fault is a clause that completes this sentence, so fault texts start in lower case and have
// no full stop.
PackageError::PackageError(const std::string& fault) : Exception("The installation package is damaged: " + fault) {}

static std::int32_t LittleEndian32(const std::uint8_t* bytes)
{
    // Each byte is made unsigned 32-bit before its shift, as a high byte shifted by 24 could
    // overflow a signed int. FF FF FF FF gives -1, so a damaged field can come out negative.
    return static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
}

static void PutLittleEndian32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

static std::int32_t ReadInt32(File::Handle& file)
{
    std::uint8_t bytes[4];
    File::ReadExactly(file, bytes, sizeof bytes);
    return LittleEndian32(bytes);
}

static FileEntry ReadRecord(File::Handle& file, int index)
{
    std::uint8_t name[1 + MaxNameLength];
    File::ReadExactly(file, name, sizeof name);
    // Must come before the name is used: a greater length would read past the 20-byte buffer and
    // make the spare length negative.
    if (name[0] > MaxNameLength)
        throw PackageError("record " + std::to_string(index + 1) + " has a name length of " + std::to_string(name[0]) +
                           ", more than " + std::to_string(MaxNameLength));
    FileEntry entry;
    entry.Name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    // A name of 8 characters leaves the 11 bytes name[9] to name[19]; they are kept so that
    // EncodeTrailer can write them back.
    entry.Spare.assign(reinterpret_cast<const char*>(name + 1 + name[0]), MaxNameLength - name[0]);
    entry.Offset = ReadInt32(file);
    entry.Size = ReadInt32(file);
    return entry;
}

// The trailer whose last byte lies just before end.
static void ReadTrailerEndingAt(File::Handle& file, std::int64_t end, std::int32_t& expandedSize, FileTable& table)
{
    // Positions count back from the end: 2 records make a trailer of 2 * 28 + 5 = 61 bytes, with
    // the size at end - 4, the count at end - 5 and the records from end - 61.
    File::Seek(file, end - 4);
    expandedSize = ReadInt32(file);
    File::Seek(file, end - 5);
    std::uint8_t count = 0;
    File::ReadExactly(file, &count, 1);
    // ReadTrailer tries several ends with the same table, and a failed attempt may have left
    // records in it.
    table.clear();
    File::Seek(file, end - TrailerSize(count));
    for (int i = 0; i < count; ++i)
        table.push_back(ReadRecord(file, i));
}

// Turns a failed read and a faulty table alike into false. The outputs are overwritten even then,
// so they count only after true.
static bool ReadsSoundTrailer(File::Handle& file, std::int64_t end, std::int32_t& expandedSize, FileTable& table)
{
    try {
        ReadTrailerEndingAt(file, end, expandedSize, table);
    } catch (const Exception&) {
        return false;
    }
    return FindPackageFaults(table, expandedSize).empty();
}

static bool ZeroBytesBefore(File::Handle& file, std::int64_t end, int count)
{
    if (end - count < 0)
        return false;
    // The buffer limits count to MaxTablePadding, which the loop in ReadTrailer keeps to.
    std::uint8_t bytes[MaxTablePadding] = {};
    File::Seek(file, end - count);
    File::ReadExactly(file, bytes, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TrailerPlace ReadTrailer(File::Handle& file, std::int32_t& expandedSize, FileTable& table)
{
    const std::int64_t size = File::Size(file);
    const PeSignatureFields signature = ReadPeSignatureFields(file);
    TrailerPlace place;
    place.End = size;
    if (TableEndsFile(signature, size)) {
        place.End = signature.TableOffset;
        place.CertificateTable = signature.TableOffset;
        // The end right at the certificate table is tried first, then one more zero byte is
        // skipped each time. A nonzero byte stops the search, as every longer run would contain it
        // too. With the table at 1000 and the first sound trailer ending at 997, End becomes 997
        // and Padding 3.
        if (!ReadsSoundTrailer(file, place.End, expandedSize, table))
            for (int padding = 1; padding <= MaxTablePadding && ZeroBytesBefore(file, place.End, padding); ++padding)
                if (ReadsSoundTrailer(file, place.End - padding, expandedSize, table)) {
                    place.End -= padding;
                    place.Padding = padding;
                    return place;
                }
    }
    // Also reached when no end gave a sound trailer. The attempts have then left their own values
    // in the outputs, so this read sets them again from place.End and lets out the exceptions that
    // ReadsSoundTrailer holds back.
    ReadTrailerEndingAt(file, place.End, expandedSize, table);
    return place;
}

std::vector<std::uint8_t> EncodeTrailer(const FileTable& table, std::int32_t expandedSize)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(TrailerSize(static_cast<int>(table.size()))));
    for (const FileEntry& entry : table) {
        if (entry.Name.size() > MaxNameLength)
            throw PackageError("the name " + QuotedName(entry.Name) + " has more than " +
                               std::to_string(MaxNameLength) + " characters and cannot be written");
        std::uint8_t name[1 + MaxNameLength] = {};
        name[0] = static_cast<std::uint8_t>(entry.Name.size());
        std::memcpy(name + 1, entry.Name.data(), entry.Name.size());
        // Spare is cut without an error: after a name of 15 characters only its first 4 bytes fit.
        std::memcpy(name + 1 + entry.Name.size(), entry.Spare.data(),
                    std::min(entry.Spare.size(), MaxNameLength - entry.Name.size()));
        out.insert(out.end(), name, name + sizeof name);
        PutLittleEndian32(out, entry.Offset);
        PutLittleEndian32(out, entry.Size);
    }
    // The count has one byte, so a table may hold at most 255 entries; LayOutPackage has more
    // refused before it encodes.
    out.push_back(static_cast<std::uint8_t>(table.size()));
    PutLittleEndian32(out, expandedSize);
    return out;
}

static std::string Describe(const FileEntry& entry, std::size_t index)
{
    return "member " + std::to_string(index + 1) + " " + QuotedName(entry.Name);
}

static std::int64_t EndOf(const FileEntry& entry)
{
    // Widened before the addition, since two int32 fields can add up to more than an int32 holds.
    return std::int64_t(entry.Offset) + entry.Size;
}

// Gives each member at most one fault: a name that fails a test skips the later ones and stays out
// of seen, so it never counts as the first of a duplicate pair.
void FindNameFaults(const FileTable& table, std::vector<std::string>& faults)
{
    std::map<std::string, std::size_t> seen;  // folded name -> first member with it
    const std::string mainProgram = FoldCase(MainProgramName);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string problem = MemberNameProblem(table[i].Name);
        if (!problem.empty()) {
            faults.push_back(Describe(table[i], i) + " " + problem);
            continue;
        }
        const std::string folded = FoldCase(table[i].Name);
        if (IsPlacementFileName(table[i].Name)) {
            faults.push_back(Describe(table[i], i) + " has the name of a file the setup program works with");
            continue;
        }
        if (folded == mainProgram) {
            faults.push_back(Describe(table[i], i) + " has the name of the main program " +
                             QuotedName(MainProgramName));
            continue;
        }
        const auto [first, added] = seen.emplace(folded, i);
        if (!added)
            faults.push_back(Describe(table[i], i) + " has the name of " +
                             Describe(table[first->second], first->second) +
                             " (letter case aside); only one of them can be installed");
    }
}

// The members must be the contiguous run that every package writer lays out: from
// the end of a main program of at least one byte, each member where the one before
// it ends, the last ending at the expanded size.
static void FindLayoutFaults(const FileTable& table, std::int32_t expandedSize, std::vector<std::string>& faults)
{
    // The tests below compare sums of these fields, which mean nothing with a negative one, so the
    // first such member ends the check.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Offset < 0 || table[i].Size < 0) {
            faults.push_back(Describe(table[i], i) + " has a negative offset or size");
            return;
        }
    // front needs a member, and FindPackageFaults returns earlier for an empty table. Negative
    // offsets are ruled out above, so only 0 fails here.
    if (table.front().Offset < 1)
        faults.push_back(Describe(table.front(), 0) + " starts at offset 0: the main program is empty");
    // After a member at 100 with size 50 the next must start at 150: 140 is an overlap, 160 a gap.
    // The index i, counted from 0, is also the number, counted from 1, of the member before.
    for (std::size_t i = 1; i < table.size(); ++i)
        if (table[i].Offset != EndOf(table[i - 1]))
            faults.push_back(Describe(table[i], i) + " starts at " + std::to_string(table[i].Offset) + ", not at " +
                             std::to_string(EndOf(table[i - 1])) + " where member " + std::to_string(i) + " ends (" +
                             (table[i].Offset < EndOf(table[i - 1]) ? "an overlap" : "a gap") + ")");
    const std::int64_t end = EndOf(table.back());
    if (end > expandedSize)
        faults.push_back(Describe(table.back(), table.size() - 1) + " (offset " + std::to_string(table.back().Offset) +
                         ", size " + std::to_string(table.back().Size) + ") reaches past the expanded size " +
                         std::to_string(expandedSize));
    else if (end < expandedSize)
        faults.push_back("the expanded size " + std::to_string(expandedSize) +
                         " lies beyond the end of the last member at " + std::to_string(end) + ": " +
                         std::to_string(expandedSize - end) + " bytes would belong to no file");
}

// CheckPackage raises only the first entry, so the order here decides which fault is reported: the
// sign of the size, the names, then the layout.
std::vector<std::string> FindPackageFaults(const FileTable& table, std::int32_t expandedSize)
{
    std::vector<std::string> faults;
    if (expandedSize < 0)
        faults.push_back("the expanded size " + std::to_string(expandedSize) + " is negative");
    if (table.empty()) {
        faults.push_back("the package has no member");
        return faults;
    }
    FindNameFaults(table, faults);
    if (expandedSize >= 0)
        FindLayoutFaults(table, expandedSize, faults);
    return faults;
}

void CheckPackage(const FileTable& table, std::int32_t expandedSize)
{
    const auto faults = FindPackageFaults(table, expandedSize);
    if (!faults.empty())
        throw PackageError(faults.front());
}

void ReadPackageTrailer(const std::string& path, std::int32_t& expandedSize, FileTable& table)
{
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    ReadTrailer(file, expandedSize, table);
    File::Close(file);
    CheckPackage(table, expandedSize);
}

std::string StreamRunsOutFault(std::int64_t produced, std::int32_t expandedSize)
{
    return "the compressed data runs out after " + std::to_string(produced) + " of " + std::to_string(expandedSize) +
           " expanded bytes; a volume is truncated or damaged";
}

std::string StreamOverrunFault(std::int32_t expandedSize)
{
    return "the compressed data does not end at the expanded size " + std::to_string(expandedSize) +
           ": its last match runs past it";
}

bool CarriesPackageTrailer(const std::string& path)
{
    // Opening stays outside the try: a file that cannot be opened raises instead of passing for
    // one without a trailer.
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    try {
        ReadTrailer(file, expandedSize, table);
    } catch (const Exception&) {
        return false;  // bytes that do not even read as a trailer
    }
    // Strictly smaller, so that at least one byte precedes the trailer: with one member (33 bytes)
    // the file needs 34.
    return TrailerSize(static_cast<int>(table.size())) < File::Size(file) &&
           FindPackageFaults(table, expandedSize).empty();
}
