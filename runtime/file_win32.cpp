// Win32 bodies of the file layer (ANSI entry points).
#include "file_layer.h"

#include <windows.h>

static int TranslateError(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return FileOk;
    case ERROR_FILE_NOT_FOUND: return FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return InvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return TooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return FileAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return DiskFull;
    default: return static_cast<int>(error);
    }
}

static int LastError() { return TranslateError(GetLastError()); }

static HANDLE Os(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.os); }

static DWORD DesiredAccess(FileAccess access)
{
    switch (access) {
    case FileAccess::ReadOnly: return GENERIC_READ;
    case FileAccess::WriteOnly: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
    }
}

static DWORD ShareMode(FileShare share)
{
    switch (share) {
    case FileShare::None: return 0;
    case FileShare::Read: return FILE_SHARE_READ;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

int TryOpenFile(const std::string& path, FileDisposition disposition, FileAccess access,
                FileShare share, FileHandle& file)
{
    const DWORD create = disposition == FileDisposition::CreateAlways ? CREATE_ALWAYS
                         : disposition == FileDisposition::CreateNew  ? CREATE_NEW
                                                                      : OPEN_EXISTING;
    HANDLE h = CreateFileA(path.c_str(), DesiredAccess(access), ShareMode(share), nullptr, create,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    file.os = reinterpret_cast<std::intptr_t>(h);
    file.path = path;
    return FileOk;
}

int TryReadFile(FileHandle& file, void* buffer, std::uint32_t count, std::uint32_t& read)
{
    DWORD got = 0;
    const BOOL ok = ::ReadFile(Os(file), buffer, count, &got, nullptr);
    read = got;
    return ok ? FileOk : LastError();
}

int TryWriteFile(FileHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& written)
{
    DWORD put = 0;
    const BOOL ok = ::WriteFile(Os(file), buffer, count, &put, nullptr);
    written = put;
    return ok ? FileOk : LastError();
}

int TrySeekFile(FileHandle& file, std::int64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(Os(file), to, nullptr, FILE_BEGIN) ? FileOk : LastError();
}

int TryTruncateFile(FileHandle& file)
{
    return SetEndOfFile(Os(file)) ? FileOk : LastError();
}

int TryCloseFile(FileHandle& file)
{
    const BOOL ok = CloseHandle(Os(file));
    file.os = -1;
    return ok ? FileOk : LastError();
}

std::int64_t FileSize(FileHandle& file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Os(file), &size))
        throw InOutError(LastError(), file.path);
    return size.QuadPart;
}

std::int64_t FilePosition(FileHandle& file)
{
    LARGE_INTEGER zero, here;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(Os(file), zero, &here, FILE_CURRENT))
        throw InOutError(LastError(), file.path);
    return here.QuadPart;
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFileAt(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}
