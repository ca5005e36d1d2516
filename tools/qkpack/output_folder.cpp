#include "output_folder.h"

#include "runtime/file_layer.h"

#include <filesystem>

namespace fs = std::filesystem;

static const char* const PartialSuffix = ".qkpack-partial";

OutputFolder::OutputFolder(const std::string& folder) : folder_(folder)
{
    std::error_code error;
    if (!fs::exists(folder_, error))
        created_ = fs::create_directories(folder_, error);
    if (error || !fs::is_directory(folder_))
        throw Exception("cannot make the output folder " + folder_ +
                        (error ? ": " + error.message() : ": a file of that name is in the way"));
}

OutputFolder::~OutputFolder()
{
    if (committed_)
        return;
    std::error_code ignored;
    for (std::size_t i = 0; i < names_.size(); ++i)
        fs::remove(PathOf(names_[i]) + (i < renamed_ ? "" : PartialSuffix), ignored);
    if (created_)
        fs::remove(folder_, ignored);  // only when empty
}

std::string OutputFolder::PathOf(const std::string& name) const
{
    return (fs::path(folder_) / name).string();
}

std::string OutputFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = PathOf(name) + PartialSuffix;
    names_.push_back(name);
    FileHandle file = OpenFile(path, FileDisposition::CreateAlways, FileAccess::WriteOnly, FileShare::None);
    try {
        WriteExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } catch (...) {
        TryCloseFile(file);
        throw;
    }
    CloseFile(file);
    return path;
}

std::vector<std::string> OutputFolder::Commit()
{
    std::vector<std::string> paths;
    for (const std::string& name : names_) {
        std::error_code error;
        fs::rename(PathOf(name) + PartialSuffix, PathOf(name), error);
        if (error)
            throw Exception("cannot rename " + PathOf(name) + PartialSuffix + " to " + name + ": " +
                            error.message());
        paths.push_back(PathOf(name));
        ++renamed_;
    }
    committed_ = true;
    return paths;
}
