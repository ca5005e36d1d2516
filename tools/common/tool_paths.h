#pragma once
// Paths on the machine qkunpack runs on: "/" between folders on POSIX, "\" (or "/")
// on Windows. Files themselves go through the file layer.

#include <string>

// Text in the members' Windows-1252 (a name, a sentence naming members) as this
// machine shows it and names files: in UTF-8 on POSIX, as it is on Windows.
std::string LocalText(const std::string& windows1252);

// A name or pattern the user typed, in the members' Windows-1252 as far as it goes:
// on POSIX, UTF-8 text with a Windows-1252 form is converted; anything else stays.
std::string MemberNameTyped(const std::string& typed);

// A path of this machine as a message shows it: its control characters written out
// (PrintableText, UTF-8 paths on POSIX; Windows-1252 ones on Windows, PrintableName).
std::string ShownPath(const std::string& path);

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
