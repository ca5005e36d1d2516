#pragma once
// Paths on the machine the tools run on: "/" between folders on POSIX, "\" (or "/")
// on Windows; UTF-8 text on every OS. Files themselves go through the file layer.

#include <filesystem>
#include <string>

// The path as std::filesystem takes it, for a path of this program (UTF-8 text on
// every OS), and a path of std::filesystem as this program holds it.
std::filesystem::path FileSystemPath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

// A name or pattern the user typed, in the members' Windows-1252 as far as it goes:
// UTF-8 text with a Windows-1252 form is converted; anything else stays.
std::string MemberNameTyped(const std::string& typed);

// The folder part of a path, or "" for a bare file name (the current folder).
std::string FolderOf(const std::string& path);

// The folder as a reader should see it: "." for the current folder.
std::string DisplayFolder(const std::string& folder);

// folder and name with one separator between them; an empty folder gives the name.
std::string JoinToolPath(const std::string& folder, const std::string& name);

// The path of name in folder: the exact name when it exists, else the one entry whose
// name differs only in ASCII letter case (media copied from FAT disks often carry
// "QUILLMAR.001"), else the exact name.
std::string FindFileInFolder(const std::string& folder, const std::string& name);

// True when anything is at path: a file, a folder, or a link, even a dangling one.
bool SomethingAt(const std::string& path);
bool IsFolder(const std::string& path);
// True for a symbolic link, whatever it points at.
bool IsLink(const std::string& path);

// Creates the folder and its parents when missing; raises File::InOutError on failure.
void MakeFolder(const std::string& path);
