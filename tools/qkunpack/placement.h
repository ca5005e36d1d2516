#pragma once
// How qkunpack shows where the setup program puts a member, and its --only patterns.

#include "package/placement.h"

#include <string>

// For people: "destination folder", "Windows help folder", "destination, kept if present".
const char* PlacementText(Placement placement);
// For scripts: "destination", "help", "kept-if-present".
const char* PlacementKey(Placement placement);

// Whether a name matches a pattern where "*" stands for any run of characters and "?"
// for any one; ASCII letter case is ignored.
bool MatchesPattern(const std::string& name, const std::string& pattern);
