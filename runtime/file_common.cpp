// The raising forms of the file layer, built on the platform's Try* bodies.
#include "file_layer.h"

#include <utility>

FileHandle::FileHandle(FileHandle&& other) noexcept : os(other.os), path(std::move(other.path))
{
    other.os = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (IsOpen())
            TryCloseFile(*this);
        os = other.os;
        path = std::move(other.path);
        other.os = -1;
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (IsOpen())
        TryCloseFile(*this);
}

static void RaiseOnError(int code, const std::string& path)
{
    if (code != FileOk)
        throw InOutError(code, path);
}

FileHandle OpenFile(const std::string& path, FileDisposition disposition, FileAccess access,
                    FileShare share)
{
    FileHandle file;
    RaiseOnError(TryOpenFile(path, disposition, access, share, file), path);
    return file;
}

std::uint32_t ReadFile(FileHandle& file, void* buffer, std::uint32_t count)
{
    std::uint32_t read = 0;
    RaiseOnError(TryReadFile(file, buffer, count, read), file.path);
    return read;
}

void ReadExactly(FileHandle& file, void* buffer, std::uint32_t count)
{
    if (ReadFile(file, buffer, count) != count)
        throw InOutError(ReadBeyondEnd, file.path);
}

void WriteExactly(FileHandle& file, const void* buffer, std::uint32_t count)
{
    std::uint32_t written = 0;
    RaiseOnError(TryWriteFile(file, buffer, count, written), file.path);
    if (written != count)
        throw InOutError(DiskFull, file.path);
}

void SeekFile(FileHandle& file, std::int64_t position)
{
    RaiseOnError(TrySeekFile(file, position), file.path);
}

bool AtEndOfFile(FileHandle& file)
{
    return FilePosition(file) >= FileSize(file);
}

void TruncateFile(FileHandle& file)
{
    RaiseOnError(TryTruncateFile(file), file.path);
}

void CloseFile(FileHandle& file)
{
    const std::string path = file.path;
    RaiseOnError(TryCloseFile(file), path);
}
