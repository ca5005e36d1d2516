// POSIX bodies of the file layer. Sharing modes have no POSIX meaning and are ignored.
#include "file_layer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static int TranslateError(int error)
{
    switch (error) {
    case 0: return FileOk;
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR: return InvalidFilename;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return FileAccessDenied;
    case ENOSPC:
    case EDQUOT: return DiskFull;
    default: return error;
    }
}

static int LastError() { return TranslateError(errno); }

static int Descriptor(const FileHandle& file) { return static_cast<int>(file.os); }

int TryOpenFile(const std::string& path, FileDisposition disposition, FileAccess access,
                FileShare, FileHandle& file)
{
    int flags = access == FileAccess::ReadOnly ? O_RDONLY
                : access == FileAccess::WriteOnly ? O_WRONLY
                                                  : O_RDWR;
    if (disposition == FileDisposition::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    else if (disposition == FileDisposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    // O_NONBLOCK: a FIFO without a writer must not hold the open up.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return errno == ENXIO ? FileAccessDenied : LastError();
    // A file read for its content must have an end: no folder, device or FIFO.
    struct stat info {};
    const bool refused = ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
                         (access == FileAccess::ReadOnly && !S_ISREG(info.st_mode));
    if (refused) {
        ::close(fd);
        return FileAccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.os = fd;
    file.path = path;
    return FileOk;
}

int TryReadFile(FileHandle& file, void* buffer, std::uint32_t count, std::uint32_t& read)
{
    read = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (read < count) {
        const ssize_t n = ::read(Descriptor(file), bytes + read, count - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        if (n == 0)
            break;
        read += static_cast<std::uint32_t>(n);
    }
    return FileOk;
}

int TryWriteFile(FileHandle& file, const void* buffer, std::uint32_t count, std::uint32_t& written)
{
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (written < count) {
        const ssize_t n = ::write(Descriptor(file), bytes + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        if (n == 0)
            break;
        written += static_cast<std::uint32_t>(n);
    }
    return FileOk;
}

int TrySeekFile(FileHandle& file, std::int64_t position)
{
    if (position < 0)
        return TranslateError(EINVAL);
    return ::lseek(Descriptor(file), static_cast<off_t>(position), SEEK_SET) < 0 ? LastError() : FileOk;
}

int TryTruncateFile(FileHandle& file)
{
    const off_t here = ::lseek(Descriptor(file), 0, SEEK_CUR);
    if (here < 0)
        return LastError();
    return ::ftruncate(Descriptor(file), here) != 0 ? LastError() : FileOk;
}

int TryCloseFile(FileHandle& file)
{
    const int result = ::close(Descriptor(file));
    file.os = -1;
    return result != 0 ? LastError() : FileOk;
}

std::int64_t FileSize(FileHandle& file)
{
    struct stat info {};
    if (::fstat(Descriptor(file), &info) != 0)
        throw InOutError(LastError(), file.path);
    return info.st_size;
}

std::int64_t FilePosition(FileHandle& file)
{
    const off_t here = ::lseek(Descriptor(file), 0, SEEK_CUR);
    if (here < 0)
        throw InOutError(LastError(), file.path);
    return here;
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileAt(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}
