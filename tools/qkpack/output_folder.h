#pragma once
// The folder a medium is written into, written as a whole or not at all: each file
// goes to a temporary name beside its final one, and only when every file has been
// written (and checked) are they renamed. Whatever fails, nothing that was written
// stays behind.

#include "tools/common/pending_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file of an earlier medium: a volume (any letter case), or an executable that
// carries a member table.
bool IsEarlierMediumFile(const std::string& path);

// The message with every temporary name of the folder's files given as the file's
// final name: by the time it is shown, the temporary file is gone.
std::string WithFinalNames(std::string message);

class OutputFolder {
public:
    // Makes the folder (and its parents) when missing, and tries a file in it, so that
    // a folder that cannot be written fails before anything is compressed. Raises
    // Exception naming the folder.
    explicit OutputFolder(const std::string& folder);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Unless committed: removes every file it wrote, and the folder if it made it.
    ~OutputFolder();

    // What the folder holds beyond an earlier medium: its volumes (any letter case),
    // setup executables that carry a member table, and temporary files of an earlier
    // run are the medium's.
    std::vector<std::string> ForeignEntries() const;

    // A file of the medium to be written under a temporary name, by the caller; it
    // belongs to the folder and goes with it unless committed.
    PendingFile& Add(const std::string& name);

    // Writes the bytes under a temporary name and closes it; returns that name's path.
    // With model, the file gets that file's permissions.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      const std::string& model = std::string());

    // Renames every written file to its final name; returns the final paths.
    std::vector<std::string> Commit();

    // After Commit: removes what is left of an earlier medium: the volumes and setup
    // executables under another name or letter case than the new ones.
    // Returns the paths removed.
    std::vector<std::string> RemoveEarlierMedium() const;

private:
    std::string PathOf(const std::string& name) const;
    bool IsWritten(const std::string& entryName) const;

    std::string folder_;
    bool created_ = false;
    bool committed_ = false;
    std::vector<std::unique_ptr<PendingFile>> files_;
};
