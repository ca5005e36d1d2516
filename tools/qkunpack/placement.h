#pragma once
// How qkunpack shows where the setup program puts a member.

#include "package/placement.h"

#include <string>

// For people: "destination folder", "Windows help folder", "destination, kept if present".
const char* PlacementText(Placement placement);
// For scripts: "destination", "help", "kept-if-present".
const char* PlacementKey(Placement placement);
