/*
 * Plans which files of a medium go where, then writes them during a single decode of the stream.
 * PlanExtraction turns the options into targets with byte ranges; Extract refuses the plan if it
 * conflicts with what is on disk, makes folders and temporary files, cuts each expanded block into
 * the ranges, and renames the files after the stream has passed its check. Outputs owns everything
 * made on the way, so leaving Extract early, by return or exception, undoes it.
 */
#include "extraction.h"

#include "package/file_names.h"
#include "package/windows_1252.h"
#include "placement.h"
#include "tools/common/pending_file.h"
#include "tools/common/tool_paths.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

const char* const HelpFolderName = "help";

static bool MatchesAny(const std::string& name, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return MatchesPattern(name, pattern); });
}

// No patterns selects everything, and an exclusion wins over a matching pattern.
static bool Selected(const std::string& name, const ExtractOptions& options)
{
    return (options.Patterns.empty() || MatchesAny(name, options.Patterns)) && !MatchesAny(name, options.Excluded);
}

std::vector<ExtractTarget> PlanExtraction(const Medium& medium, const ExtractOptions& options)
{
    std::vector<ExtractTarget> plan;
    if (Selected(MainProgramName, options)) {
        const std::string path = JoinToolPath(options.Folder, MainProgramName);
        const bool existing = options.SkipExisting && File::Exists(path);
        // The main program is the start of the expanded stream, so its range begins at 0. It is
        // kept only under SkipExisting; otherwise an existing one is left for FindConflicts to
        // report.
        plan.push_back({MainProgramName, path, 0, medium.MainProgramSize(), existing, existing});
    }
    const std::string helpFolder = options.Flat ? options.Folder : JoinToolPath(options.Folder, HelpFolderName);
    for (const FileEntry& entry : medium.Table) {
        if (!Selected(entry.Name, options))
            continue;
        const Placement placement = PlacementOf(entry.Name);
        const std::string file = Windows1252ToUtf8(entry.Name);
        // The offset is widened before the size is added, so the end of the range is computed in
        // 64 bits.
        ExtractTarget target{entry.Name, JoinToolPath(options.Folder, file), entry.Offset,
                             std::int64_t(entry.Offset) + entry.Size, false};
        if (placement == Placement::HelpFolder)
            target.Path = JoinToolPath(helpFolder, file);
        target.Existing = options.SkipExisting && File::Exists(target.Path);
        // --force replaces every file, as unzip -o does; without it an existing .LIB or
        // .DTP file is kept, as the setup program keeps it.
        target.Kept =
            target.Existing || (!options.Force && placement == Placement::KeptIfPresent && File::Exists(target.Path));
        plan.push_back(target);
    }
    return plan;
}

namespace {

std::vector<std::string> FindConflicts(const std::vector<ExtractTarget>& plan, const ExtractOptions& options)
{
    std::vector<std::string> conflicts;
    const auto isHelpFile = [](const ExtractTarget& target) {
        return PlacementOf(target.Name) == Placement::HelpFolder;
    };
    const bool helpFolderUsed = !options.Flat && std::any_of(plan.begin(), plan.end(), isHelpFile);
    const std::string helpFolder = JoinToolPath(options.Folder, HelpFolderName);
    if (helpFolderUsed && IsLink(helpFolder))
        conflicts.push_back(QuotedText(helpFolder) + " is a symbolic link; qkunpack writes through no link " +
                            "it did not make (--flat puts help files beside the others)");
    for (const ExtractTarget& target : plan) {
        // Compared without letter case, because a member HELP and the folder help would be the
        // same path on a file system that ignores case. The test comes before the Kept test, so it
        // applies to kept files too.
        if (helpFolderUsed && UpperAscii(target.Name) == UpperAscii(HelpFolderName))
            conflicts.push_back("member " + Windows1252ToUtf8(QuotedName(target.Name)) +
                                " has the name of the help folder " + "(--flat puts help files beside the others)");
        if (target.Kept || !SomethingAt(target.Path))
            continue;
        // A folder in a file's place is a conflict even with --force, which replaces files only.
        if (IsFolder(target.Path))
            conflicts.push_back(QuotedText(target.Path) + " is a folder");
        else if (!options.Force)
            conflicts.push_back(QuotedText(target.Path) + " exists (--force replaces it, --skip-existing leaves it)");
    }
    return conflicts;
}

// The folders the files go into that do not exist yet, parents first.
std::vector<std::string> MissingFolders(const std::vector<ExtractTarget>& plan, const std::string& folder)
{
    std::vector<std::string> missing;
    const auto add = [&](const std::string& path) {
        if (SomethingAt(path) && !IsFolder(path))
            throw Exception(QuotedText(path) + " is not a folder");
        std::vector<std::string> chain;  // the missing folder and its missing parents, deepest first
        // If only a exists, the path a/b/c gives the chain a/b/c, a/b, which is added below in
        // reverse so that each parent is made before its child. The inner test ends the walk at a
        // root, whose parent is itself.
        for (std::string at = path; !at.empty() && !SomethingAt(at); at = FolderOf(at)) {
            chain.push_back(at);
            if (FolderOf(at) == at)
                break;
        }
        for (auto at = chain.rbegin(); at != chain.rend(); ++at)
            if (std::find(missing.begin(), missing.end(), *at) == missing.end())
                missing.push_back(*at);
    };
    add(folder);
    for (const ExtractTarget& target : plan)
        if (!target.Kept)
            add(FolderOf(target.Path));
    return missing;
}

// A file being written under a temporary name beside its final one.
struct Output {
    // Points into the caller's plan, which must therefore stay unchanged in memory while the
    // outputs exist.
    const ExtractTarget* Target;
    std::unique_ptr<PendingFile> Pending;
};

// The temporary files of one extraction, and the folders made for them; unless the
// files are renamed into place, all of them are removed when they go.
struct Outputs {
    std::vector<Output> Files;
    std::vector<std::string> MadeFolders;  // parents first
    bool Committed = false;

