// POSIX bodies of the file layer. Sharing modes have no POSIX meaning and are ignored.
#include "file_layer.h"

#include "file_faults.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace File {

static int TranslateError(int error)
{
    switch (error) {
    case 0: return Ok;
    case ENOENT: return NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR: return InvalidFilename;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return AccessDenied;
    case ENOSPC:
    case EDQUOT: return DiskFull;
    default: return error;
    }
}

// To be called straight after the failing call, since a later system call may overwrite errno.
static int LastError()
{
    return TranslateError(errno);
}

static int Descriptor(const Handle& file)
{
    return static_cast<int>(file.Native);
}

// The handle passed in must not own an open file, because Native is overwritten without a close;
// on failure it is left as it was. The non-blocking flag serves the open alone and is cleared
// before success is reported, so later reads and writes wait as usual.
int TryOpen(const std::string& path, Disposition disposition, Access access, Share, Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    int flags = access == Access::ReadOnly ? O_RDONLY : access == Access::WriteOnly ? O_WRONLY : O_RDWR;
    if (disposition == Disposition::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    else if (disposition == Disposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    // O_NONBLOCK: a FIFO without a writer must not hold the open up.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    // ENXIO is what a non-blocking open for writing gives on a FIFO that has no reader.
    if (fd < 0)
        return errno == ENXIO ? AccessDenied : LastError();
    // A file read for its content must have an end: no folder, device or FIFO.
    struct stat info {};
    // Tested on the descriptor rather than the path, so the answer is about the very file that was
    // opened. A device or FIFO opened for writing passes.
    const bool refused =
        ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (access == Access::ReadOnly && !S_ISREG(info.st_mode));
    if (refused) {
        ::close(fd);
        return AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.Native = fd;
    file.Path = path;
    return Ok;
}

int TryRead(Handle& file, void* buffer, std::uint32_t count, std::uint32_t& read)
{
    read = 0;
    if (const int fault = FaultBeforeOperation())
        return fault;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // One read call may deliver less than asked, so the loop goes on until count is reached or a
    // call returns 0 at the end of the file: 2048 bytes may come as 1500 and then 548. A short
    // count with Ok therefore means the end of the file.
    while (read < count) {
        const ssize_t n = ::read(Descriptor(file), bytes + read, count - read);
        // A signal interrupted the call before it read anything; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        if (n == 0)
            break;
        read += static_cast<std::uint32_t>(n);
    }
    return Ok;
}

int TryWrite(Handle& file, const void* buffer, std::uint32_t count, std::uint32_t& written)
{
    written = 0;
    if (const int fault = FaultBeforeOperation())
        return fault;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (written < count) {
        const ssize_t n = ::write(Descriptor(file), bytes + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        // written still tells how many bytes went out before the error.
        if (n < 0)
            return LastError();
        // Leaves a short count with Ok, which WriteExactly turns into DiskFull.
        if (n == 0)
            break;
        written += static_cast<std::uint32_t>(n);
    }
    return Ok;
}

int TrySeek(Handle& file, std::int64_t position)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // Only negative positions are refused here; lseek itself accepts one past the end of the file.
    if (position < 0)
        return TranslateError(EINVAL);
    return ::lseek(Descriptor(file), static_cast<off_t>(position), SEEK_SET) < 0 ? LastError() : Ok;
}

int TryTruncate(Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // A seek by 0 from the current position only asks where the file stands. The position is the
    // same after the truncation.
    const off_t here = ::lseek(Descriptor(file), 0, SEEK_CUR);
    if (here < 0)
        return LastError();
    return ::ftruncate(Descriptor(file), here) != 0 ? LastError() : Ok;
}

int TryClose(Handle& file)
{
    // The fault is asked for first but returned only after the close, so that even a failed close
    // leaves no descriptor open.
    const int fault = FaultBeforeOperation();
    const int result = ::close(Descriptor(file));
    // Reset even when close fails: the number may already belong to another file, which a second
    // close from the destructor would hit.
    file.Native = -1;
    if (fault)
        return fault;
    return result != 0 ? LastError() : Ok;
}

int TryFlush(Handle& file)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    return ::fsync(Descriptor(file)) != 0 ? LastError() : Ok;
}

// A move that never replaces: where the file system cannot refuse an existing name
// in the rename itself, a hard link to the new name (which fails on any entry there)
// and the removal of the old name.
int TryMove(const std::string& from, const std::string& to)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Ok;
    if (errno == EEXIST)
        return AccessDenied;
    // EINVAL means that the file system does not support the flag, ENOSYS that the kernel lacks
    // the call; only these two lead to the hard link.
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? AccessDenied : LastError();
    // Between the link and this removal both names hold the file, and they still do if the removal
    // fails and its error is returned.
    return ::unlink(from.c_str()) != 0 ? LastError() : Ok;
}

int TryReplace(const std::string& from, const std::string& to)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // rename acts on a link at either name as an entry, and swaps the target name in one step.
    return std::rename(from.c_str(), to.c_str()) != 0 ? LastError() : Ok;
}

int TryDelete(const std::string& path)
{
    if (const int fault = FaultBeforeOperation())
        return fault;
    // unlink removes a link itself, never its target.
    return ::unlink(path.c_str()) != 0 ? LastError() : Ok;
}

std::int64_t Size(Handle& file)
{
    struct stat info {};
    if (::fstat(Descriptor(file), &info) != 0)
        throw InOutError(LastError(), file.Path);
    return info.st_size;
}

std::int64_t Position(Handle& file)
{
    // Like Size, this raises directly and does not ask FaultBeforeOperation.
    const off_t here = ::lseek(Descriptor(file), 0, SEEK_CUR);
    if (here < 0)
        throw InOutError(LastError(), file.Path);
    return here;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a file counts as existing, while one that leads nowhere or
    // to a folder does not.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a link is recognised even when its target is gone.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Delete(const std::string& path)
{
    // The reason is dropped: false also comes back when nothing was at path.
    return TryDelete(path) == Ok;
}

}  // namespace File
