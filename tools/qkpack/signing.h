#pragma once
// The signatures of the medium's executables. qkpack changes the setup executable
// and the uninstaller (it appends the member table), which breaks a signature made
// before, so the publisher's sign command (sign_command.h) runs on them after the
// table is in; and what comes back must be the same file with a signature added.

#include "package/package_writer.h"
#include "tools/common/exit_codes.h"

#include <string>

// The sign command failed, or changed more of the file than a signature does.
class SignError : public ToolError {
public:
    explicit SignError(const std::string& message) : ToolError(ExitSignFailed, message) {}
};

// Whether the PE security directory of the file names a certificate table.
bool IsSigned(const std::string& path);

// The executable without the signature whose certificate table ends it: the table
// cut off and the directory entry cleared (the zero bytes of a padding stay).
ByteVector WithoutSignature(const std::string& path, const ByteVector& bytes);

// Runs the sign command on the bytes, written as fileName ("Setup.exe",
// "UnInstal.Exe") in a folder of its own in the system's temporary folder, which is
// removed afterwards, and returns the signed bytes. They must be the bytes given
// with a certificate table added at the end, after at most 7 zero bytes, and no
// other change but the PE CheckSum and the security directory entry; otherwise, or
// when the command fails, SignError names the file and what is wrong.
ByteVector SignBytes(const std::string& command, const std::string& fileName, const ByteVector& bytes);
