// Win32 bodies of the file layer: the wide entry points, with each path read in the
// program's code page (path_code_page_win32.h).
#include "file_layer.h"

#include "file_faults.h"
#include "path_code_page_win32.h"

#include <windows.h>

namespace File {

// The path in UTF-16; empty for bytes that are no text in the code page, which every
// call then refuses as it refuses an empty path (InvalidFilename).
static std::wstring WidePath(const std::string& path)
{
    // MB_ERR_INVALID_CHARS makes a byte sequence that is not valid in the code page give 0 instead
    // of a substitute character. An empty path gives 0 as well. Because the count is explicit,
    // length holds no terminator; c_str() supplies it.
    const int count = static_cast<int>(path.size());
    const int length = MultiByteToWideChar(PathCodePage, MB_ERR_INVALID_CHARS, path.data(), count, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0)
        MultiByteToWideChar(PathCodePage, MB_ERR_INVALID_CHARS, path.data(), count, &wide[0], length);
    return wide;
}

// Maps Win32 errors to the layer's own codes. A number not listed here passes through unchanged,
// so a caller must be ready for raw Win32 codes too.
static int TranslateError(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return Ok;
    case ERROR_FILE_NOT_FOUND: return NotFound;
    // A missing folder ends up with the malformed names, so NotFound means only that the last part
    // of the path is missing.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return InvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // held open by another program
    case ERROR_LOCK_VIOLATION: return AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return DiskFull;
    default: return static_cast<int>(error);
    }
}

// Reads the thread's last error, so it must run straight after the call that failed, before
// another Win32 call can overwrite it.
static int LastError()
{
    return TranslateError(GetLastError());
}

static HANDLE Os(const Handle& file)
{
    return reinterpret_cast<HANDLE>(file.Native);
}

static DWORD DesiredAccess(Access access)
{
    switch (access) {
    case Access::ReadOnly: return GENERIC_READ;
    case Access::WriteOnly: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
    }
}

// No case grants FILE_SHARE_DELETE, so while a file is open here, other openers can neither delete
// nor rename it. An open that conflicts with the mode fails with ERROR_SHARING_VIOLATION, which
// TranslateError turns into AccessDenied.
static DWORD ShareMode(Share share)
{
    switch (share) {
    case Share::None: return 0;
    case Share::Read: return FILE_SHARE_READ;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Writes to file only on success; after an error it still holds what it held before.
int TryOpen(const std::string& path, Disposition disposition, Access access, Share share, Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // CREATE_ALWAYS empties an existing file, while CREATE_NEW fails on one with
    // ERROR_FILE_EXISTS, which TranslateError passes on as the raw number. Other dispositions need
    // the file to exist.
    const DWORD create = disposition == Disposition::CreateAlways ? CREATE_ALWAYS
                         : disposition == Disposition::CreateNew  ? CREATE_NEW
                                                                  : OPEN_EXISTING;
    HANDLE h = CreateFileW(WidePath(path).c_str(), DesiredAccess(access), ShareMode(share), nullptr, create,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    file.Native = reinterpret_cast<std::intptr_t>(h);
    // Kept for the InOutError that Size and Position throw.
    file.Path = path;
    return Ok;
}

// A short read is no error. With 10 bytes left and a count of 64, the result is Ok with read at
// 10; the next call gives Ok with read at 0, which is how the end of the file shows.
int TryRead(Handle& file, void* buffer, std::uint32_t count, std::uint32_t& read)
{
    read = 0;
    if (const int fault = FaultBeforeOperation())
        return fault;
    // DWORD is a different type from std::uint32_t, so the count goes through a local. It is
    // copied out even when the call fails.
    DWORD got = 0;
    const BOOL ok = ::ReadFile(Os(file), buffer, count, &got, nullptr);
    read = got;
    return ok ? Ok : LastError();
}

// Callers must look at written as well as the result: it is 0 after a fault and otherwise the
// count WriteFile reported, also on failure.
int TryWrite(Handle& file, const void* buffer, std::uint32_t count, std::uint32_t& written)
{
    written = 0;
    if (const int fault = FaultBeforeOperation())
        return fault;
    DWORD put = 0;
    const BOOL ok = ::WriteFile(Os(file), buffer, count, &put, nullptr);
    written = put;
    return ok ? Ok : LastError();
}

// Counts from the start of the file. A position past the end is accepted and does not lengthen the
// file by itself; a negative one fails.
int TrySeek(Handle& file, std::int64_t position)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(Os(file), to, nullptr, FILE_BEGIN) ? Ok : LastError();
}

// Sets the end of the file at the current position, so seek first. A position past the old end
// lengthens the file.
int TryTruncate(Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    return SetEndOfFile(Os(file)) ? Ok : LastError();
}

int TryClose(Handle& file)
{
    // The fault is only remembered here, so that the handle is closed in every case. It then takes
    // precedence over the result of CloseHandle.
    const int fault = FaultBeforeOperation();
    const BOOL ok = CloseHandle(Os(file));
    file.Native = -1;
    if (fault)
        return fault;
    return ok ? Ok : LastError();
}

// FlushFileBuffers needs write access, so a handle opened as ReadOnly gets AccessDenied.
int TryFlush(Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    return FlushFileBuffers(Os(file)) ? Ok : LastError();
}

// MOVEFILE_WRITE_THROUGH: the move is on the disk when the call returns.
static int MoveEntry(const std::string& from, const std::string& to, DWORD flags)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // MOVEFILE_COPY_ALLOWED is not passed, so a file cannot be moved to another volume this way.
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags | MOVEFILE_WRITE_THROUGH))
        return Ok;
    const DWORD error = GetLastError();
    // An existing target counts as AccessDenied here alone; TranslateError does not list these two
    // codes.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? AccessDenied : TranslateError(error);
}

