/*
 * Runs the sign command on a copy of an executable and accepts the result only when it is the same
 * file with a signature added. SignBytes writes the copy into a SigningFolder, runs the command,
 * reads the file back and has SigningFault compare it with the bytes given, by the PE fields of
 * the signed file. IsSigned and WithoutSignature use the same fields to find a signature that is
 * already there.
 */
#include "signing.h"

#include "package/pe_signature.h"
#include "runtime/file_layer.h"
#include "sign_command.h"
#include "tools/common/interrupts.h"
#include "tools/common/tool_paths.h"

#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

File::Handle OpenForReading(const std::string& path)
{
    return File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
}

PeSignatureFields FieldsOf(const std::string& path)
{
    File::Handle file = OpenForReading(path);
    PeSignatureFields fields = ReadPeSignatureFields(file);
    File::Close(file);
    return fields;
}

// The file is closed before the command runs, as it is opened here without sharing. CreateNew
// refuses a file that already exists.
void WriteWhole(const std::string& path, const ByteVector& bytes)
{
    File::Handle file = File::Open(path, File::Disposition::CreateNew, File::Access::WriteOnly, File::Share::None);
    File::WriteExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    File::Close(file);
}

ByteVector ReadWhole(const std::string& path)
{
    File::Handle file = OpenForReading(path);
    ByteVector bytes(static_cast<std::size_t>(File::Size(file)));
    File::ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    File::Close(file);
    return bytes;
}

// A new folder of qkpack's own in the system's temporary folder, removed with all it
// holds when the signing is done, whatever its end.
class SigningFolder {
public:
    SigningFolder()
    {
        std::random_device random;
        // create_directory gives false for a folder that already exists, so only a folder made
        // here is taken. That matters because the destructor removes it with all its contents.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = fs::temp_directory_path() / ("qkpack-sign-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
        throw SignError("cannot make a folder for the signing in " + PathText(fs::temp_directory_path()));
    }
    // A copy would remove the folder while the other object still uses it.
    SigningFolder(const SigningFolder&) = delete;
    SigningFolder& operator=(const SigningFolder&) = delete;
    ~SigningFolder()
    {
        // The error is dropped, since an exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    std::string PathOf(const std::string& name) const { return PathText(path_ / name); }

private:
    fs::path path_;
};

// Whether the bytes before position are the same in both, but the 4 CheckSum and the
// 8 directory bytes that signing rewrites.
bool SameButSignatureFields(const ByteVector& before, const ByteVector& after, const PeSignatureFields& fields)
{
    // Runs over the length of before, so after must be at least as long; SigningFault calls this
    // only once it knows that the table starts at or past that length. With CheckSumPosition 216,
    // bytes 216 to 219 may differ.
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        const bool rewritten = (at >= fields.CheckSumPosition && at < fields.CheckSumPosition + 4) ||
                               (at >= fields.DirectoryPosition && at < fields.DirectoryPosition + 8);
        if (!rewritten && before[i] != after[i])
            return false;
    }
    return true;
}

// What is wrong with the signed file, or empty when it is the file given with a
// signature added.
std::string SigningFault(const ByteVector& before, const ByteVector& after, const PeSignatureFields& fields)
{
    const auto size = static_cast<std::int64_t>(after.size());
    if (!TableEndsFile(fields, size))
        return "it carries no certificate table at its end";
    // For 1003 bytes given and a table at 1008 the padding is 5, and bytes 1003 to 1007 must be
    // zero. The bytes given must be unsigned: a table put in place of an old one starts before
    // their end, which makes this negative.
    const std::int64_t padding = fields.TableOffset - static_cast<std::int64_t>(before.size());
    if (padding < 0 || padding > MaxTablePadding)
        return "its certificate table does not start where the file given ended";
    for (std::int64_t i = 0; i < padding; ++i)
        if (after[before.size() + static_cast<std::size_t>(i)] != 0)
            return "the bytes before its certificate table are not zero padding";
    if (!SameButSignatureFields(before, after, fields))
        return "more of it changed than a signature changes (the PE CheckSum and the security directory)";
    return std::string();
}

}  // namespace

bool IsSigned(const std::string& path)
{
    return FieldsOf(path).TableSize > 0;
}

// The fields come from the file and the cut is made in bytes, so bytes must be the content of the
// file at path. Without a table at the end they are returned unchanged. The 8 bytes cleared are
// the directory entry's offset and size; the CheckSum stays as it was.
ByteVector WithoutSignature(const std::string& path, const ByteVector& bytes)
{
    const PeSignatureFields fields = FieldsOf(path);
    if (!TableEndsFile(fields, static_cast<std::int64_t>(bytes.size())))
        return bytes;
    ByteVector image(bytes.begin(), bytes.begin() + fields.TableOffset);
    std::memset(image.data() + fields.DirectoryPosition, 0, 8);
    return image;
}

ByteVector SignBytes(const std::string& command, const std::string& fileName, const ByteVector& bytes)
{
    const SigningFolder folder;
    const std::string path = folder.PathOf(fileName);
    WriteWhole(path, bytes);
    const int code = RunSignCommand(command, path);
    // Asked before the exit code is judged, so that an interrupt which also stopped the command is
    // not reported as a failed signing.
    ThrowIfInterrupted();
    if (code != 0)
        throw SignError("the sign command failed on " + fileName + " (" +
                        (code < 0 ? std::string("it could not be run, or a signal ended it")
                                  : "exit code " + std::to_string(code)) +
                        "): " + command);
    const ByteVector signedBytes = ReadWhole(path);
    const std::string fault = SigningFault(bytes, signedBytes, FieldsOf(path));
    if (!fault.empty())
        throw SignError("the sign command did not sign " + fileName + " in place: " + fault +
                        "; it must sign the file named by its last argument, in place");
    return signedBytes;
}
