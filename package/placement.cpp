/*
 * Maps a name's extension to a placement; folding it first makes "a.hlp" and "A.HLP" go the same
 * way.
 */
#include "placement.h"

#include "file_names.h"

Placement PlacementOf(const std::string& name)
{
    const std::string extension = UpperAscii(ExtensionOf(name));
    if (extension == ".HLP")
        return Placement::HelpFolder;
    if (extension == ".LIB" || extension == ".DTP")
        return Placement::KeptIfPresent;
    return Placement::Destination;
}
