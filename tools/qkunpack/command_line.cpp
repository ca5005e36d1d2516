#include "command_line.h"

#include "extraction.h"
#include "medium.h"
#include "progress.h"
#include "report.h"

const char* const UsageText =
    "Usage: qkunpack list MEDIUM [--json] [VOLUME OPTIONS]\n"
    "       qkunpack test MEDIUM [--json] [-q] [VOLUME OPTIONS]\n"
    "       qkunpack extract MEDIUM -d DIR [--flat] [--force] [--only PATTERN]... [-q]\n"
    "                [VOLUME OPTIONS]\n"
    "\n"
    "MEDIUM is the setup executable (Setup.exe) of a Quillmark installation medium. Its\n"
    "trailer lists the member files; the compressed data is in the volumes Quillmar.001\n"
    "to Quillmar.004 (any letter case).\n"
    "\n"
    "  list     the main program and every member: offset and size in the expanded data,\n"
    "           and where the setup program puts it (destination folder, Windows help\n"
    "           folder for .HLP, destination but kept if present for .LIB and .DTP);\n"
    "           the expanded size, the volumes and the compressed size\n"
    "  test     decodes everything and checks the medium: the trailer (members inside\n"
    "           the expanded size, a main program before the first member, names Windows\n"
    "           can create, no two alike), every volume present, and that the compressed\n"
    "           data is long enough for the expanded size and ends with it. Members that\n"
    "           do not form one contiguous run are a warning (the setup program copes);\n"
    "           compressed bytes the decoder never uses are a note. The medium carries\n"
    "           no checksum, so the content itself cannot be verified.\n"
    "  extract  writes the main program and the members into DIR, help files into\n"
    "           DIR/help. Every file is written under a temporary name and renamed into\n"
    "           place only when the whole decode is good. A medium with any fault is\n"
    "           refused and nothing is written; names are never taken as paths. An\n"
    "           existing .LIB or .DTP file is kept, as the setup program keeps it.\n"
    "\n"
    "Options:\n"
    "  --json            list, test: one JSON object on standard output\n"
    "  -q, --quiet       test, extract: no progress bar, and only faults are printed\n"
    "  -d DIR            extract: the folder to write into (created when missing)\n"
    "  --flat            extract: help files into DIR too\n"
    "  --force           extract: replace existing files\n"
    "  --only PATTERN    extract: only the files whose names match; \"*\" is any run of\n"
    "                    characters, \"?\" any one, letter case is ignored; repeatable\n"
    "Volume options:\n"
    "  --volume-dir DIR  look for the volumes in DIR (default: the folder of MEDIUM)\n"
    "  --volumes N       the medium has N volumes (1 to 4). The trailer does not say how\n"
    "                    many: the count is built into the setup program. Without this\n"
    "                    option the volumes present from Quillmar.001 on in sequence are\n"
    "                    used, and a gap in the sequence is a fault.\n"
    "\n"
    "Exit codes: 0 done (test: the medium is sound); 1 the medium is damaged, one line\n"
    "per fault; 2 wrong usage, or --only matches no file; 3 a file cannot be read or\n"
    "written; 4 extract: a file is in the way; 130 interrupted.\n";

namespace {

class UsageError : public Exception {
public:
    using Exception::Exception;
};

struct Arguments {
    std::string command;
    std::string medium;
    bool json = false;
    bool quiet = false;
    bool folderGiven = false;
    VolumeOptions volumes;
    ExtractOptions extract;
};

int ParseVolumeCount(const std::string& text)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '4')
        throw UsageError("--volumes takes a count from 1 to 4, not \"" + text + "\"");
    return text[0] - '0';
}

// Which commands take an option.
void RequireCommand(const Arguments& arguments, const std::string& option, bool allowed)
{
    if (!allowed)
        throw UsageError(option + " does not apply to \"" + arguments.command + "\"");
}

void ParseOption(Arguments& arguments, const std::string& option, const std::vector<std::string>& rest,
                 std::size_t& i)
{
    const bool extracting = arguments.command == "extract";
    const auto value = [&]() -> std::string {
        if (++i >= rest.size())
            throw UsageError(option + " needs a value");
        return rest[i];
    };
    if (option == "--json") {
        RequireCommand(arguments, option, !extracting);
        arguments.json = true;
    } else if (option == "-q" || option == "--quiet") {
        RequireCommand(arguments, option, arguments.command != "list");
        arguments.quiet = true;
    } else if (option == "--volume-dir") {
        arguments.volumes.folder = value();
    } else if (option == "--volumes") {
        arguments.volumes.count = ParseVolumeCount(value());
    } else if (option == "-d") {
        RequireCommand(arguments, option, extracting);
        arguments.extract.folder = value();
        arguments.folderGiven = true;
    } else if (option == "--flat" || option == "--force") {
        RequireCommand(arguments, option, extracting);
        (option == "--flat" ? arguments.extract.flat : arguments.extract.force) = true;
    } else if (option == "--only") {
        RequireCommand(arguments, option, extracting);
        arguments.extract.patterns.push_back(value());
    } else {
        throw UsageError("unknown option " + option);
    }
}

