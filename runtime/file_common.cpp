// The raising forms of the file layer, built on the platform's Try* bodies.
#include "file_layer.h"

#include <utility>

namespace File {

Handle::Handle(Handle&& other) noexcept : Native(other.Native), Path(std::move(other.Path))
{
    // The source must stop counting as open, or both destructors would close the same file.
    other.Native = -1;
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    // Without this test, assigning a handle to itself would close its file and leave it reset.
    if (this != &other) {
        if (IsOpen())
            TryClose(*this);
        Native = other.Native;
        Path = std::move(other.Path);
        other.Native = -1;
    }
    return *this;
}

Handle::~Handle()
{
    if (IsOpen())
        TryClose(*this);
}

static void RaiseOnError(int code, const std::string& path)
{
    if (code != Ok)
        throw InOutError(code, path);
}

Handle Open(const std::string& path, Disposition disposition, Access access, Share share)
{
    Handle file;
    RaiseOnError(TryOpen(path, disposition, access, share, file), path);
    return file;
}

int TryRemoveEntry(const std::string& path)
{
    Handle stand;
    std::string standPath;
    // Tries path~0 to path~15. CreateNew passes over a name already taken instead of emptying the
    // file there, and the error of the sixteenth attempt is the one returned.
    for (int k = 0;; ++k) {
        standPath = path + "~" + std::to_string(k);
        const int created = TryOpen(standPath, Disposition::CreateNew, Access::WriteOnly, Share::None, stand);
        if (created == Ok)
            break;
        if (created == NotFound || created == InvalidFilename)
            return Ok;  // no folder, so nothing at path either
        if (k == 15)
            return created;
    }
    TryClose(stand);
    const int replaced = TryReplace(standPath, path);
    if (replaced != Ok) {
        TryDelete(standPath);
        return replaced == NotFound ? Ok : replaced;
    }
    return TryDelete(path);
}

int TryCreateFresh(const std::string& path, Access access, Share share, Handle& file)
{
    if (TryOpen(path, Disposition::CreateNew, access, share, file) == Ok)
        return Ok;
    // Any failure of the first attempt leads here, not only an existing entry; its error number is
    // dropped, and the removal or the second attempt supplies the one returned.
    if (const int removed = TryRemoveEntry(path))
        return removed;
    // Still CreateNew: an entry that appears at the name after the removal makes this fail rather
    // than being opened.
    return TryOpen(path, Disposition::CreateNew, access, share, file);
}

Handle CreateFresh(const std::string& path, Access access, Share share)
{
    Handle file;
    RaiseOnError(TryCreateFresh(path, access, share, file), path);
    return file;
}

std::uint32_t Read(Handle& file, void* buffer, std::uint32_t count)
{
    std::uint32_t read = 0;
    RaiseOnError(TryRead(file, buffer, count, read), file.Path);
    return read;
}

void ReadExactly(Handle& file, void* buffer, std::uint32_t count)
{
    if (Read(file, buffer, count) != count)
        throw InOutError(ReadBeyondEnd, file.Path);
}

void WriteExactly(Handle& file, const void* buffer, std::uint32_t count)
{
    std::uint32_t written = 0;
    RaiseOnError(TryWrite(file, buffer, count, written), file.Path);
    if (written != count)
        throw InOutError(DiskFull, file.Path);
}

void Seek(Handle& file, std::int64_t position)
{
    RaiseOnError(TrySeek(file, position), file.Path);
}

void Truncate(Handle& file)
{
    RaiseOnError(TryTruncate(file), file.Path);
}

void Flush(Handle& file)
{
    RaiseOnError(TryFlush(file), file.Path);
}

void Close(Handle& file)
{
    // Copied before the close, which resets the handle, so that the error can still name the file.
    const std::string path = file.Path;
    RaiseOnError(TryClose(file), path);
}

void Replace(const std::string& from, const std::string& to)
{
    RaiseOnError(TryReplace(from, to), to);
}

}  // namespace File
