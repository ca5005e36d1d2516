#pragma once
// The record-file layer, namespace File: whole-file operations with the error numbers
// of the classic run-time (2 "File not found" ... 101 "Disk full"), under names that
// are no Win32 names (File::Read, not ReadFile). The interface is the same on every
// platform; file_win32.cpp and file_posix.cpp hold the bodies. A path is bytes: on
// POSIX the file system's own; on Windows text in the program's code page, the ANSI
// one or UTF-8 (path_code_page_win32.h).
//
// The Try* forms report the outcome as an error number (0 for success) and never
// throw; the other forms raise InOutError, which names the failure and the file.

#include "exception.h"

#include <cstdint>
#include <string>

namespace File {

enum class Access { ReadOnly, WriteOnly, ReadWrite };
enum class Share { None, Read, ReadWrite };
// CreateNew fails when anything is at the path, a link included, so it never writes
// through a link.
enum class Disposition { OpenExisting, CreateAlways, CreateNew };

// Error numbers of the layer; platform errors are translated to these once, at the
// boundary. A platform error with no number of its own keeps the system's number.
enum Error : int {
    Ok = 0,
    NotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    ReadBeyondEnd = 100,
    DiskFull = 101,
};

// "File not found", "Disk full", ... or "I/O error N" for any other number.
std::string ErrorText(int code);

class InOutError : public Exception {
public:
    InOutError(int code, const std::string& path);
    int Code() const { return code_; }
    const std::string& Path() const { return path_; }

private:
    int code_;
    std::string path_;
};

// An open file, owned: it is closed (the outcome ignored) when the handle goes or is
// assigned another file; Close closes it with the outcome tested. The path is kept
// so that an error can name the file.
struct Handle {
    std::intptr_t Native = -1;
    std::string Path;

    Handle() = default;
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();
    bool IsOpen() const { return Native != -1; }
};

// Opening never waits: a FIFO or a device opens (or fails) at once. On POSIX a folder,
// and for reading only anything but a regular file, is refused (AccessDenied).
int TryOpen(const std::string& path, Disposition disposition, Access access, Share share, Handle& file);
int TryRead(Handle& file, void* buffer, std::uint32_t count, std::uint32_t& read);
int TryWrite(Handle& file, const void* buffer, std::uint32_t count, std::uint32_t& written);
int TrySeek(Handle& file, std::int64_t position);
int TryTruncate(Handle& file);  // sets the end of the file at the current position
int TryClose(Handle& file);     // the handle is closed (and reset) whatever the outcome
int TryFlush(Handle& file);     // writes the file's data through to the disk

// Directory entries. Both moves stay on one volume, so that they are atomic: a name
// holds either the old entry or the new one, never a part of either. TryMove fails
// (AccessDenied) when anything is at to, a link included, so it never replaces an
// entry; TryReplace replaces the entry at to, a file or a link as an entry (nothing
// is written through it), and refuses a folder there, and on Windows a file with the
// read-only attribute (which Wine replaces).
int TryMove(const std::string& from, const std::string& to);
int TryReplace(const std::string& from, const std::string& to);
int TryDelete(const std::string& path);

// Removes whatever entry is at path, a link as an entry: never the file a link points
// at, which some platforms (Wine) delete or move in the link's place. A link, or any
// other entry, is first replaced by an empty file of this program's own (created
// beside it under a name of its own), which is then deleted. Nothing at path is Ok.
int TryRemoveEntry(const std::string& path);

// Creates the file at path afresh, exclusively: an entry already at the name (a
// leftover, or a link planted there) is removed as an entry first (TryRemoveEntry).
// Never writes through a link.
int TryCreateFresh(const std::string& path, Access access, Share share, Handle& file);

Handle Open(const std::string& path, Disposition disposition, Access access, Share share);
Handle CreateFresh(const std::string& path, Access access, Share share);
// Reads up to count bytes and returns how many were read (0 at the end of the file).
std::uint32_t Read(Handle& file, void* buffer, std::uint32_t count);
// Reads exactly count bytes; a short read raises ReadBeyondEnd.
void ReadExactly(Handle& file, void* buffer, std::uint32_t count);
// Writes all count bytes; a short write raises DiskFull.
void WriteExactly(Handle& file, const void* buffer, std::uint32_t count);
void Seek(Handle& file, std::int64_t position);
std::int64_t Size(Handle& file);
std::int64_t Position(Handle& file);
void Truncate(Handle& file);
void Flush(Handle& file);
void Close(Handle& file);

// True only for an existing file, not for a directory.
bool Exists(const std::string& path);
// True for a link at path (a symbolic link, a junction or another reparse point; on
// Wine, a Unix symbolic link), whatever it points at.
bool IsLink(const std::string& path);
bool Delete(const std::string& path);

// TryReplace that raises InOutError naming to.
void Replace(const std::string& from, const std::string& to);

}  // namespace File
