/*
 * Gives each placement two fixed wordings, a phrase for people and a key for scripts; a value
 * without its own case counts as the destination.
 */
#include "placement.h"

const char* PlacementText(Placement placement)
{
    switch (placement) {
    case Placement::HelpFolder: return "Windows help folder";
    case Placement::KeptIfPresent: return "destination, kept if present";
    default: return "destination folder";
    }
}

const char* PlacementKey(Placement placement)
{
    switch (placement) {
    case Placement::HelpFolder: return "help";
    case Placement::KeptIfPresent: return "kept-if-present";
    default: return "destination";
    }
}
