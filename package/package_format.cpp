#include "package_format.h"

#include "file_names.h"

#include <cstring>

PackageError::PackageError(const std::string& fault)
    : Exception("The installation package is damaged: " + fault)
{
}

static std::int32_t LittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
}

static void PutLittleEndian32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

static std::int32_t ReadInt32(FileHandle& file)
{
    std::uint8_t bytes[4];
    ReadExactly(file, bytes, sizeof bytes);
    return LittleEndian32(bytes);
}

static FileEntry ReadRecord(FileHandle& file, int index)
{
    std::uint8_t name[1 + MaxNameLength];
    ReadExactly(file, name, sizeof name);
    if (name[0] > MaxNameLength)
        throw PackageError("record " + std::to_string(index + 1) + " has a name length of " +
                           std::to_string(name[0]) + ", more than " + std::to_string(MaxNameLength));
    FileEntry entry;
    entry.Name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    entry.Offset = ReadInt32(file);
    entry.Size = ReadInt32(file);
    return entry;
}

void ReadTrailer(FileHandle& file, std::int32_t& expandedSize, FileTable& table)
{
    const std::int64_t end = FileSize(file);
    SeekFile(file, end - 4);
    expandedSize = ReadInt32(file);
    SeekFile(file, end - 5);
    std::uint8_t count = 0;
    ReadExactly(file, &count, 1);
    table.clear();
    SeekFile(file, end - TrailerSize(count));
    for (int i = 0; i < count; ++i)
        table.push_back(ReadRecord(file, i));
}

std::vector<std::uint8_t> EncodeTrailer(const FileTable& table, std::int32_t expandedSize)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(TrailerSize(static_cast<int>(table.size()))));
    for (const FileEntry& entry : table) {
        std::uint8_t name[1 + MaxNameLength] = {};
        name[0] = static_cast<std::uint8_t>(entry.Name.size());
        std::memcpy(name + 1, entry.Name.data(), entry.Name.size());
        out.insert(out.end(), name, name + sizeof name);
        PutLittleEndian32(out, entry.Offset);
        PutLittleEndian32(out, entry.Size);
    }
    out.push_back(static_cast<std::uint8_t>(table.size()));
    PutLittleEndian32(out, expandedSize);
    return out;
}

static std::string Describe(const FileEntry& entry, std::size_t index)
{
    return "member " + std::to_string(index + 1) + " \"" + entry.Name + "\"";
}

std::vector<std::string> FindPackageFaults(const FileTable& table, std::int32_t expandedSize)
{
    std::vector<std::string> faults;
    if (expandedSize < 0)
        faults.push_back("the expanded size " + std::to_string(expandedSize) + " is negative");
    if (table.empty())
        faults.push_back("the package has no member");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const FileEntry& entry = table[i];
        if (!IsPlainFileName(entry.Name))
            faults.push_back(Describe(entry, i) + " is not a plain file name");
        if (entry.Offset < 0 || entry.Size < 0)
            faults.push_back(Describe(entry, i) + " has a negative offset or size");
        else if (std::int64_t(entry.Offset) + entry.Size > expandedSize)
            faults.push_back(Describe(entry, i) + " (offset " + std::to_string(entry.Offset) +
                             ", size " + std::to_string(entry.Size) +
                             ") reaches past the expanded size " + std::to_string(expandedSize));
    }
    return faults;
}

void CheckPackage(const FileTable& table, std::int32_t expandedSize)
{
    const auto faults = FindPackageFaults(table, expandedSize);
    if (!faults.empty())
        throw PackageError(faults.front());
}
