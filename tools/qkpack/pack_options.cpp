#include "pack_options.h"

#define QK_TEXT_OF(value) #value
#define QK_VALUE_TEXT(value) QK_TEXT_OF(value)
#define QK_DISK_COUNT_TEXT QK_VALUE_TEXT(QK_DISK_COUNT)

const char* const PackHelpText =
    "Usage: qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR [options] MEMBER...\n"
    "       qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR [options] --members DIR --order LIST\n"
    "\n"
    "Builds the installation medium of Quillmark Setup in OUTDIR: a copy of the setup\n"
    "executable with the member table appended (under the setup executable's own file\n"
    "name), and the volumes Quillmar.001 to at most Quillmar.004, which together hold\n"
    "the compressed main program and members.\n"
    "\n"
    "Inputs:\n"
    "  --setup FILE            the setup executable as built, without a member table\n"
    "  --main FILE             the main program (installed as the product's main program file)\n"
    "  MEMBER...               the member files in table order; each is installed under\n"
    "                          its file name (1 to 19 characters)\n"
    "  --members DIR --order LIST\n"
    "                          instead of MEMBER...: LIST names the members in table order,\n"
    "                          one name a line (blank lines are skipped); each is read from DIR\n"
    "  --uninstaller NAME      the member (e.g. UnInstal.Exe) that gets the package's member\n"
    "                          table appended, so that it can learn what was installed\n"
    "\n"
    "Volumes:\n"
    "  --volumes N             cut the stream into N volumes (1 to 4) of nearly equal size\n"
    "  --max-volume-size BYTES cut the stream into volumes of at most BYTES (e.g. 1457664\n"
    "                          for 1.44 MB disks), filling each volume but the last\n"
    "                          Without either, the stream is cut into DiskCount volumes.\n"
    "  --disk-count N          the DiskCount the setup executable was built with (CMake\n"
    "                          QK_DISK_COUNT); the default is this build's value, " QK_DISK_COUNT_TEXT ".\n"
    "                          Setup reads exactly DiskCount volumes, so a medium with any\n"
    "                          other number of volumes is refused.\n"
    "\n"
    "Other:\n"
    "  -o, --output OUTDIR     the folder for the medium; it is made when missing. Files\n"
    "                          are written under temporary names and renamed when all are\n"
    "                          written and checked; after a failure none of them is left.\n"
    "                          Older volumes beyond the new count are removed.\n"
    "  -q, --quiet             no progress and no summary; errors are still reported\n"
    "  -h, --help              this text\n"
    "\n"
    "After writing, qkpack reads back what it wrote, expands the volumes and compares\n"
    "the result with the inputs.\n"
    "\n"
    "A setup executable that already carries a member table is refused. It is taken to\n"
    "carry one when its last bytes read as a sound table: the count byte and expanded\n"
    "size at the very end, every record with a plain name, the table fitting in the file\n"
    "with bytes in front of it, and the members lying one after the other up to the\n"
    "expanded size, as qkpack writes them.\n"
    "\n"
    "Exit codes:\n"
    "  0  the medium was written and checked\n"
    "  1  bad input: a missing or unreadable file, a member name that is not a plain file\n"
    "     name of at most 19 characters, no member or more than 255, two members of the\n"
    "     same name, 2,147,483,648 bytes or more in all, a setup executable that already\n"
    "     carries a member table\n"
    "  2  bad command line\n"
    "  3  the output could not be written\n"
    "  4  the medium does not fit: more than four volumes, or a number of volumes other\n"
    "     than the setup executable's DiskCount\n"
    "  5  the check of the written medium failed, or an internal error\n";

static std::int64_t ParseNumber(const std::string& option, const std::string& text, std::int64_t low,
                                std::int64_t high)
{
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high)
        throw UsageError(option + " needs a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

PackOptions ParsePackOptions(const std::vector<std::string>& arguments)
{
    PackOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw UsageError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "-h" || argument == "--help")
            options.Help = true;
        else if (argument == "-q" || argument == "--quiet")
            options.Quiet = true;
        else if (argument == "--setup")
            options.SetupFile = value();
        else if (argument == "--main")
            options.MainFile = value();
        else if (argument == "--members")
            options.MembersFolder = value();
        else if (argument == "--order")
            options.OrderFile = value();
        else if (argument == "--uninstaller")
            options.UninstallerName = value();
        else if (argument == "-o" || argument == "--output")
            options.OutputFolder = value();
        else if (argument == "--volumes")
            options.Volumes = static_cast<int>(ParseNumber(argument, value(), 1, 4));
        else if (argument == "--max-volume-size")
            options.MaxVolumeSize = ParseNumber(argument, value(), 1, 2147483647);
        else if (argument == "--disk-count")
            options.DiskCount = static_cast<int>(ParseNumber(argument, value(), 1, 4));
        else if (argument.size() > 1 && argument[0] == '-')
            throw UsageError("unknown option " + argument);
        else
            options.MemberFiles.push_back(argument);
    }
    if (options.Help)
        return options;
    if (options.SetupFile.empty())
        throw UsageError("--setup is missing");
    if (options.MainFile.empty())
        throw UsageError("--main is missing");
    if (options.OutputFolder.empty())
        throw UsageError("-o OUTDIR is missing");
    if (options.MembersFolder.empty() != options.OrderFile.empty())
        throw UsageError("--members and --order go together");
    if (!options.OrderFile.empty() && !options.MemberFiles.empty())
        throw UsageError("give the members either on the command line or with --members and --order");
    if (options.OrderFile.empty() && options.MemberFiles.empty())
        throw UsageError("no member given");
    if (options.Volumes != 0 && options.MaxVolumeSize != 0)
        throw UsageError("give --volumes or --max-volume-size, not both");
    return options;
}
