/*
 * Turns an opened medium, and for a test the result of decoding it, into text for people or one
 * JSON object for scripts. The text writers begin with the summary and end with the findings, so
 * list and test differ in what stands between them and in the closing verdict. The JSON writers
 * build an ordered object and send it through DumpJson, which escapes control characters for all
 * strings in one place. Stored names are Windows-1252 and become UTF-8 just before they are
 * written; a null stream stands for nothing decoded.
 */
#include "report.h"

#include "package/file_names.h"
#include "placement.h"

#include "package/windows_1252.h"

#include <nlohmann/json.hpp>

#include <iomanip>

namespace {

// Exactly 1 takes the singular, so a count of zero reads "0 bytes".
std::string Plural(std::int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string IntegrityText(const Medium& medium)
{
    const IntegrityRecord& record = medium.Integrity;
    if (!record.Present)
        return "none: the medium carries no integrity record, so its content cannot be verified";
    // Anchor counts from 0 and is shown counted from 1: an Anchor of 0 reads "member 1". The
    // coverage sentence can name members, so it is converted from Windows-1252 as a whole.
    return "CRC-32 " + Hex(record.StreamCrc) + " of the expanded data (integrity record in member " +
           std::to_string(record.Anchor + 1) + "'s spare name bytes); " +
           Windows1252ToUtf8(OwnCrcCoverage(medium.Table, record));
}

std::string SignatureText(const SignatureReport& signature)
{
    if (!signature.Present)
        return "none: the setup executable is not signed";
    std::string text = "Authenticode, a certificate table of " + Plural(signature.TableSize, "byte", "bytes");
    // The signer is text out of the certificate, in which ValueText lets bytes from 0x80 up
    // through unchecked, so it passes PrintableText before it reaches a terminal.
    text += signature.Signer.empty() ? ", its signer not readable" : ", signed by " + PrintableText(signature.Signer);
    if (!signature.EndsFile)
        return text + "; the table does not end the file, so the trailer lies outside the signed range";
    // Padding is mentioned only for a trailer inside the signed range, and only when there is
    // some: 5 adds " (5 bytes of padding after it)", 0 adds nothing.
    if (signature.TrailerSigned)
        text += "; the trailer lies inside the signed range" +
                (signature.Padding == 0 ? std::string()
                                        : " (" + Plural(signature.Padding, "byte", "bytes") + " of padding after it)");
    return text + " (the cryptography is osslsigncode verify's to check)";
}

// The first two lines need only the executable itself. The rest rests on the trailer, so without
// one the summary stops after the signature.
void WriteSummary(std::ostream& out, const Medium& medium)
{
    out << "Medium      " << PrintableText(medium.Path) << " (" << Plural(medium.ExecutableSize, "byte", "bytes")
        << ")\n";
    out << "Signature   " << SignatureText(medium.Signature) << "\n";
    if (!medium.HasTrailer)
        return;
    // The main program has no entry in the table, hence the one more: a table of 11 members is
    // shown as 12 files.
    out << "Expanded    " << Plural(medium.ExpandedSize, "byte", "bytes") << " in "
        << Plural(std::int64_t(medium.Table.size()) + 1, "file", "files") << "\n";
    // The bytes are those of the present volumes, but the count takes in the missing ones too:
    // with one of three missing, the line gives the size of two beside "3 volumes:".
    out << "Compressed  " << Plural(medium.CompressedSize(), "byte", "bytes") << " in "
        << Plural(std::int64_t(medium.Volumes.size()), "volume:", "volumes:");
    for (const Volume& volume : medium.Volumes)
        out << " " << volume.Name << (volume.Present ? "" : " (missing)");
    out << "\n";
    out << "Checksum    " << IntegrityText(medium) << "\n";
}

constexpr std::size_t NameColumn = 21;  // the width of the list's Name column

// The name column is padded by the name's characters, one byte each in Windows-1252,
// not by the bytes of the text shown, which in UTF-8 takes two for an accented letter.
void WriteRow(std::ostream& out, std::int64_t offset, std::int64_t size, const std::string& name, const char* placement)
{
    // setw holds for one output only, so each number sets its own. The size is compared before
    // subtracting because the difference is unsigned and would wrap for a long name: 12 characters
    // get 9 blanks, 25 get none.
    out << std::setw(12) << offset << std::setw(12) << size << "  " << Windows1252ToUtf8(name)
        << std::string(name.size() < NameColumn ? NameColumn - name.size() : 0, ' ') << placement << "\n";
}

// The technical listing's row: the CRC-32 column too, "-" where the file carries none.
void WriteVerboseRow(std::ostream& out, std::int64_t offset, std::int64_t size, const std::string& crc,
                     const std::string& name, const char* placement)
{
    // Ten characters are the width of a CRC such as 0x1234ABCD. Unlike setw, left and right stay
    // in force on the stream, so right is restored for the numbers of the next row.
    out << std::setw(12) << offset << std::setw(12) << size << "  " << std::left << std::setw(10) << crc << std::right
        << "  " << Windows1252ToUtf8(name) << std::string(name.size() < NameColumn ? NameColumn - name.size() : 0, ' ')
        << placement << "\n";
}

// The member's own CRC-32 as the record carries it, or "-".
std::string OwnCrcText(const IntegrityRecord& record, std::size_t member)
{
    // The order matters: the index is checked against MemberCrcKnown before that is read.
    // MemberCrcs is then read on the strength of the flag alone, so the two must run parallel, in
    // table order.
    const bool known =
        record.MemberCrcsPresent && member < record.MemberCrcKnown.size() && record.MemberCrcKnown[member];
    return known ? Hex(record.MemberCrcs[member]) : "-";
}

using Json = nlohmann::ordered_json;

// Paths are the machine's own; a byte that is not UTF-8 is replaced in the output.
// DEL and the C1 controls, which JSON leaves as they are, are escaped as the C0 ones
// are: outside strings the text is ASCII, so their bytes stand in strings only.
std::string DumpJson(const Json& json)
{
    static const char hex[] = "0123456789abcdef";
    // The replace handler matters because the default one throws on a string that is not valid
    // UTF-8, and a path may well hold such bytes. The false leaves other characters as UTF-8
    // instead of escaping them.
    const std::string dumped = json.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    for (std::size_t at = 0; at < dumped.size(); ++at) {
        const auto byte = static_cast<unsigned char>(dumped[at]);
        const auto next = static_cast<unsigned char>(at + 1 < dumped.size() ? dumped[at + 1] : 0);
        const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
        if (byte == 0x7F || c1) {
            const unsigned control = c1 ? next : byte;
            out += std::string("\\u00") + hex[control >> 4] + hex[control & 15];
            // The pair was written as one escape, so its second byte is skipped; DEL is a single
            // byte and skips nothing.
            at += c1 ? 1 : 0;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\n";
}

// name is expected in Windows-1252 and crc as OwnCrcText gives it, whose "-" becomes null here.
// The keys come out in the order written, since Json is the ordered kind.
Json FileJson(const std::string& name, std::int64_t offset, std::int64_t size, Placement placement,
              const std::string& crc)
{
    return Json{{"name", Windows1252ToUtf8(name)},
                {"offset", offset},
                {"size", size},
                {"placement", PlacementKey(placement)},
                {"crc", crc == "-" ? Json(nullptr) : Json(crc)}};
}

Json IntegrityJson(const Medium& medium)
{
    const IntegrityRecord& record = medium.Integrity;
    Json without = Json::array();
    // Returns before the main program is added, so without a record the list stays empty rather
    // than naming every file.
    if (!record.Present)
        return Json{{"record", false}, {"streamCrc", nullptr}, {"memberCrcs", false}, {"withoutOwnCrc", without}};
    // The main program is not in the table, so MembersWithoutOwnCrc cannot report it; it is put in
    // front by hand.
    without.push_back(MainProgramName);
    for (std::size_t i : MembersWithoutOwnCrc(medium.Table, record))
        without.push_back(Windows1252ToUtf8(medium.Table[i].Name));
    return Json{{"record", true},
                {"streamCrc", Hex(record.StreamCrc)},
                {"memberCrcs", record.MemberCrcsPresent},
                {"withoutOwnCrc", without}};
}

// Both branches must give the same keys in the same order, so that scripts find every field in an
// unsigned medium too. The signer goes in as it is, since DumpJson replaces and escapes what needs
// it.
Json SignatureJson(const SignatureReport& signature)
{
    if (!signature.Present)
        return Json{{"present", false},
                    {"certificateTableSize", 0},
                    {"signer", nullptr},
                    {"trailerSigned", false},
                    {"padding", 0}};
    return Json{{"present", true},
                {"certificateTableSize", signature.TableSize},
                {"signer", signature.Signer.empty() ? Json(nullptr) : Json(signature.Signer)},
                {"trailerSigned", signature.TrailerSigned},
                {"padding", signature.Padding}};
}

Json StreamJson(const StreamReport* stream, const IntegrityRecord& record)
{
    if (stream == nullptr)
        return nullptr;
    // crcMatches has three states: true or false against the recorded CRC-32, and null when there
    // is no record to compare with.
    return Json{{"bytesUsed", stream->BytesUsed()},
                {"expandedBytes", stream->ExpandedBytes},
                {"ranOut", stream->RanOut},
                {"overrun", stream->Overrun},
                {"trailingBytes", stream->TrailingBytes()},
                {"crc", Hex(stream->StreamCrc)},
                {"crcMatches", record.Present ? Json(stream->StreamCrc == record.StreamCrc) : Json(nullptr)}};
}

Json SentencesJson(const std::vector<std::string>& sentences)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null; the
    // members and volumes in WriteJson do the same.
    Json array = Json::array();
    for (const std::string& sentence : sentences)
        array.push_back(sentence);
    return array;
}

}  // namespace

// Only the path is taken from medium; the faults come from findings, which need not be the
// medium's own. They are already printable sentences, so the path alone passes PrintableText.
void WriteFaultLines(std::ostream& err, const Medium& medium, const Findings& findings)
{
    for (const std::string& fault : findings.Faults)
        err << "qkunpack: " << PrintableText(medium.Path) << ": fault: " << fault << "\n";
}

// The faults on err, the notes on out.
void WriteFindingsText(std::ostream& out, std::ostream& err, const Medium& medium)
{
    out.flush();
    WriteFaultLines(err, medium, medium.Findings);
    for (const std::string& note : medium.Findings.Notes)
        out << "note: " << note << "\n";
}

void WriteListText(std::ostream& out, std::ostream& err, const Medium& medium, bool technical)
{
    WriteSummary(out, medium);
    if (medium.HasTrailer && technical) {
        // The widths repeat those of WriteVerboseRow, 12, 12, 10 and NameColumn with two blanks
        // before the last two, and must change together with them.
        out << std::setw(12) << "Offset" << std::setw(12) << "Size"
            << "  " << std::left << std::setw(10) << "CRC-32"
            << "  " << std::setw(NameColumn) << "Name" << std::right << "Goes to\n";
        // This row is made up, as the table has none for the main program: it starts at 0 and runs
        // to the first member's offset.
        WriteVerboseRow(out, 0, medium.MainProgramSize(), "-", MainProgramName, PlacementText(Placement::Destination));
        for (std::size_t i = 0; i < medium.Table.size(); ++i) {
            const FileEntry& entry = medium.Table[i];
            // The position in the table also finds the member's CRC in the record, hence the loop
            // by index.
            WriteVerboseRow(out, entry.Offset, entry.Size, OwnCrcText(medium.Integrity, i), PrintableName(entry.Name),
                            PlacementText(PlacementOf(entry.Name)));
        }
    } else if (medium.HasTrailer) {
        out << std::setw(12) << "Offset" << std::setw(12) << "Size"
            << "  " << std::left << std::setw(NameColumn) << "Name" << std::right << "Goes to\n";
        WriteRow(out, 0, medium.MainProgramSize(), MainProgramName, PlacementText(Placement::Destination));
        for (const FileEntry& entry : medium.Table)
            WriteRow(out, entry.Offset, entry.Size, PrintableName(entry.Name), PlacementText(PlacementOf(entry.Name)));
    }
    WriteFindingsText(out, err, medium);
}

void WriteTestText(std::ostream& out, std::ostream& err, const Medium& medium, const StreamReport* stream)
{
    WriteSummary(out, medium);
    // A stream that ran out shows only how far decoding got, with no CRC-32. A null stream gets no
    // line at all.
    if (stream != nullptr && stream->RanOut)
        out << "Decoded     " << Plural(stream->RanOutAt, "byte", "bytes") << " before the compressed data ran out\n";
    else if (stream != nullptr)
        out << "Decoded     " << Plural(stream->ExpandedBytes, "byte", "bytes") << " from "
            << Plural(stream->BytesUsed(), "compressed byte", "compressed bytes") << ", CRC-32 "
            << Hex(stream->StreamCrc)
            << (!medium.Integrity.Present                         ? ""
                : stream->StreamCrc == medium.Integrity.StreamCrc ? ", matches the integrity record"
                                                                  : ", does not match the integrity record")
            << "\n";
    WriteFindingsText(out, err, medium);
    // The verdict rests on the faults alone. Notes do not count, and a CRC mismatch printed above
    // makes the medium damaged only if the caller has entered it as a fault beforehand.
    const std::size_t faults = medium.Findings.Faults.size();
    out << PrintableText(medium.Path) << ": "
        << (faults == 0 ? "sound" : "damaged, " + Plural(std::int64_t(faults), "fault", "faults")) << "\n";
}

void WriteJson(std::ostream& out, const char* command, const Medium& medium, const StreamReport* stream)
{
    Json json;
    json["command"] = command;
    json["medium"] = medium.Path;
    json["executableSize"] = medium.ExecutableSize;
    json["trailer"] = medium.HasTrailer;
    json["expandedSize"] = medium.ExpandedSize;
    json["compressedSize"] = medium.CompressedSize();
    // A null tells a file without a trailer from one whose main program is empty.
    json["mainProgram"] = medium.HasTrailer
                              ? FileJson(MainProgramName, 0, medium.MainProgramSize(), Placement::Destination, "-")
                              : Json(nullptr);
    json["members"] = Json::array();
    for (std::size_t i = 0; i < medium.Table.size(); ++i) {
        const FileEntry& entry = medium.Table[i];
        // The name goes in without PrintableName, unlike in the text list, so scripts get it as
        // stored; DumpJson escapes its control characters.
        json["members"].push_back(
            FileJson(entry.Name, entry.Offset, entry.Size, PlacementOf(entry.Name), OwnCrcText(medium.Integrity, i)));
    }
    json["volumes"] = Json::array();
    for (const Volume& volume : medium.Volumes)
        json["volumes"].push_back(
            {{"name", volume.Name}, {"path", volume.Path}, {"present", volume.Present}, {"size", volume.Size}});
    json["integrity"] = IntegrityJson(medium);
    json["signature"] = SignatureJson(medium.Signature);
    json["stream"] = StreamJson(stream, medium.Integrity);
    json["faults"] = SentencesJson(medium.Findings.Faults);
    json["notes"] = SentencesJson(medium.Findings.Notes);
    json["sound"] = medium.Findings.Faults.empty();
    out << DumpJson(json);
}

// Takes the path rather than a Medium, so it can also report one that could not be opened.
void WriteJsonError(std::ostream& out, const std::string& command, const std::string& medium, int exitCode,
                    const std::string& message)
{
    Json json;
    json["command"] = command;
    json["medium"] = medium;
    json["error"] = {{"exitCode", exitCode}, {"message", message}};
    out << DumpJson(json);
}
