#include "command_line.h"

#include "extraction.h"
#include "medium.h"
#include "report.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/tool_command_line.h"
#include "tools/common/tool_paths.h"

static const char* const Description =
    "qkunpack list    MEDIUM [--json] [VOLUME OPTIONS]\n"
    "qkunpack test    MEDIUM [--json] [-q] [VOLUME OPTIONS]\n"
    "qkunpack extract MEDIUM [NAME...] [-d DIR] [--flat] [--force | --skip-existing]\n"
    "                 [--only PATTERN]... [--exclude PATTERN]... [-q] [VOLUME OPTIONS]\n"
    "\n"
    "Lists, tests and extracts a Quillmark installation medium without running it.\n"
    "MEDIUM is its setup executable (Setup.exe): the trailer there lists the member\n"
    "files; the compressed data is in the volumes Quillmar.001 to Quillmar.004 (any\n"
    "letter case) beside it. \"qkunpack COMMAND --help\" describes each command.\n";

static const char* const ListText = "The main program and every member: offset and size in the expanded data, and\n"
                                    "where the setup program puts it (destination folder, Windows help folder for\n"
                                    ".HLP, destination but kept if present for .LIB and .DTP); the expanded size, the\n"
                                    "volumes and the compressed size.\n";

static const char* const TestText =
    "Decodes everything and checks the medium as the setup program does: the trailer\n"
    "(names Windows creates as written, no two alike, none the main program's; the\n"
    "members one contiguous run from the end of the main program to the expanded size),\n"
    "every volume present and a regular file, and that the compressed data is long\n"
    "enough for the expanded size and ends with it. Compressed bytes the decoder never\n"
    "uses are a note. When the trailer carries the integrity record (qkpack writes\n"
    "the CRC-32 of the expanded data, and of each member where the names leave room,\n"
    "into the spare name bytes), the decoded data must match it; a mismatch names the\n"
    "damaged member when each member's CRC is there. Without it the content itself\n"
    "cannot be verified.\n"
    "Exit code 0 only for a sound medium.\n";

static const char* const ExtractText =
    "Writes the main program and the members into DIR (the current folder unless -d is\n"
    "given), help files into DIR/help. Every file is written under a temporary name and\n"
    "renamed into place only when the whole decode is good. A medium with any fault\n"
    "that test finds is refused and nothing is written; names are never taken as paths,\n"
    "and no file is written through a link qkunpack did not make. An existing .LIB\n"
    "or .DTP file is kept, as the setup program keeps it. NAME... and --only select\n"
    "files by name (\"*\" is any run of characters, \"?\" any one, letter case is\n"
    "ignored); --exclude leaves files out.\n";

static const char* const VolumeText =
    "The trailer does not say how many volumes there are (the count is built into the\n"
    "setup program): without --volumes, the volumes present from Quillmar.001 on in\n"
    "sequence are used, and a gap in the sequence is a fault.\n"
    "\n";

