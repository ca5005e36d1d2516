/*
 * Keeps a set of files under temporary names until all of them can take their final ones, and
 * undoes the whole set otherwise. The constructor proves the folder writable, Add and Write
 * collect PendingFile objects in files_, and Commit renames them in that order. committed_ turns
 * true only at the end of Commit, and the destructor reads it to decide whether to clean up.
 * RemoveEarlierMedium tells new files from old by their final names, so it runs after Commit.
 */
#include "output_folder.h"

#include "package/file_names.h"
#include "package/package_writer.h"
#include "package/product_names.h"
#include "runtime/file_layer.h"
#include "tools/common/tool_paths.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

static const char* const PartialSuffix = ".qkpack-partial";

static bool IsVolumeName(const std::string& name)
{
    for (int k = 1; k <= MaxVolumes; ++k)
        if (UpperAscii(name) == UpperAscii(VolumeName(FirstVolumeName, k)))
            return true;
    return false;
}

// True when nothing but digits follows the last suffix: "Quillmar.001.qkpack-partial12" and a name
// that ends in the bare suffix match, "a.qkpack-partial.txt" does not.
static bool IsPartialName(const std::string& name)
{
    const std::string suffix = PartialSuffix;
    const auto at = name.rfind(suffix);
    return at != std::string::npos && name.find_first_not_of("0123456789", at + suffix.size()) == std::string::npos;
}

std::string WithFinalNames(std::string message)
{
    // Each pass shortens the message, so the loop ends. "Quillmar.001.qkpack-partial7: disk full"
    // becomes "Quillmar.001: disk full".
    for (std::size_t at; (at = message.find(PartialSuffix)) != std::string::npos;) {
        const std::size_t end = message.find_first_not_of("0123456789", at + std::strlen(PartialSuffix));
        message.erase(at, (end == std::string::npos ? message.size() : end) - at);
    }
    return message;
}

bool IsEarlierMediumFile(const std::string& path)
{
    const std::string name = PathText(FileSystemPath(path).filename());
    return IsVolumeName(name) || (UpperAscii(ExtensionOf(name)) == ".EXE" && CarriesPackageTrailer(path));
}

// Creates the file at path (closed again as the handle goes) and gives the outcome.
static int ProbeWriting(const std::string& path)
{
    File::Handle probe;
    return File::TryOpen(path, File::Disposition::CreateAlways, File::Access::WriteOnly, File::Share::None, probe);
}

OutputFolder::OutputFolder(const std::string& folder) : folder_(folder)
{
    std::error_code error;
    if (!fs::exists(FileSystemPath(folder_), error))
        created_ = fs::create_directories(FileSystemPath(folder_), error);
    if (error || !IsFolder(folder_))
        throw Exception("cannot make the output folder " + folder_ +
                        (error ? ": " + error.message() : ": a file of that name is in the way"));
    // The probe's name ends in the suffix too, so that one left by a killed run counts as a
    // temporary file in ForeignEntries, not as a foreign one.
    const std::string probePath = PathOf(std::string("qkpack-write-test") + PartialSuffix);
    const int code = ProbeWriting(probePath);
    if (code != File::Ok) {
        // A constructor that throws gets no destructor call, so a folder just made has to be
        // removed here.
        if (created_)
            fs::remove(FileSystemPath(folder_), error);
        throw Exception("cannot write into the output folder " + folder_ + ": " + File::ErrorText(code));
    }
    File::Delete(probePath);
}

OutputFolder::~OutputFolder()
{
    if (committed_)
        return;
    // When a rename fails midway through Commit, the files renamed before it already stand under
    // their final names and are deleted here. The folder comes last, since it can go only once it
    // is empty.
    for (const auto& file : files_)
        if (file->Committed())
            File::Delete(file->FinalPath());
    files_.clear();  // removes the temporary files
    std::error_code ignored;
    if (created_)
        fs::remove(FileSystemPath(folder_), ignored);  // only when empty
}

std::string OutputFolder::PathOf(const std::string& name) const
{
    return JoinToolPath(folder_, name);
}

std::vector<std::string> OutputFolder::ForeignEntries() const
{
    std::vector<std::string> foreign;
    std::error_code error;
    for (fs::directory_iterator entry(FileSystemPath(folder_), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = PathText(entry->path().filename());
        const bool file = entry->is_regular_file(error);
        // A subfolder is foreign even when it is named like a volume.
        const bool ours = file && (IsPartialName(name) || IsEarlierMediumFile(PathText(entry->path())));
        if (!ours)
            foreign.push_back(name);
    }
    return foreign;
}

PendingFile& OutputFolder::Add(const std::string& name)
{
    // Held by pointer so that the reference returned stays valid while files_ grows: WriteMedium
    // keeps the setup executable's while the volumes are added.
    files_.push_back(std::make_unique<PendingFile>(PathOf(name), PartialSuffix));
    return *files_.back();
}

std::string OutputFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                const std::string& model)
{
    PendingFile& file = Add(name);
    file.Write(bytes.data(), bytes.size());
    if (!model.empty())
        file.TakePermissionsOf(model);
    file.Close();
    return file.TemporaryPath();
}

std::vector<std::string> OutputFolder::Commit()
{
    std::vector<std::string> paths;
    for (const auto& file : files_) {
        file->Commit();
        paths.push_back(file->FinalPath());
    }
    committed_ = true;
    return paths;
}

bool OutputFolder::IsWritten(const std::string& entryName) const
{
    for (const auto& file : files_)
        if (PathText(FileSystemPath(file->FinalPath()).filename()) == entryName)
            return true;
    return false;
}

std::vector<std::string> OutputFolder::RemoveEarlierMedium() const
{
    std::vector<std::string> removed;
    std::error_code error;
    // Gathered first, because the standard leaves open what a directory iterator shows of entries
    // deleted while it runs.
    std::vector<fs::path> entries;
    for (fs::directory_iterator entry(FileSystemPath(folder_), error), end; !error && entry != end;
         entry.increment(error))
        entries.push_back(entry->path());
    for (const fs::path& path : entries) {
        const std::string name = PathText(path.filename());
        // IsWritten has to shield the new files: the new setup executable carries a member table
        // itself and would pass for an earlier one.
        if (fs::is_regular_file(path, error) && !IsWritten(name) && IsEarlierMediumFile(PathText(path)) &&
            File::Delete(PathText(path)))
            removed.push_back(PathText(path));
    }
    return removed;
}
