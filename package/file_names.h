#pragma once
// Rules for the names of volumes and members, shared by the setup program and the tools.

#include <string>

// The extension: everything from the last "." that stands after the last "\" or ":"
// (the dot included); empty when there is no such dot.
std::string ExtensionOf(const std::string& name);

// The change-extension rule: the extension is replaced by newExtension, or
// newExtension is appended to a name that has none.
std::string ChangeExtension(const std::string& name, const std::string& newExtension);

// Upper-cases the ASCII letters only.
std::string UpperAscii(std::string text);

// The name of volume k (1 to 4): the first volume's name with the extension ".00k".
std::string VolumeName(const std::string& firstVolume, int k);

// A member name that cannot leave its target folder: 1 to 19 characters, no "\", "/"
// or ":", no control character, and neither "." nor "..".
bool IsPlainFileName(const std::string& name);