    ~Outputs()
    {
        // The files go first, since the folders below can be removed only when empty.
        Files.clear();  // removes the temporary files not renamed
        if (Committed)
            return;
        std::error_code error;
        // Children before parents, for the same reason. The error code keeps a failed removal from
        // throwing out of the destructor.
        for (auto folder = MadeFolders.rbegin(); folder != MadeFolders.rend(); ++folder)
            std::filesystem::remove(FileSystemPath(*folder), error);  // only while empty
    }

    void MakeFolders(const std::vector<ExtractTarget>& plan, const std::string& folder)
    {
        for (const std::string& missing : MissingFolders(plan, folder)) {
            MakeFolder(missing);
            // Recorded only after it was made, so the destructor never removes a folder that was
            // there before.
            MadeFolders.push_back(missing);
        }
    }

    void Open(const std::vector<ExtractTarget>& plan)
    {
        // All final paths are collected before the first temporary file is opened, kept files
        // included, so that a temporary name can avoid later targets as well.
        std::set<std::string> finals;
        for (const ExtractTarget& target : plan)
            finals.insert(UpperAscii(target.Path));
        for (const ExtractTarget& target : plan) {
            if (target.Kept)
                continue;
            // The temporary name takes no target's name.
            Files.push_back({&target, std::make_unique<PendingFile>(target.Path, ".qkpart", finals)});
        }
    }

    // Writes the part of an expanded block that belongs to each file.
    void Write(const std::uint8_t* bytes, std::size_t size, std::int64_t position)
    {
        // For a block of 500 bytes at position 1000, a target [1200, 1300) gets 100 bytes from
        // offset 200 of the block, and a target [1400, 2000) gets its first 100 here and the rest
        // from later blocks. An empty target gets no bytes but still has its file.
        const std::int64_t blockEnd = position + static_cast<std::int64_t>(size);
        for (Output& output : Files) {
            const std::int64_t from = std::max(position, output.Target->Begin);
            const std::int64_t to = std::min(blockEnd, output.Target->End);
            if (from < to)
                output.Pending->Write(bytes + (from - position), static_cast<std::size_t>(to - from));
        }
    }

    void CloseAndRename()
    {
        // Every file is closed before any is renamed, so a failure while closing leaves all final
        // names untouched.
        for (Output& output : Files)
            output.Pending->Close();
        // Set before the renames: if one of them fails, files already in place may sit in the new
        // folders, so the folders are left alone.
        Committed = true;
        for (Output& output : Files)
            output.Pending->Commit();
    }
};

}  // namespace

ExtractResult Extract(const Medium& medium, const std::vector<ExtractTarget>& plan, const ExtractOptions& options,
                      const ProgressHandler& progress)
{
    ExtractResult result;
    // Checked before anything is created, so a conflict leaves the disk as it was.
    result.Conflicts = FindConflicts(plan, options);
    if (!result.Conflicts.empty())
        return result;
    Outputs outputs;
    outputs.MakeFolders(plan, options.Folder);
    outputs.Open(plan);
    // The whole stream is decoded even when the files need only its start: a medium
    // that "test" calls damaged is never extracted.
    const std::int64_t total = std::max(0, medium.ExpandedSize);
    const StreamReport report =
        ExpandMedium(medium, [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
            outputs.Write(bytes, size, position);
            progress(position + static_cast<std::int64_t>(size), total);
            return true;
        });
    CheckStream(medium, report, result.Findings);
    // Outputs is not yet committed here, so returning removes the temporary files and the folders
    // made for them.
    if (!result.Findings.Faults.empty())
        return result;
    outputs.CloseAndRename();
    // These pointers lead into the caller's plan, so the plan must outlive the result.
    for (const Output& output : outputs.Files)
        result.Written.push_back(output.Target);
    return result;
}
