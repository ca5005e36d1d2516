/*
 * Keeps CRC-32s of installed files in the spare bytes that short names leave in the file table,
 * and compares a file on disk with a size and CRC. Writer and reader both work out where each CRC
 * goes from the names' lengths and the uninstaller's name, so no positions are stored and both
 * need the same names. The uninstaller's entry holds the main program's CRC in place of its own.
 */
#include "uninstall_record.h"

#include "crc32.h"
#include "file_names.h"
#include "product_names.h"
#include "runtime/file_layer.h"

#include <algorithm>

namespace {

constexpr std::uint8_t Mark[] = {0x13, 0x51, 0x4B, 0xC3};
constexpr std::size_t MarkSize = sizeof Mark;
constexpr std::size_t CrcSize = 4;

// The test comes first because the unsigned subtraction would wrap for a name longer than the
// limit.
std::size_t SpareRoom(const FileEntry& entry)
{
    return entry.Name.size() < MaxNameLength ? MaxNameLength - entry.Name.size() : 0;
}

// The first entry with at least 4 + 4 = 8 spare bytes, enough for the mark and a CRC; -1 means the
// table can hold no record.
int AnchorOf(const FileTable& table)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (SpareRoom(table[i]) >= MarkSize + CrcSize)
            return static_cast<int>(i);
    return -1;
}

// Where the record's CRC goes in its spare bytes: in the anchor after the mark.
std::size_t CrcAt(int index, int anchor)
{
    return index == anchor ? MarkSize : 0;
}

bool HasCrcRoom(const FileTable& table, int index, int anchor)
{
    return SpareRoom(table[index]) >= CrcAt(index, anchor) + CrcSize;
}

int UninstallerIndex(const FileTable& table, const std::string& uninstallerName)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (FoldCase(table[i].Name) == FoldCase(uninstallerName))
            return static_cast<int>(i);
    return -1;
}

std::uint32_t Read32(const std::string& spare, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(spare[at + i]);
    return value;
}

void Put32(std::string& spare, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        spare.push_back(static_cast<char>(value >> shift & 0xFF));
}

}  // namespace

UninstallRecord ReadUninstallRecord(const FileTable& table, const std::string& uninstallerName)
{
    UninstallRecord record;
    const int anchor = AnchorOf(table);
    if (anchor < 0)
        return record;
    const std::string& spare = table[anchor].Spare;
    if (spare.size() < MarkSize ||
        !std::equal(Mark, Mark + MarkSize, reinterpret_cast<const std::uint8_t*>(spare.data())))
        return record;
    record.Present = true;
    const int uninstaller = UninstallerIndex(table, uninstallerName);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int index = static_cast<int>(i);
        // Room by the name's length is not enough: Spare itself must hold the four bytes before
        // Read32 indexes them.
        const bool present =
            HasCrcRoom(table, index, anchor) && table[i].Spare.size() >= CrcAt(index, anchor) + CrcSize;
        const std::uint32_t crc = present ? Read32(table[i].Spare, CrcAt(index, anchor)) : 0;
        const bool own = index == uninstaller;
        // Both vectors get an element for every entry, the uninstaller's too, so that their
        // indexes match the table's.
        record.MemberCrcs.push_back(own ? 0 : crc);
        record.MemberCrcKnown.push_back(present && !own);
        if (own) {
            record.MainProgramCrc = crc;
            record.MainProgramCrcKnown = present;
        }
    }
    return record;
}

std::vector<std::string> WriteUninstallRecord(FileTable& table, const std::string& uninstallerName,
                                              std::uint32_t mainProgramCrc,
                                              const std::vector<std::uint32_t>& memberCrcs)
{
    const int anchor = AnchorOf(table);
    const int uninstaller = UninstallerIndex(table, uninstallerName);
    std::vector<std::string> withoutRoom;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int index = static_cast<int>(i);
        std::string& spare = table[i].Spare;
        spare.clear();
        if (index == anchor)
            spare.append(reinterpret_cast<const char*>(Mark), MarkSize);
        const std::string& file = index == uninstaller ? std::string(MainProgramName) : table[i].Name;
        // Without an anchor no CRC is written, even where one would fit, because the reader gives
        // up when it finds no anchor. Every file is then reported as without room.
        if (anchor >= 0 && HasCrcRoom(table, index, anchor))
            Put32(spare, index == uninstaller ? mainProgramCrc : memberCrcs.at(i));
        else
            withoutRoom.push_back(file);
        // Zeros fill the rest: an anchor with 12 spare bytes holds 4 of mark, 4 of CRC and 4
        // zeros.
        spare.resize(SpareRoom(table[i]), '\0');
    }
    if (uninstaller < 0)
        withoutRoom.push_back(MainProgramName);
    return withoutRoom;
}

bool HoldsBytesOf(const std::string& path, std::int64_t size, std::uint32_t crc)
{
    File::Handle file =
        File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::ReadWrite);
    // Comparing sizes first settles a file of another length without reading it.
    if (File::Size(file) != size)
        return false;
    std::vector<std::uint8_t> block(1 << 16);
    std::uint32_t sum = 0;
    for (std::uint32_t read; (read = File::Read(file, block.data(), static_cast<std::uint32_t>(block.size()))) > 0;)
        sum = Crc32Update(sum, block.data(), read);
    File::Close(file);
    return sum == crc;
}
