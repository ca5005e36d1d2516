/*
 * Turns the command line of qkunpack into one of three commands and their outcome into an exit
 * code. RunUnpack has the arguments parsed into one Arguments object, and RunCommand passes it to
 * List, Test or ExtractFiles, which each start with OpenMedium. Faults of the medium are collected
 * as findings, printed, and lead to ExitBadInput. Other failures are exceptions, which RunUnpack
 * catches and reports in one place.
 */
#include "command_line.h"

#include "extraction.h"
#include "medium.h"
#include "report.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/tool_command_line.h"
#include "tools/common/tool_failure.h"
#include "tools/common/tool_paths.h"

#include "package/file_names.h"

static const char* const Description =
    "qkunpack list    MEDIUM [--json | -v] [VOLUME OPTIONS]\n"
    "qkunpack test    MEDIUM [--json] [-q] [VOLUME OPTIONS]\n"
    "qkunpack extract MEDIUM [NAME...] [-d DIR] [--flat] [--force | --skip-existing]\n"
    "                 [--only PATTERN]... [--exclude PATTERN]... [-q]\n"
    "                 [VOLUME OPTIONS]\n"
    "\n"
    "Lists, tests and extracts a Quillmark installation medium without running it.\n"
    "MEDIUM is its setup executable (Setup.exe), or the folder that holds it\n"
    "(Setup.exe or SetupDisk2.exe to SetupDisk4.exe, any letter case): the trailer\n"
    "there lists the member files; the compressed data is in the volumes Quillmar.001\n"
    "to Quillmar.004 (any letter case) beside it. \"qkunpack COMMAND --help\"\n"
    "describes each command.\n"
    "\n"
    "A signed setup executable ends in the certificate table of its Authenticode\n"
    "signature, and the trailer lies just before it. list and test report the\n"
    "signature: the table's size, the signer named in it, and whether the trailer\n"
    "lies inside the signed range. They do not check its cryptography: that is the\n"
    "work of \"osslsigncode verify\".\n";

static const char* const ListText = "The main program and every member: offset and size in the expanded data, and\n"
                                    "where the setup program puts it (destination folder, Windows help folder for\n"
                                    ".HLP, destination but kept if present for .LIB and .DTP); the expanded size, the\n"
                                    "volumes and the compressed size. With -v, the CRC-32 each file carries of its\n"
                                    "own in the integrity record (\"-\" for none: the main program never has one).\n";

static const char* const TestText =
    "Decodes everything and checks the medium as the setup program does: the trailer\n"
    "(names Windows creates as written, no two alike, none the main program's; the\n"
    "members one contiguous run from the end of the main program to the expanded size),\n"
    "every volume present and a regular file, and that the compressed data is long\n"
    "enough for the expanded size and ends with it. Compressed bytes the decoder never\n"
    "uses are a note. When the trailer carries the integrity record (qkpack writes\n"
    "the CRC-32 of the expanded data, and of each member where the names leave room,\n"
    "into the spare name bytes), the decoded data must match it; a mismatch names each\n"
    "member whose own CRC-32 fails, and the files the check cannot clear, which carry\n"
    "no CRC-32 of their own (the main program, and a member whose name leaves no\n"
    "room). Without the record the content itself cannot be verified.\n"
    "Exit code 0 only for a sound medium.\n";

static const char* const ExtractText =
    "Writes the main program and the members into DIR (the current folder unless -d is\n"
    "given), help files into DIR/help. Every file is written under a temporary name and\n"
    "renamed into place only when the whole decode is good. A medium with any fault\n"
    "that test finds is refused and nothing is written; names are never taken as paths,\n"
    "and no file is written through a link qkunpack did not make. An existing .LIB\n"
    "or .DTP file is kept, as the setup program keeps it, and named; --force replaces\n"
    "it too, as every other existing file (as unzip -o does). NAME... and --only select\n"
    "files by name (\"*\" is any run of characters, \"?\" any one, letter case is\n"
    "ignored); --exclude leaves files out.\n";

