/*
 * Appends findings about a file table to the caller's lists, with nothing returned and no early
 * stop, so one run can report several problems. CheckTrailer copies in the package-level faults
 * first, then runs the main program, name and contiguity checks in turn. The first two add faults
 * and the last adds warnings. Each pass only reads the table, so they share no state but the
 * findings, and their order decides just the order of the messages.
 */
#include "trailer_checks.h"

#include "package/file_names.h"

#include <map>

static std::string Describe(const FileEntry& entry, std::size_t index)
{
    return "member " + std::to_string(index + 1) + " \"" + entry.Name + "\"";
}

// Only the part before the first dot counts, in any letter case, so "nul.tar.gz" is compared as
// "NUL" and matches, while "COM10" fails the four-character test.
static bool IsDeviceName(const std::string& name)
{
    const std::string base = UpperAscii(name.substr(0, name.find('.')));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string WindowsNameProblem(const std::string& name)
{
    if (name.find_first_of("<>\"|?*") != std::string::npos)
        return "has a character Windows does not allow in a file name";
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return "ends in a dot or a space, which Windows drops";
    if (IsDeviceName(name))
        return "is the name of a Windows device";
    return std::string();
}

static void CheckNames(const FileTable& table, Findings& findings)
{
    std::map<std::string, std::size_t> seen;  // upper-cased name -> first member with it
    const std::string mainProgram = UpperAscii(MainProgramName);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const FileEntry& entry = table[i];
        if (!IsPlainFileName(entry.Name))
            continue;  // FindPackageFaults names it
        const std::string problem = WindowsNameProblem(entry.Name);
        if (!problem.empty())
            findings.faults.push_back(Describe(entry, i) + " " + problem +
                                      "; the setup program cannot create it");
        const std::string key = UpperAscii(entry.Name);
        if (key == mainProgram) {
            findings.faults.push_back(Describe(entry, i) + " has the name of the main program");
            continue;
        }
        // emplace leaves an existing entry alone, so with "a.txt", "A.txt" and "A.TXT" as members
        // 1 to 3, both later ones are reported against member 1.
        const auto [first, added] = seen.emplace(key, i);
        if (!added)
            findings.faults.push_back(Describe(entry, i) + " has the name of " +
                                      Describe(table[first->second], first->second) +
                                      "; only one of them can be installed");
    }
}

static void CheckMainProgram(const FileTable& table, Findings& findings)
{
    // The main program fills the bytes before the first member, so an offset of 0 leaves it none.
    if (!table.empty() && table.front().Offset == 0)
        findings.faults.push_back("the main program is empty: member 1 \"" + table.front().Name +
                                  "\" starts at offset 0");
}

static void CheckContiguity(const FileTable& table, std::int32_t expandedSize, Findings& findings)
{
    if (table.empty())
        return;
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Widened before adding, so that a large offset plus size cannot overflow 32 bits. With
        // member 1 at 100 and 50 bytes long, member 2 must start at 150; both a gap and an overlap
        // give a warning.
        const std::int64_t previousEnd = std::int64_t(table[i - 1].Offset) + table[i - 1].Size;
        if (table[i].Offset != previousEnd)
            findings.warnings.push_back(Describe(table[i], i) + " starts at " +
                                        std::to_string(table[i].Offset) + ", not at " +
                                        std::to_string(previousEnd) + " where member " +
                                        std::to_string(i) + " ends");
    }
    const std::int64_t end = std::int64_t(table.back().Offset) + table.back().Size;
    // An end of 900 in an expanded size of 1000 reports 100 bytes; an end past the expanded size
    // adds no warning here.
    if (end < expandedSize)
        findings.warnings.push_back("the last member ends at " + std::to_string(end) +
                                    ", before the expanded size " + std::to_string(expandedSize) +
                                    "; " + std::to_string(expandedSize - end) + " bytes belong to no file");
}

void CheckTrailer(const FileTable& table, std::int32_t expandedSize, Findings& findings)
{
    for (const std::string& fault : FindPackageFaults(table, expandedSize))
        findings.faults.push_back(fault);
    CheckMainProgram(table, findings);
    CheckNames(table, findings);
    CheckContiguity(table, expandedSize, findings);
}
