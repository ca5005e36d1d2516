#pragma once
// Writes the files of a package into a folder as a whole or not at all: each file
// goes to a temporary name beside its final one, and only when every file has been
// written (and checked) are they renamed. Whatever fails, nothing that was written
// stays behind.

#include <cstdint>
#include <string>
#include <vector>

class OutputFolder {
public:
    // Creates the folder (and its parents) when it does not exist.
    explicit OutputFolder(const std::string& folder);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Unless committed: removes every file it wrote, and the folder if it made it.
    ~OutputFolder();

    // Writes the bytes under a temporary name; returns that name's path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes);

    // Renames every written file to its final name; returns the final paths.
    std::vector<std::string> Commit();

    std::string PathOf(const std::string& name) const;

private:
    std::string folder_;
    bool created_ = false;
    bool committed_ = false;
    std::vector<std::string> names_;
    std::size_t renamed_ = 0;  // the first names_ that carry their final names
};
