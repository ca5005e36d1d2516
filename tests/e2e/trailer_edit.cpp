// trailer_edit: changes one field of a medium's member table in place, for the tests
// that need a damaged or hostile medium. It reads the trailer with the package code's
// reader and writes it back with its encoder, so the tests never spell out the byte
// layout themselves.
//
//     trailer_edit SETUP.EXE show
//     trailer_edit SETUP.EXE set-count N            the count byte says N; the records
//                                                   stay where they are
//     trailer_edit SETUP.EXE set-size N             the ExpandedSize
//     trailer_edit SETUP.EXE set-name I NAME        record I (from 0) is named NAME, written
//                                                   over the front of its name field (the
//                                                   bytes after it stay, as a naive editor
//                                                   leaves them)
//     trailer_edit SETUP.EXE set-spare I HEX        record I's spare name bytes (after the
//                                                   name) are HEX, then zeros
//     trailer_edit SETUP.EXE set-offset I N         record I's Offset
//     trailer_edit SETUP.EXE set-member-size I N    record I's Size
//
// Exit codes: 0 done; 1 the file cannot be read or written, or its trailer cannot be
// read, or the record does not exist; 2 wrong usage. The trailer is edited where the
// readers find it: before the certificate table of a signed setup executable.
#include "package/package_format.h"
#include "runtime/file_layer.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <iostream>

namespace {

struct Trailer {
    std::int32_t ExpandedSize = 0;
    FileTable Table;
    std::int64_t End = 0;  // the position after its last byte
};

// Fails with a message; main names the file before it.
struct EditError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Trailer ReadTrailerOf(File::Handle& file)
{
    Trailer trailer;
    trailer.End = ReadTrailer(file, trailer.ExpandedSize, trailer.Table).End;
    return trailer;
}

void WriteAt(File::Handle& file, std::int64_t position, const std::vector<std::uint8_t>& bytes)
{
    File::Seek(file, position);
    File::WriteExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// The trailer as read, re-encoded with its changes over the bytes it came from.
void WriteTrailer(File::Handle& file, const Trailer& trailer)
{
    const int count = static_cast<int>(trailer.Table.size());
    WriteAt(file, trailer.End - TrailerSize(count), EncodeTrailer(trailer.Table, trailer.ExpandedSize));
}

// The fixed end of every trailer (the trailer of no record) holds the count and the
// ExpandedSize; only its count is changed, so the records before it stay as they are
// and a reader takes its count records from the bytes before the count.
void WriteCount(File::Handle& file, const Trailer& trailer, int count)
{
    std::vector<std::uint8_t> end = EncodeTrailer({}, trailer.ExpandedSize);
    end[0] = static_cast<std::uint8_t>(count);
    WriteAt(file, trailer.End - TrailerSize(0), end);
}

FileEntry& Record(Trailer& trailer, int index)
{
    const int count = static_cast<int>(trailer.Table.size());
    if (index < 0 || index >= count)
        throw EditError("no record " + std::to_string(index) + ": the table has " +
                        (count == 0 ? std::string("no records")
                                    : std::to_string(count) + " record" + (count == 1 ? "" : "s") + " (0 to " +
                                          std::to_string(count - 1) + ")"));
    return trailer.Table[index];
}

std::string HexOf(const std::string& bytes)
{
    std::string hex;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex.empty() ? "-" : hex;
}

std::string BytesOfHex(const std::string& hex)
{
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw EditError("\"" + hex + "\" is no even run of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The new name over the front of the 19-byte field; what the old field held after it
// becomes the spare bytes.
void Rename(FileEntry& entry, const std::string& name)
{
    const std::string field = entry.Name + entry.Spare;
    entry.Name = name;
    entry.Spare = name.size() < field.size() ? field.substr(name.size()) : std::string();
}

void Show(const Trailer& trailer)
{
    std::printf("expanded-size %ld\ncount %zu\n", static_cast<long>(trailer.ExpandedSize), trailer.Table.size());
    for (std::size_t i = 0; i < trailer.Table.size(); ++i) {
        const FileEntry& entry = trailer.Table[i];
        std::printf("record %zu offset %ld size %ld name %s spare %s\n", i, static_cast<long>(entry.Offset),
                    static_cast<long>(entry.Size), entry.Name.c_str(), HexOf(entry.Spare).c_str());
    }
}

// Opens the file, reads its trailer and hands both to the edit; show opens it for
// reading only.
void WithTrailer(const std::string& path, File::Access access, const std::function<void(File::Handle&, Trailer&)>& edit)
{
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, access, File::Share::Read);
    Trailer trailer = ReadTrailerOf(file);
    edit(file, trailer);
    File::Close(file);
}

std::string CheckNameLength(const std::string& name)
{
    if (name.size() > MaxNameLength)
        return "a name has at most " + std::to_string(MaxNameLength) + " characters";
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Changes one field of a medium's member table in place."};
    app.require_subcommand(1);
    std::string path;
    app.add_option("SETUP.EXE", path, "The setup executable with the member table")->required();

    int index = 0;
    std::int32_t number = 0;
    int count = 0;
    std::string name;
    auto* show = app.add_subcommand("show", "Print the ExpandedSize, the count and every record");
    auto* setCount = app.add_subcommand("set-count", "The count byte says N; the records stay where they are");
    setCount->add_option("N", count)->required()->check(CLI::Range(0, MaxMembers));
    auto* setSize = app.add_subcommand("set-size", "Set the ExpandedSize");
    setSize->add_option("N", number)->required();
    auto* setName = app.add_subcommand("set-name", "Name record I (from 0) NAME");
    setName->add_option("I", index)->required();
    setName->add_option("NAME", name)->required()->check(CheckNameLength, "NAME");
    std::string hex;
    auto* setSpare = app.add_subcommand("set-spare", "Set record I's spare name bytes (hexadecimal)");
    setSpare->add_option("I", index)->required();
    setSpare->add_option("HEX", hex)->required();
    auto* setOffset = app.add_subcommand("set-offset", "Set record I's Offset");
    setOffset->add_option("I", index)->required();
    setOffset->add_option("N", number)->required();
    auto* setMemberSize = app.add_subcommand("set-member-size", "Set record I's Size");
    setMemberSize->add_option("I", index)->required();
    setMemberSize->add_option("N", number)->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }

    const File::Access access = show->parsed() ? File::Access::ReadOnly : File::Access::ReadWrite;
    try {
        WithTrailer(path, access, [&](File::Handle& file, Trailer& trailer) {
            if (show->parsed())
                return Show(trailer);
            if (setCount->parsed())
                return WriteCount(file, trailer, count);
            if (setSize->parsed())
                trailer.ExpandedSize = number;
            else if (setName->parsed())
                Rename(Record(trailer, index), name);
            else if (setSpare->parsed())
                Record(trailer, index).Spare = BytesOfHex(hex);
            else if (setOffset->parsed())
                Record(trailer, index).Offset = number;
            else if (setMemberSize->parsed())
                Record(trailer, index).Size = number;
            WriteTrailer(file, trailer);
        });
    } catch (const File::InOutError& error) {
        std::cerr << "trailer_edit: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "trailer_edit: " << path << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
