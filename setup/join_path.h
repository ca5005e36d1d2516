#pragma once
#include <string>

// Joins a directory and a file name with exactly one backslash; an empty directory
// gives the name alone. Only the directory's last character is looked at.
std::string JoinPath(const std::string& directory, const std::string& name);
