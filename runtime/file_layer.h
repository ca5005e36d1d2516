#pragma once
// The record-file layer: whole-file operations with the error numbers of the
// classic run-time (2 "File not found" ... 101 "Disk full"). The interface is the
// same on every platform; file_win32.cpp and file_posix.cpp hold the bodies.
//
// The Try* forms report the outcome as an error number (0 for success) and never
// throw; the other forms raise InOutError, which names the failure and the file.

#include "exception.h"

#include <cstdint>
#include <string>

enum class FileAccess { ReadOnly, WriteOnly, ReadWrite };
enum class FileShare { None, Read, ReadWrite };
// CreateNew fails when anything is at the path, a link included, so it never writes
// through a link.
enum class FileDisposition { OpenExisting, CreateAlways, CreateNew };

// Error numbers of the layer; platform errors are translated to these once, at the
// boundary. A platform error with no number of its own keeps the system's number.
enum FileError : int {
    FileOk = 0,
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    FileAccessDenied = 5,
    ReadBeyondEnd = 100,
    DiskFull = 101,
};

// "File not found", "Disk full", ... or "I/O error N" for any other number.
std::string FileErrorText(int code);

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
// assigned another file; CloseFile closes it with the outcome tested. The path is kept
// so that an error can name the file.
struct FileHandle {
    std::intptr_t os = -1;
    std::string path;

    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    bool IsOpen() const { return os != -1; }
};

// Opening never waits: a FIFO or a device opens (or fails) at once. On POSIX a folder,
// and for reading only anything but a regular file, is refused (FileAccessDenied).
int TryOpenFile(const std::string& path, FileDisposition disposition, FileAccess access,
                FileShare share, FileHandle& file);
int TryReadFile(FileHandle& file, void* buffer, std::uint32_t count, std::uint32_t& read);
int TryWriteFile(FileHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& written);
int TrySeekFile(FileHandle& file, std::int64_t position);
int TryTruncateFile(FileHandle& file);  // sets the end of the file at the current position
int TryCloseFile(FileHandle& file);     // the handle is closed (and reset) whatever the outcome

FileHandle OpenFile(const std::string& path, FileDisposition disposition, FileAccess access,
                    FileShare share);
// Reads up to count bytes and returns how many were read (0 at the end of the file).
std::uint32_t ReadFile(FileHandle& file, void* buffer, std::uint32_t count);
// Reads exactly count bytes; a short read raises ReadBeyondEnd.
void ReadExactly(FileHandle& file, void* buffer, std::uint32_t count);
// Writes all count bytes; a short write raises DiskFull.
void WriteExactly(FileHandle& file, const void* buffer, std::uint32_t count);
void SeekFile(FileHandle& file, std::int64_t position);
std::int64_t FileSize(FileHandle& file);
std::int64_t FilePosition(FileHandle& file);
bool AtEndOfFile(FileHandle& file);
void TruncateFile(FileHandle& file);
void CloseFile(FileHandle& file);

// True only for an existing file, not for a directory.
bool FileExists(const std::string& path);
bool DeleteFileAt(const std::string& path);