Arguments Parse(const std::vector<std::string>& list)
{
    Arguments arguments;
    if (list.empty())
        throw UsageError("no command given");
    arguments.command = list[0];
    if (arguments.command != "list" && arguments.command != "test" && arguments.command != "extract")
        throw UsageError("unknown command \"" + arguments.command + "\"");
    for (std::size_t i = 1; i < list.size(); ++i) {
        const std::string& word = list[i];
        if (word.size() > 1 && word[0] == '-') {
            // --option=value is the same as --option value.
            const auto equals = word.find('=');
            if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
                std::vector<std::string> split = {word.substr(0, equals), word.substr(equals + 1)};
                std::size_t k = 0;
                ParseOption(arguments, split[0], split, k);
                if (k != 1)
                    throw UsageError(split[0] + " takes no value");
            } else {
                ParseOption(arguments, word, list, i);
            }
        } else if (arguments.medium.empty()) {
            arguments.medium = word;
        } else {
            throw UsageError("unexpected argument \"" + word + "\"");
        }
    }
    if (arguments.medium.empty())
        throw UsageError("no MEDIUM given");
    if (arguments.command == "extract" && !arguments.folderGiven)
        throw UsageError("extract needs -d DIR, the folder to write into");
    return arguments;
}

void WriteFaultLines(std::ostream& err, const Medium& medium)
{
    for (const std::string& fault : medium.findings.faults)
        err << "qkunpack: " << medium.path << ": fault: " << fault << "\n";
}

int List(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.medium, arguments.volumes);
    if (arguments.json)
        WriteJson(console.out, "list", medium, nullptr);
    else
        WriteListText(console.out, medium);
    return medium.findings.faults.empty() ? ExitOk : ExitDamaged;
}

int Test(const Arguments& arguments, Console& console)
{
    Medium medium = OpenMedium(arguments.medium, arguments.volumes);
    StreamReport stream;
    const bool decodable = medium.hasTrailer && medium.AllVolumesPresent() && medium.expandedSize >= 0;
    if (decodable) {
        ProgressBar bar(console.err, console.progress && !arguments.quiet, "testing");
        stream = ExpandMedium(medium, [&](const std::uint8_t*, std::size_t size, std::int64_t position) {
            bar.Show(position + static_cast<std::int64_t>(size), medium.expandedSize);
            return true;
        });
        CheckStream(medium, stream, medium.findings);
    }
    if (arguments.json)
        WriteJson(console.out, "test", medium, decodable ? &stream : nullptr);
    else if (arguments.quiet)
        WriteFaultLines(console.out, medium);
    else
        WriteTestText(console.out, medium, decodable ? &stream : nullptr);
    return medium.findings.faults.empty() ? ExitOk : ExitDamaged;
}

std::string PatternList(const std::vector<std::string>& patterns)
{
    std::string text;
    for (const std::string& pattern : patterns)
        text += (text.empty() ? "\"" : ", \"") + pattern + "\"";
    return text;
}

int ExtractFiles(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.medium, arguments.volumes);
    if (!medium.findings.faults.empty()) {
        WriteFaultLines(console.err, medium);
        console.err << "qkunpack: " << medium.path << ": damaged; nothing extracted\n";
        return ExitDamaged;
    }
    const std::vector<ExtractTarget> plan = PlanExtraction(medium, arguments.extract);
    if (plan.empty())
        throw UsageError("no file of \"" + medium.path + "\" matches --only " +
                         PatternList(arguments.extract.patterns));
    ExtractResult result;
    {
        ProgressBar bar(console.err, console.progress && !arguments.quiet, "extracting");
        result = Extract(medium, plan, arguments.extract,
                         [&](std::int64_t done, std::int64_t total) { bar.Show(done, total); });
    }
    for (const std::string& conflict : result.conflicts)
        console.err << "qkunpack: cannot extract: " << conflict << "\n";
    if (!result.conflicts.empty())
        return ExitExists;
    if (!result.findings.faults.empty()) {
        Medium damaged = medium;
        damaged.findings = result.findings;
        WriteFaultLines(console.err, damaged);
        console.err << "qkunpack: " << medium.path << ": damaged; nothing extracted\n";
        return ExitDamaged;
    }
    if (!arguments.quiet) {
        for (const ExtractTarget* target : result.written)
            console.out << target->path << "\n";
        for (const ExtractTarget& target : plan)
            if (target.kept)
                console.out << target.path
                            << " kept: it exists, and the setup program keeps .LIB and .DTP files\n";
    }
    return ExitOk;
}

}  // namespace

int RunUnpack(const std::vector<std::string>& list, Console& console)
{
    try {
        if (!list.empty() && (list[0] == "-h" || list[0] == "--help" || list[0] == "help")) {
            console.out << UsageText;
            return ExitOk;
        }
        const Arguments arguments = Parse(list);
        if (arguments.command == "list")
            return List(arguments, console);
        if (arguments.command == "test")
            return Test(arguments, console);
        return ExtractFiles(arguments, console);
    } catch (const UsageError& error) {
        console.err << "qkunpack: " << error.what() << "\n"
                    << "Try \"qkunpack --help\".\n";
        return ExitUsage;
    } catch (const Interrupted&) {
        console.err << "qkunpack: interrupted\n";
        return ExitInterrupted;
    } catch (const std::exception& error) {
        console.err << "qkunpack: " << error.what() << "\n";
        return ExitFileError;
    }
}
