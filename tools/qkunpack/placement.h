#pragma once
// Where the setup program puts a member, by the upper-cased extension of its name:
// ".HLP" into the Windows help folder; ".LIB" and ".DTP" into the destination unless
// a file of that name is there already; anything else into the destination.

#include <string>

enum class Placement { Destination, HelpFolder, KeptIfPresent };

Placement PlacementOf(const std::string& name);

// For people: "destination folder", "Windows help folder", "destination, kept if present".
const char* PlacementText(Placement placement);
// For scripts: "destination", "help", "kept-if-present".
const char* PlacementKey(Placement placement);

// Whether a name matches a pattern where "*" stands for any run of characters and "?"
// for any one; ASCII letter case is ignored.
bool MatchesPattern(const std::string& name, const std::string& pattern);
