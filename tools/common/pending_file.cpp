/*
 * Writes a file's bytes under a free name beside the final path and renames it over that path at
 * the end. The constructor picks the name and creates the file, Write fills it and Commit closes
 * and renames it. The destructor reads committed_ to tell whether the temporary file must go.
 */
#include "pending_file.h"

#include "package/file_names.h"
#include "tools/common/tool_paths.h"

#include <filesystem>

// With suffix ".new", "a.001" gives "a.001.new", then "a.001.new2". Only the candidate is
// upper-cased, so reserved has to hold upper-cased names.
static std::string FreeTemporaryName(const std::string& path, const std::string& suffix,
                                     const std::set<std::string>& reserved)
{
    for (int n = 1;; ++n) {
        const std::string candidate = path + suffix + (n > 1 ? std::to_string(n) : "");
        if (!SomethingAt(candidate) && reserved.count(UpperAscii(candidate)) == 0)
            return candidate;
    }
}

PendingFile::PendingFile(const std::string& finalPath, const std::string& suffix, const std::set<std::string>& reserved)
    : finalPath_(finalPath), temporaryPath_(FreeTemporaryName(finalPath, suffix, reserved))
{
    // CreateNew: a link that appeared at the temporary name is not written through.
    file_ = File::Open(temporaryPath_, File::Disposition::CreateNew, File::Access::WriteOnly, File::Share::None);
}

PendingFile::~PendingFile()
{
    file_ = File::Handle();  // closed, so that it can be deleted
    if (!committed_)
        File::Delete(temporaryPath_);
}

void PendingFile::Write(const void* bytes, std::size_t size)
{
    File::WriteExactly(file_, bytes, static_cast<std::uint32_t>(size));
}

void PendingFile::TakePermissionsOf(const std::string& model)
{
    std::error_code error;
    const auto permissions = std::filesystem::status(FileSystemPath(model), error).permissions();
    if (!error)
        std::filesystem::permissions(FileSystemPath(temporaryPath_), permissions, error);
}

void PendingFile::Close()
{
    // Lets Commit follow an explicit Close.
    if (file_.IsOpen())
        File::Close(file_);
}

void PendingFile::Commit()
{
    Close();
    File::Replace(temporaryPath_, finalPath_);
    // Set last: when Replace raises, the destructor still deletes the temporary file.
    committed_ = true;
}
