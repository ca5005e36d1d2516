#pragma once
// A file written under a temporary name beside its final one and renamed into place
// only when its writer says it is whole: nobody finds it half-written, and a failure
// or an interrupt leaves nothing of it behind. Both tools write every output file
// this way.

#include "runtime/file_layer.h"

#include <cstddef>
#include <set>
#include <string>

class PendingFile {
public:
    // Creates the temporary file: finalPath followed by suffix, and by a number when
    // something is at that name already or its upper-cased form is in reserved (the
    // final names of the files written beside it). Raises File::InOutError.
    PendingFile(const std::string& finalPath, const std::string& suffix, const std::set<std::string>& reserved = {});
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Unless committed: closes the temporary file and removes it.
    ~PendingFile();

    void Write(const void* bytes, std::size_t size);
    // Gives the temporary file the permissions of another file (an executable keeps
    // its execute bits); passed over where the file system has none.
    void TakePermissionsOf(const std::string& model);
    // Closes the temporary file (it can then be read back); nothing more is written.
    void Close();
    // Closes the temporary file and renames it over the final path.
    void Commit();

    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }
    bool Committed() const { return committed_; }

private:
    std::string finalPath_;
    std::string temporaryPath_;
    File::Handle file_;
    bool committed_ = false;
};
