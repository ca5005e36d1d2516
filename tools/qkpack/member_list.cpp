/*
 * Decides which files become members and in what order, and gives a reason for those left out.
 * ListMembers takes the files named one by one first, then those of the members folder.
 * FolderFiles scans that folder and asks ReasonToLeaveOut about its entries; an order file, when
 * given, replaces both the selection and the order. Problems are collected in the MemberListing
 * instead of thrown, so the caller can report them along with its own.
 */
#include "member_list.h"

#include "output_folder.h"

#include "package/file_names.h"
#include "package/product_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"
#include "tools/common/tool_paths.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

const std::vector<std::string> DefaultExcludes = {"*~",          ".*.swp",      ".*.swo",    ".#*",
                                                  "#*#",         ".DS_Store",   "._*",       "Thumbs.db",
                                                  "ehthumbs.db", "desktop.ini", ".directory"};

// The name as the name rule compares it: its Windows-1252 form where it has one.
static std::string ComparedName(const std::string& name)
{
    // The same character can take two bytes in UTF-8 and one in Windows-1252, as é does, so names
    // and patterns are brought to one form before they are compared.
    const Windows1252Conversion conversion = Utf8ToWindows1252(name);
    return conversion.Converted ? conversion.Text : name;
}

// Returns the first match, so that the message can quote it, or null. The pointer is into the
// caller's vector and lives no longer than that.
static const std::string* MatchingPattern(const std::string& name, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns)
        if (MatchesPattern(ComparedName(name), ComparedName(pattern)))
            return &pattern;
    return nullptr;
}

// A file of a medium: named as a volume or as one of the setup executables, or an
// executable that carries a member table.
static bool IsMediumFile(const std::string& path)
{
    const std::string name = UpperAscii(PathText(FileSystemPath(path).filename()));
    // These names are enough by themselves, whether or not the file carries a table.
    for (const char* setup : {"SETUP.EXE", "SETUPDISK2.EXE", "SETUPDISK3.EXE", "SETUPDISK4.EXE"})
        if (name == setup)
            return true;
    return IsEarlierMediumFile(path);
}

