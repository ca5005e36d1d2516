#include "placement.h"

#include "package/file_names.h"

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

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    const std::string text = UpperAscii(name);
    const std::string glob = UpperAscii(pattern);
    // Greedy matching with one backtrack point: the last "*" seen.
    std::size_t t = 0, g = 0, starAt = std::string::npos, resumeAt = 0;
    while (t < text.size()) {
        if (g < glob.size() && (glob[g] == '?' || glob[g] == text[t])) {
            ++t;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            starAt = g++;
            resumeAt = t;
        } else if (starAt != std::string::npos) {
            g = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}