// AddCommand puts this into the help of each command, between the command's own text and the exit
// codes.
static const char* const VolumeText =
    "The trailer does not say how many volumes there are (the count is built into the\n"
    "setup program): without --volumes, the volumes present from Quillmar.001 on in\n"
    "sequence are used, and a gap in the sequence is a fault.\n"
    "\n";

namespace {

// The three commands share these fields, which works because just one command is accepted per run.
// The parser writes into them by reference, so the object must stay in place until parsing is
// done.
struct Arguments {
    std::string Command;
    std::string Medium;
    bool Json = false;
    bool Quiet = false;
    bool Technical = false;  // list -v
    VolumeOptions Volumes;
    ExtractOptions Extract;
    // Kept apart from the --only patterns while parsing; ExtractFiles joins the two lists.
    std::vector<std::string> Names;  // extract: the files selected by name
};

// Adds a command with what all three have in common: MEDIUM, the volume options and the end of the
// help text. The caller adds the command's own options to the one returned.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* what, const char* text, Arguments& arguments)
{
    CLI::App* command = app.add_subcommand(name, what);
    command->add_option("MEDIUM", arguments.Medium, "The setup executable of the medium, or its folder")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--volume-dir", arguments.Volumes.Folder,
                     "Look for the volumes in DIR (default: the folder of MEDIUM)")
        ->type_name("DIR")
        ->group("Volumes");
    command->add_option("--volumes", arguments.Volumes.Count, "The medium has N volumes (1 to 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 4).description(""))
        ->group("Volumes");
    command->footer(std::string(text) + "\n" + VolumeText + ExitCodesHelp);
    // Runs once the command has been parsed, and so tells RunCommand which one was given. The
    // pointer name is kept until then, so it must be a literal or live as long.
    command->final_callback([&arguments, name] { arguments.Command = name; });
    return command;
}

void DescribeCommandLine(CLI::App& app, Arguments& arguments)
{
    PrepareToolApp(app, ExitCodesHelp);
    // Exactly one command must be given; RunCommand relies on this when it takes whatever is not
    // list or test for extract.
    app.require_subcommand(1);

    CLI::App* list = AddCommand(app, "list", "Lists the files of the medium and where they go.", ListText, arguments);
    list->add_flag("--json", arguments.Json, "One JSON object on standard output (see report.h)");
    list->add_flag("-v,--verbose", arguments.Technical, "A technical listing: each file's own CRC-32 too");

    CLI::App* test = AddCommand(app, "test", "Decodes the medium and reports every fault.", TestText, arguments);
    test->add_flag("--json", arguments.Json, "One JSON object on standard output");
    test->add_flag("-q,--quiet", arguments.Quiet, "No progress, and only faults are printed");

    CLI::App* extract =
        AddCommand(app, "extract", "Writes the files of the medium into a folder.", ExtractText, arguments);
    extract->add_option("NAME", arguments.Names, "Only the files of these names (patterns as --only)")
        ->type_name("NAME");
    extract
        ->add_option("-d,--directory", arguments.Extract.Folder,
                     "The folder to write into (created when missing; default: the current folder)")
        ->type_name("DIR");
    extract->add_flag("--flat", arguments.Extract.Flat, "Help files into DIR too");
    // Kept in a variable so that --skip-existing can exclude it: the two give opposite orders for
    // an existing file, and the parser refuses them together.
    auto* force =
        extract->add_flag("--force", arguments.Extract.Force, "Replace existing files, .LIB and .DTP files too");
    extract
        ->add_flag("--skip-existing", arguments.Extract.SkipExisting,
                   "Leave existing files as they are and write the others")
        ->excludes(force);
    // An option that fills a vector would otherwise take the words after it as well. With this,
    // "--only *.HLP README.TXT" has one pattern, and README.TXT is left to be a NAME.
    extract->add_option("--only", arguments.Extract.Patterns, "Only the files whose names match; repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    extract->add_option("--exclude", arguments.Extract.Excluded, "Leave out the files whose names match; repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    extract->add_flag("-q,--quiet", arguments.Quiet, "No progress, and no list of the files written");
}

// Lists what OpenMedium found without decoding, hence no stream report for the JSON. A medium with
// faults is still listed, but the exit code is ExitBadInput.
int List(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.Medium, arguments.Volumes);
    if (arguments.Json)
        WriteJson(console.Out, "list", medium, nullptr);
    else
        WriteListText(console.Out, console.Err, medium, arguments.Technical);
    return medium.Findings.Faults.empty() ? ExitOk : ExitBadInput;
}

int Test(const Arguments& arguments, Console& console)
{
    // Not const, unlike in List: CheckStream adds the faults of the decoded data to the findings
    // made on opening, and the exit code is taken from both.
    Medium medium = OpenMedium(arguments.Medium, arguments.Volumes);
    StreamReport stream;
    // Without a trailer, all volumes and a size that is not negative there is nothing to decode;
    // the reports then get a null stream instead of an empty one that would look like a result.
    const bool decodable = medium.HasTrailer && medium.AllVolumesPresent() && medium.ExpandedSize >= 0;
    if (decodable) {
        // The bar lives in this block only, so it is gone before the report is written.
        ProgressBar bar(console.Err, console.Progress && !arguments.Quiet, "testing");
        // The bytes are not needed here, only the progress; true lets the decoder go on. The
        // position is that of the block's start, so a block of 500 bytes at 1000 shows 1500.
        stream = ExpandMedium(medium, [&](const std::uint8_t*, std::size_t size, std::int64_t position) {
            bar.Show(position + static_cast<std::int64_t>(size), medium.ExpandedSize);
            return true;
        });
        CheckStream(medium, stream, medium.Findings);
    }
    // JSON comes first: with --json, -q changes only the progress bar, not the report.
    if (arguments.Json)
        WriteJson(console.Out, "test", medium, decodable ? &stream : nullptr);
    else if (arguments.Quiet)
        WriteFaultLines(console.Err, medium, medium.Findings);
    else
        WriteTestText(console.Out, console.Err, medium, decodable ? &stream : nullptr);
    return medium.Findings.Faults.empty() ? ExitOk : ExitBadInput;
}

// Joins the quoted patterns with commas; an empty list gives an empty text.
std::string PatternList(const std::vector<std::string>& patterns)
{
    std::string text;
    for (const std::string& pattern : patterns)
        text += (text.empty() ? "" : ", ") + QuotedText(pattern);
    return text;
}

// What the selection asked for, as typed, for the message when nothing matches it.
std::string SelectionText(const ExtractOptions& options)
{
    // Each part starts with a space because the caller puts the text right after the medium's
    // name. Patterns alone give "matches ...", exclusions alone "is left by --exclude ...", and
    // both are joined by "and is not excluded by".
    std::string text;
    if (!options.Patterns.empty())
        text += " matches " + PatternList(options.Patterns);
    if (!options.Excluded.empty())
        text += (text.empty() ? " is left by --exclude " : " and is not excluded by --exclude ") +
                PatternList(options.Excluded);
    return text;
}

// Looks for faults twice: those known on opening stop it before anything is planned, and those
// found in decoding come back in the result of Extract. Both end with the same message and
// ExitBadInput.
int ExtractFiles(const Arguments& arguments, Console& console)
{
    const Medium medium = OpenMedium(arguments.Medium, arguments.Volumes);
    if (!medium.Findings.Faults.empty()) {
        WriteFaultLines(console.Err, medium, medium.Findings);
        console.Err << "qkunpack: " << PrintableText(medium.Path) << ": damaged; nothing extracted\n";
        return ExitBadInput;
    }
    // Two sets of options are kept: typed holds the patterns as the user wrote them, for the error
    // message, and options holds them converted by MemberNameTyped, for the matching.
    ExtractOptions typed = arguments.Extract;
    // A NAME is just one more pattern beside those of --only, so both select files in the same
    // way.
    typed.Patterns.insert(typed.Patterns.end(), arguments.Names.begin(), arguments.Names.end());
    ExtractOptions options = typed;
    for (auto* patterns : {&options.Patterns, &options.Excluded})
        for (std::string& pattern : *patterns)
            pattern = MemberNameTyped(pattern);
    const std::vector<ExtractTarget> plan = PlanExtraction(medium, options);
    // A selection that matches nothing is a usage error and not an empty success, so a mistyped
    // name does not end with ExitOk.
    if (plan.empty())
        throw UsageError("no file of " + QuotedText(medium.Path) + SelectionText(typed));
    ExtractResult result;
    {
        ProgressBar bar(console.Err, console.Progress && !arguments.Quiet, "extracting");
        result = Extract(medium, plan, options, [&](std::int64_t done, std::int64_t total) { bar.Show(done, total); });
    }
    // Conflicts are named one by one before returning, so the user sees them all in one run; they
    // take precedence over faults in the exit code.
    for (const std::string& conflict : result.Conflicts)
        console.Err << "qkunpack: cannot extract: " << conflict << "\n";
    if (!result.Conflicts.empty())
        return ExitInTheWay;
    if (!result.Findings.Faults.empty()) {
        WriteFaultLines(console.Err, medium, result.Findings);
        console.Err << "qkunpack: " << PrintableText(medium.Path) << ": damaged; nothing extracted\n";
        return ExitBadInput;
    }
    if (!arguments.Quiet) {
        // Written holds pointers to targets and not copies, so the plan must stay alive and
        // unchanged until the list is printed.
        for (const ExtractTarget* target : result.Written)
            console.Out << PrintableText(target->Path) << "\n";
        // Files left alone are named too, after those written. Existing tells the two reasons
        // apart: --skip-existing, or the rule for .LIB and .DTP files.
        for (const ExtractTarget& target : plan)
            if (target.Kept)
                console.Out << PrintableText(target.Path)
                            << (target.Existing
                                    ? " skipped: it exists (--skip-existing)\n"
                                    : " kept: it exists, and the setup program keeps .LIB and .DTP files\n");
    }
    return ExitOk;
}

// The parser has accepted only the three commands, so what is left after list and test is extract.
int RunCommand(const Arguments& arguments, Console& console)
{
    if (arguments.Command == "list")
        return List(arguments, console);
    if (arguments.Command == "test")
        return Test(arguments, console);
    return ExtractFiles(arguments, console);
}

// Under --json a failure is a JSON object too; otherwise one line on err.
int ReportFailure(const Arguments& arguments, Console& console, int code, const std::string& message)
{
    // The JSON goes to standard output, where a caller that asked for --json reads the result.
    // extract has no such flag, so its failures take the other branch.
    if (arguments.Json)
        WriteJsonError(console.Out, arguments.Command, arguments.Medium, code, message);
    else
        console.Err << "qkunpack: " << message << "\n";
    return code;
}

}  // namespace

int RunUnpack(const std::vector<std::string>& list, Console& console)
{
    // Declared before app, whose options and callbacks refer to it, so that it is destroyed after
    // app.
    Arguments arguments;
    CLI::App app(Description, "qkunpack");
    DescribeCommandLine(app, arguments);
    const int parsed = ParseToolArguments(app, list, console.Out, console.Err);
    // A result of 0 or more is an exit code: the parser has already answered, and no command is to
    // run.
    if (parsed >= 0)
        return parsed;
    try {
        return RunCommand(arguments, console);
    } catch (...) {
        // Called inside the handler, since current_exception gives the exception only while it is
        // being handled. FailureOf turns it into a code, a message and whether it was a usage
        // error.
        const ToolFailure failure = FailureOf(std::current_exception());
        // A usage error found while the command runs, such as a selection that matches nothing, is
        // reported with app, as text on the error stream even under --json.
        if (failure.Usage) {
            ReportUsageError(app, failure.Message, console.Err);
            return failure.Code;
        }
        return ReportFailure(arguments, console, failure.Code, failure.Message);
    }
}
