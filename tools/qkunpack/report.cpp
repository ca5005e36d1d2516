#include "report.h"

#include "placement.h"

#include <iomanip>

namespace {

std::string Plural(std::int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void WriteSummary(std::ostream& out, const Medium& medium)
{
    out << "Medium      " << medium.path << " (" << Plural(medium.executableSize, "byte", "bytes") << ")\n";
    if (!medium.hasTrailer)
        return;
    out << "Expanded    " << Plural(medium.expandedSize, "byte", "bytes") << " in "
        << Plural(std::int64_t(medium.table.size()) + 1, "file", "files") << "\n";
    out << "Compressed  " << Plural(medium.CompressedSize(), "byte", "bytes") << " in "
        << Plural(std::int64_t(medium.volumes.size()), "volume:", "volumes:");
    for (const Volume& volume : medium.volumes)
        out << " " << volume.name << (volume.present ? "" : " (missing)");
    out << "\n";
}

void WriteRow(std::ostream& out, std::int64_t offset, std::int64_t size, const std::string& name,
              const char* placement)
{
    out << std::setw(12) << offset << std::setw(12) << size << "  " << std::left << std::setw(21) << name
        << std::right << placement << "\n";
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90))
        return 0;
    return length;
}

bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void WriteJsonArray(std::ostream& out, const std::vector<std::string>& items)
{
    out << "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out << (i ? ", " : "") << JsonString(items[i]);
    out << "]";
}

void WriteJsonFile(std::ostream& out, const std::string& name, std::int64_t offset, std::int64_t size,
                   Placement placement)
{
    out << "{\"name\": " << JsonString(name) << ", \"offset\": " << offset << ", \"size\": " << size
        << ", \"placement\": \"" << PlacementKey(placement) << "\"}";
}

void WriteJsonStream(std::ostream& out, const StreamReport* stream)
{
    if (stream == nullptr) {
        out << "null";
        return;
    }
    out << "{\"bytesUsed\": " << stream->BytesUsed() << ", \"expandedBytes\": " << stream->expandedBytes
        << ", \"ranOut\": " << (stream->ranOut ? "true" : "false") << ", \"overrun\": " << stream->overrun
        << ", \"trailingBytes\": " << stream->TrailingBytes() << "}";
}

}  // namespace

std::string JsonString(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    const bool utf8 = IsUtf8(text);
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x80 && !utf8)) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void WriteFindingsText(std::ostream& out, const Findings& findings)
{
    for (const std::string& fault : findings.faults)
        out << "fault: " << fault << "\n";
    for (const std::string& warning : findings.warnings)
        out << "warning: " << warning << "\n";
    for (const std::string& note : findings.notes)
        out << "note: " << note << "\n";
}

void WriteListText(std::ostream& out, const Medium& medium)
{
    WriteSummary(out, medium);
    if (medium.hasTrailer) {
        out << std::setw(12) << "Offset" << std::setw(12) << "Size" << "  " << std::left << std::setw(21)
            << "Name" << std::right << "Goes to\n";
        WriteRow(out, 0, medium.MainProgramSize(), MainProgramName, PlacementText(Placement::Destination));
        for (const FileEntry& entry : medium.table)
            WriteRow(out, entry.Offset, entry.Size, entry.Name, PlacementText(PlacementOf(entry.Name)));
    }
    WriteFindingsText(out, medium.findings);
}

void WriteTestText(std::ostream& out, const Medium& medium, const StreamReport* stream)
{
    WriteSummary(out, medium);
    if (stream != nullptr && stream->ranOut)
        out << "Decoded     " << Plural(stream->ranOutAt, "byte", "bytes")
            << " before the compressed data ran out\n";
    else if (stream != nullptr)
        out << "Decoded     " << Plural(stream->expandedBytes, "byte", "bytes") << " from "
            << Plural(stream->BytesUsed(), "compressed byte", "compressed bytes") << "\n";
    WriteFindingsText(out, medium.findings);
    const std::size_t faults = medium.findings.faults.size();
    out << medium.path << ": "
        << (faults == 0 ? "sound" : "damaged, " + Plural(std::int64_t(faults), "fault", "faults")) << "\n";
}

void WriteJson(std::ostream& out, const char* command, const Medium& medium, const StreamReport* stream)
{
    out << "{\n  \"command\": \"" << command << "\",\n  \"medium\": " << JsonString(medium.path)
        << ",\n  \"executableSize\": " << medium.executableSize
        << ",\n  \"trailer\": " << (medium.hasTrailer ? "true" : "false")
        << ",\n  \"expandedSize\": " << medium.expandedSize
        << ",\n  \"compressedSize\": " << medium.CompressedSize() << ",\n  \"mainProgram\": ";
    if (medium.hasTrailer)
        WriteJsonFile(out, MainProgramName, 0, medium.MainProgramSize(), Placement::Destination);
    else
        out << "null";
    out << ",\n  \"members\": [";
    for (std::size_t i = 0; i < medium.table.size(); ++i) {
        const FileEntry& entry = medium.table[i];
        out << (i ? ",\n    " : "\n    ");
        WriteJsonFile(out, entry.Name, entry.Offset, entry.Size, PlacementOf(entry.Name));
    }
    out << (medium.table.empty() ? "]" : "\n  ]") << ",\n  \"volumes\": [";
    for (std::size_t i = 0; i < medium.volumes.size(); ++i) {
        const Volume& volume = medium.volumes[i];
        out << (i ? ",\n    " : "\n    ") << "{\"name\": " << JsonString(volume.name)
            << ", \"path\": " << JsonString(volume.path)
            << ", \"present\": " << (volume.present ? "true" : "false")
            << ", \"size\": " << volume.size << "}";
    }
    out << (medium.volumes.empty() ? "]" : "\n  ]") << ",\n  \"stream\": ";
    WriteJsonStream(out, stream);
    out << ",\n  \"faults\": ";
    WriteJsonArray(out, medium.findings.faults);
    out << ",\n  \"warnings\": ";
    WriteJsonArray(out, medium.findings.warnings);
    out << ",\n  \"notes\": ";
    WriteJsonArray(out, medium.findings.notes);
    out << ",\n  \"sound\": " << (medium.findings.faults.empty() ? "true" : "false") << "\n}\n";
}
