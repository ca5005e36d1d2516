/*
 * Turns the layer's error numbers into the message an InOutError carries, while the number and the
 * path stay readable on their own. Code 2 with path a.txt gives "File not found: a.txt"; an empty
 * path leaves just "File not found".
 */
#include "file_layer.h"

namespace File {

std::string ErrorText(int code)
{
    switch (code) {
    case NotFound: return "File not found";
    case InvalidFilename: return "Invalid filename";
    case TooManyOpenFiles: return "Too many open files";
    case AccessDenied: return "File access denied";
    case ReadBeyondEnd: return "Read beyond end of file";
    case DiskFull: return "Disk full";
    default: return "I/O error " + std::to_string(code);
    }
}

static std::string DescribeFailure(int code, const std::string& path)
{
    return path.empty() ? ErrorText(code) : ErrorText(code) + ": " + path;
}

InOutError::InOutError(int code, const std::string& path)
    : Exception(DescribeFailure(code, path)), code_(code), path_(path)
{
}

}  // namespace File