namespace {

struct Arguments {
    std::string command;
    std::string medium;
    bool json = false;
    bool quiet = false;
    VolumeOptions volumes;
    ExtractOptions extract;
    std::vector<std::string> names;  // extract: the files selected by name
};

CLI::App* AddCommand(CLI::App& app, const char* name, const char* what, const char* text, Arguments& arguments)
{
    CLI::App* command = app.add_subcommand(name, what);
    command->add_option("MEDIUM", arguments.medium, "The setup executable of the medium")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--volume-dir", arguments.volumes.folder,
                     "Look for the volumes in DIR (default: the folder of MEDIUM)")
        ->type_name("DIR")
        ->group("Volumes");
    command->add_option("--volumes", arguments.volumes.count, "The medium has N volumes (1 to 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 4).description(""))
        ->group("Volumes");
    command->footer(std::string(text) + "\n" + VolumeText + ExitCodesHelp);
    command->final_callback([&arguments, name] { arguments.command = name; });
    return command;
}

void DescribeCommandLine(CLI::App& app, Arguments& arguments)
{
    PrepareToolApp(app, ExitCodesHelp);
    app.require_subcommand(1);

    CLI::App* list = AddCommand(app, "list", "Lists the files of the medium and where they go.", ListText, arguments);
    list->add_flag("--json", arguments.json, "One JSON object on standard output (see report.h)");

    CLI::App* test = AddCommand(app, "test", "Decodes the medium and reports every fault.", TestText, arguments);
    test->add_flag("--json", arguments.json, "One JSON object on standard output");
    test->add_flag("-q,--quiet", arguments.quiet, "No progress, and only faults are printed");

    CLI::App* extract =
        AddCommand(app, "extract", "Writes the files of the medium into a folder.", ExtractText, arguments);
    extract->add_option("NAME", arguments.names, "Only the files of these names (patterns as --only)")
        ->type_name("NAME");
    extract
        ->add_option("-d,--directory", arguments.extract.folder,
                     "The folder to write into (created when missing; default: the current folder)")
        ->type_name("DIR");
    extract->add_flag("--flat", arguments.extract.flat, "Help files into DIR too");
    auto* force = extract->add_flag("--force", arguments.extract.force, "Replace existing files");
    extract
        ->add_flag("--skip-existing", arguments.extract.skipExisting,
                   "Leave existing files as they are and write the others")
        ->excludes(force);
    extract->add_option("--only", arguments.extract.patterns, "Only the files whose names match; repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    extract->add_option("--exclude", arguments.extract.excluded, "Leave out the files whose names match; repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    extract->add_flag("-q,--quiet", arguments.quiet, "No progress, and no list of the files written");
}

void WriteFaultLines(std::ostream& err, const Medium& medium)
{
    for (const std::string& fault : medium.findings.faults)
        err << "qkunpack: " << medium.path << ": fault: " << LocalText(fault) << "\n";
}

int List(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.medium, arguments.volumes);
    if (arguments.json)
        WriteJson(console.out, "list", medium, nullptr);
    else
        WriteListText(console.out, medium);
    return medium.findings.faults.empty() ? ExitOk : ExitBadInput;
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
    return medium.findings.faults.empty() ? ExitOk : ExitBadInput;
}

std::string PatternList(const std::vector<std::string>& patterns)
{
    std::string text;
    for (const std::string& pattern : patterns)
        text += (text.empty() ? "\"" : ", \"") + LocalText(pattern) + "\"";
    return text;
}

// What the selection asked for, for the message when nothing matches it.
std::string SelectionText(const ExtractOptions& options)
{
    std::string text;
    if (!options.patterns.empty())
        text += " matches " + PatternList(options.patterns);
    if (!options.excluded.empty())
        text += (text.empty() ? " is left by --exclude " : " and is not excluded by --exclude ") +
                PatternList(options.excluded);
    return text;
}

int ExtractFiles(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.medium, arguments.volumes);
    if (!medium.findings.faults.empty()) {
        WriteFaultLines(console.err, medium);
        console.err << "qkunpack: " << medium.path << ": damaged; nothing extracted\n";
        return ExitBadInput;
    }
    ExtractOptions options = arguments.extract;
    options.patterns.insert(options.patterns.end(), arguments.names.begin(), arguments.names.end());
    for (auto* patterns : {&options.patterns, &options.excluded})
        for (std::string& pattern : *patterns)
            pattern = MemberNameTyped(pattern);
    const std::vector<ExtractTarget> plan = PlanExtraction(medium, options);
    if (plan.empty())
        throw UsageError("no file of \"" + medium.path + "\"" + SelectionText(options));
    ExtractResult result;
    {
        ProgressBar bar(console.err, console.progress && !arguments.quiet, "extracting");
        result = Extract(medium, plan, options, [&](std::int64_t done, std::int64_t total) { bar.Show(done, total); });
    }
    for (const std::string& conflict : result.conflicts)
        console.err << "qkunpack: cannot extract: " << conflict << "\n";
    if (!result.conflicts.empty())
        return ExitInTheWay;
    if (!result.findings.faults.empty()) {
        Medium damaged = medium;
        damaged.findings = result.findings;
        WriteFaultLines(console.err, damaged);
        console.err << "qkunpack: " << medium.path << ": damaged; nothing extracted\n";
        return ExitBadInput;
    }
    if (!arguments.quiet) {
        for (const ExtractTarget* target : result.written)
            console.out << target->path << "\n";
        for (const ExtractTarget& target : plan)
            if (target.kept)
                console.out << target.path
                            << (target.existing
                                    ? " skipped: it exists (--skip-existing)\n"
                                    : " kept: it exists, and the setup program keeps .LIB and .DTP files\n");
    }
    return ExitOk;
}

int RunCommand(const Arguments& arguments, Console& console)
{
    if (arguments.command == "list")
        return List(arguments, console);
    if (arguments.command == "test")
        return Test(arguments, console);
    return ExtractFiles(arguments, console);
}

// Under --json a failure is a JSON object too; otherwise one line on err.
int ReportFailure(const Arguments& arguments, Console& console, int code, const std::string& message)
{
    if (arguments.json)
        WriteJsonError(console.out, arguments.command, arguments.medium, code, message);
    else
        console.err << "qkunpack: " << message << "\n";
    return code;
}

}  // namespace

int RunUnpack(const std::vector<std::string>& list, Console& console)
{
    Arguments arguments;
    CLI::App app(Description, "qkunpack");
    DescribeCommandLine(app, arguments);
    const int parsed = ParseToolArguments(app, list, console.out, console.err);
    if (parsed >= 0)
        return parsed;
    try {
        return RunCommand(arguments, console);
    } catch (const UsageError& error) {
        ReportUsageError(app, error.what(), console.err);
        return ExitUsage;
    } catch (const Interrupted&) {
        return ReportFailure(arguments, console, ExitInterrupted, "interrupted; nothing half-written is left");
    } catch (const std::exception& error) {
        return ReportFailure(arguments, console, ExitFileError, error.what());
    }
}
