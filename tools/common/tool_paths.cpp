/*
 * Converts between the program's UTF-8 paths and std::filesystem, takes paths apart and joins them
 * as text, and asks what stands at a path. The queries use the error_code forms, so a failed
 * lookup gives a plain answer instead of an exception; MakeFolder alone raises, with the file
 * layer's error numbers.
 */
#include "tools/common/tool_paths.h"

#include "package/file_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

#ifdef _WIN32
static bool IsSeparator(char c)
{
    // The colon counts because "C:name" has a folder part, "C:", without any slash.
    return c == '\\' || c == '/' || c == ':';
}
static const char Separator = '\\';
#else
static bool IsSeparator(char c)
{
    return c == '/';
}
static const char Separator = '/';
#endif

fs::path FileSystemPath(const std::string& path)
{
    return fs::u8path(path);
}

std::string PathText(const fs::path& path)
{
    // Relies on u8string returning std::string, as it does up to C++17; C++20 returns another
    // type.
    return path.u8string();
}

std::string MemberNameTyped(const std::string& typed)
{
    const Windows1252Conversion conversion = Utf8ToWindows1252(typed);
    return conversion.Converted ? conversion.Text : typed;
}

std::string FolderOf(const std::string& path)
{
    std::string::size_type end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return std::string();
    // Keep a root ("/", "C:\", "C:") whole; drop the separator after any other folder.
    const bool root = end == 1 || path[end - 1] == ':' || path[end - 2] == ':';
    // "/x" gives "/", "C:\x" gives "C:\", "C:x" gives "C:" and "dir/x" gives "dir". Testing end ==
    // 1 first keeps end - 2 from going below zero.
    return root ? path.substr(0, end) : path.substr(0, end - 1);
}

std::string DisplayFolder(const std::string& folder)
{
    return folder.empty() ? "." : folder;
}

std::string JoinToolPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // After "C:" no separator is added: "C:\name" would mean the drive's root, not its current
    // folder.
    return IsSeparator(folder.back()) ? folder + name : folder + Separator + name;
}

std::string FindFileInFolder(const std::string& folder, const std::string& name)
{
    const std::string exact = JoinToolPath(folder, name);
    if (File::Exists(exact))
        return exact;
    std::error_code error;
    const std::string wanted = UpperAscii(name);
    // A folder that cannot be listed ends the loop at once, and the exact name is returned as if
    // nothing matched.
    for (fs::directory_iterator entry(FileSystemPath(DisplayFolder(folder)), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = PathText(entry->path().filename());
        if (UpperAscii(candidate) == wanted && File::Exists(JoinToolPath(folder, candidate)))
            return JoinToolPath(folder, candidate);
    }
    return exact;
}

bool SomethingAt(const std::string& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling one is found. The call fills error,
    // which is why error is tested after it.
    return fs::symlink_status(FileSystemPath(path), error).type() != fs::file_type::not_found && !error;
}

bool IsLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(FileSystemPath(path), error);
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(FileSystemPath(path), error);
}

// The layer's number for a failure the standard library reports.
static int FileErrorOf(const std::error_code& error)
{
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return File::NotFound;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system || error == std::errc::file_exists ||
        error == std::errc::is_a_directory || error == std::errc::directory_not_empty)
        return File::AccessDenied;
    if (error == std::errc::no_space_on_device)
        return File::DiskFull;
    // Other failures keep the system's own number.
    return error.value();
}

void MakeFolder(const std::string& path)
{
    std::error_code error;
    fs::create_directories(FileSystemPath(path), error);
    // Checks the result as well as the error: if the path is still no folder though no error came,
    // AccessDenied is raised.
    if (error || !IsFolder(path))
        throw File::InOutError(error ? FileErrorOf(error) : File::AccessDenied, path);
}