// The text of the order file: the UTF-8 byte-order mark, blanks at either end of a
// line, blank lines and "#" comment lines go; CR LF ends a line as LF does.
static std::vector<std::string> ReadOrderFile(const std::string& path, std::vector<InputFault>& faults)
{
    if (IsFolder(path)) {
        faults.push_back({ExitFileError, "cannot read the member list " + path + ": it is a folder"});
        return {};
    }
    std::vector<std::uint8_t> bytes;
    try {
        File::Handle file =
            File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        bytes.resize(static_cast<std::size_t>(File::Size(file)));
        File::ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        File::Close(file);
    } catch (const File::InOutError& failure) {
        faults.push_back({ExitFileError, "cannot read the member list: " + std::string(failure.what())});
        return {};
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<std::string> names;
    std::size_t start = 0;
    // A last line without a line feed ends at the text's size; start then moves past it and the
    // loop stops.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counting the carriage return as a blank is what makes CR LF files work.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Blanks inside a name stay: two spaces, "a b.txt", a space and a CR have first 2 and last
        // 8, so 7 characters are kept.
        names.push_back(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
    }
    return names;
}

// Why a file of the members folder is not a member, or "" when it may be one.
static std::string ReasonToLeaveOut(const fs::directory_entry& entry, const PackOptions& options)
{
    std::error_code error;
    const std::string name = PathText(entry.path().filename());
    // The first test that applies supplies the reason. A folder isn't a regular file either, so it
    // has to be asked about first.
    if (entry.is_directory(error))
        return "a folder (qkpack packs no subfolder)";
    if (!entry.is_regular_file(error))
        return "not a regular file";
    // Concerns a different file with the same name: FolderFiles has already passed over the main
    // program itself.
    if (FoldCase(ComparedName(name)) == FoldCase(MainProgramName))
        return "named as the main program, which --main gives (" + options.MainFile + ")";
    if (IsMediumFile(PathText(entry.path())))
        return "a file of a medium";
    // The user's own patterns go ahead of the default ones, so a file that matches both is
    // reported under --exclude.
    if (const std::string* pattern = MatchingPattern(name, options.Excludes))
        return "matches --exclude " + *pattern;
    if (!options.NoDefaultExcludes)
        if (const std::string* pattern = MatchingPattern(name, DefaultExcludes))
            return "editor or system litter (matches " + *pattern + "; --no-default-excludes packs it)";
    return std::string();
}

static bool NameOrder(const std::string& a, const std::string& b)
{
    // Names that differ just in case fall back to a byte comparison, which keeps the order strict:
    // b.txt, a.txt and A.txt sort as A.txt, a.txt, b.txt.
    return UpperAscii(a) != UpperAscii(b) ? UpperAscii(a) < UpperAscii(b) : a < b;
}

using LeftOutFile = std::pair<std::string, std::string>;  // the name, and why

// The files of the folder that may be members, in name order; those left out go to
// leftOut. The main program, when it is in the folder, is neither.
static std::vector<std::string> FolderFiles(const PackOptions& options, std::vector<LeftOutFile>& leftOut,
                                            MemberListing& listing)
{
    std::error_code error;
    if (!IsFolder(options.MembersFolder)) {
        listing.Faults.push_back(
            {ExitFileError, "cannot read the member folder " + options.MembersFolder + ": " +
                                (SomethingAt(options.MembersFolder) ? "not a folder" : "File not found")});
        return {};
    }
    std::vector<std::string> names;
    // The error_code overloads don't throw. A failure to open the folder or to advance ends the
    // loop and is reported after it.
    for (fs::directory_iterator entry(FileSystemPath(options.MembersFolder), error), end; !error && entry != end;
         entry.increment(error)) {
        // Separate from error, because a failed comparison, as with a missing main program, must
        // not end the scan.
        std::error_code ignored;
        const std::string name = PathText(entry->path().filename());
        if (fs::equivalent(entry->path(), FileSystemPath(options.MainFile), ignored))
            continue;
        const std::string reason = ReasonToLeaveOut(*entry, options);
        if (reason.empty())
            names.push_back(name);
        else
            leftOut.emplace_back(name, reason);
    }
    if (error)
        listing.Faults.push_back(
            {ExitFileError, "cannot read the member folder " + options.MembersFolder + ": " + error.message()});
    // A directory is read in no particular order; sorting gives the same member order for the same
    // files.
    std::sort(names.begin(), names.end(), NameOrder);
    return names;
}

MemberListing ListMembers(const PackOptions& options)
{
    MemberListing listing;
    for (const std::string& path : options.MemberFiles)
        listing.Members.push_back({path, PathText(FileSystemPath(path).filename())});
    if (!options.MembersFolder.empty()) {
        std::vector<LeftOutFile> leftOut;
        // Scanned even when there is an order file, since the scan shows which files that one
        // doesn't name.
        const std::vector<std::string> files = FolderFiles(options, leftOut, listing);
        const std::vector<std::string> names =
            options.OrderFile.empty() ? files : ReadOrderFile(options.OrderFile, listing.Faults);
        for (const std::string& name : names)
            listing.Members.push_back({JoinToolPath(options.MembersFolder, name), name});
        if (!options.OrderFile.empty()) {
            // What the order file names is packed, whatever a listing would leave out.
            const auto named = [&](const std::string& file) {
                // An exact comparison, case included.
                return std::find(names.begin(), names.end(), file) != names.end();
            };
            // Drops the reasons for files that the order file packs after all; the loop below adds
            // those it passes over.
            leftOut.erase(std::remove_if(leftOut.begin(), leftOut.end(),
                                         [&](const LeftOutFile& file) { return named(file.first); }),
                          leftOut.end());
            for (const std::string& file : files)
                if (!named(file))
                    leftOut.emplace_back(file, "not named in the order file " + options.OrderFile);
        }
        // Sorted again, as entries from the order file check were appended behind those of the
        // scan.
        std::sort(leftOut.begin(), leftOut.end(),
                  [](const LeftOutFile& a, const LeftOutFile& b) { return NameOrder(a.first, b.first); });
        for (const auto& [name, reason] : leftOut)
            listing.LeftOut.push_back(QuotedText(name) + ": " + reason);
    }
    for (std::size_t i = 0; i < listing.Members.size(); ++i) {
        const ListedMember& member = listing.Members[i];
        std::error_code error;
        // Covers members from the command line, the folder and the order file alike. A path that
        // is missing or a folder is left to the measuring in CheckInputs, which reports it.
        if (fs::is_regular_file(FileSystemPath(member.Path), error) && IsMediumFile(member.Path))
            listing.Faults.push_back({ExitBadInput, "member " + std::to_string(i + 1) + " " + QuotedText(member.Name) +
                                                        " (" + member.Path +
                                                        ") is a file of a medium, no part of the product"});
    }
    return listing;
}
