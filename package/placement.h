#pragma once
// Where the setup program puts a member, by the upper-cased extension of its name:
// ".HLP" into the Windows help folder; ".LIB" and ".DTP" into the destination unless
// a file of that name is there already; anything else into the destination.

#include <string>

enum class Placement { Destination, HelpFolder, KeptIfPresent };

Placement PlacementOf(const std::string& name);