// Leaves an existing target untouched and returns AccessDenied.
int TryMove(const std::string& from, const std::string& to)
{
    return MoveEntry(from, to, 0);
}

int TryReplace(const std::string& from, const std::string& to)
{
    return MoveEntry(from, to, MOVEFILE_REPLACE_EXISTING);
}

int TryDelete(const std::string& path)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    return DeleteFileW(WidePath(path).c_str()) ? Ok : LastError();
}

// Throws instead of returning a code, and does not consult FaultBeforeOperation.
std::int64_t Size(Handle& file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Os(file), &size))
        throw InOutError(LastError(), file.Path);
    return size.QuadPart;
}

std::int64_t Position(Handle& file)
{
    // Moving by 0 from the current position changes nothing but reports where it is.
    LARGE_INTEGER zero, here;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(Os(file), zero, &here, FILE_CURRENT))
        throw InOutError(LastError(), file.Path);
    return here.QuadPart;
}

// False for a folder, and also when the attributes cannot be read for whatever reason.
bool Exists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A Unix symbolic link under Wine shows no reparse point: the path that the handle
// opened at it resolves to is then another.
bool IsLink(const std::string& path)
{
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;
    // Access 0 is enough to ask for the path. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened
    // too, and FILE_FLAG_OPEN_REPARSE_POINT opens an entry itself, not its target.
    HANDLE entry = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    wchar_t resolved[MAX_PATH] = {};
    const DWORD length = GetFinalPathNameByHandleW(entry, resolved, MAX_PATH, FILE_NAME_NORMALIZED);
    CloseHandle(entry);
    wchar_t full[MAX_PATH] = {};
    wchar_t longFull[MAX_PATH] = {};
    // A length of MAX_PATH or more is the size needed, not a result. GetLongPathNameW expands
    // short names, since the resolved path has long ones: otherwise C:\PROGRA~1 would look like a
    // link.
    if (length == 0 || length >= MAX_PATH || GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr) == 0 ||
        GetLongPathNameW(full, longFull, MAX_PATH) == 0)
        return false;
    const wchar_t* final = resolved;
    // The resolved path starts with \\?\, which the full path lacks: \\?\C:\Data\a.txt is compared
    // as C:\Data\a.txt.
    if (std::wstring(final).compare(0, 4, L"\\\\?\\") == 0)
        final += 4;
    return lstrcmpiW(final, longFull) != 0;
}

bool Delete(const std::string& path)
{
    return TryDelete(path) == Ok;
}

}  // namespace File
