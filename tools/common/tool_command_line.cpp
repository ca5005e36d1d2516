/*
 * Gives a CLI11 app its version flag, footer and 80-column help, then turns a parse into either -1
 * or an exit code. PrepareToolApp installs the formatter that wraps the help ParseToolArguments
 * prints later, so it has to run first. CLI11 reports help, version and errors alike as
 * exceptions; the errors get their code and message from FailureOf and are printed by
 * ReportUsageError.
 */
#include "tool_command_line.h"

#include "tool_failure.h"

#include <algorithm>

const char* const ToolVersion = QK_VERSION;

// Written by hand, so a changed exit code needs its line changed here too. In a footer, the
// leading spaces keep FillParagraphs from joining these lines, which therefore have to stay within
// 80 columns themselves.
const char* const ExitCodesHelp = "Exit codes (the same list for qkpack and qkunpack):\n"
                                  "  0    done; qkunpack test: the medium is sound\n"
                                  "  1    bad input: qkunpack: the medium is damaged (one line per fault);\n"
                                  "       qkpack: the inputs cannot make a medium\n"
                                  "  2    wrong usage (a bare call prints the usage); qkunpack: no file selected\n"
                                  "  3    a file could not be read or written (or an internal error)\n"
                                  "  4    a file is in the way (--force)\n"
                                  "  5    qkpack: the medium does not fit the volumes the setup executable reads\n"
                                  "  6    qkpack: the written medium does not read back as meant\n"
                                  "  7    qkpack: the sign command failed, or changed more than a signature\n"
                                  "  130  interrupted (Ctrl-C, SIGTERM or SIGHUP); nothing half-written is left\n";

constexpr std::size_t HelpWidth = 80;
constexpr std::size_t OptionColumn = 30;  // where an option's description starts

// An option's line of the help, its description wrapped at spaces to the help's
// width, each further line starting under the first.
static std::string WrapOptionLine(const std::string& line)
{
    if (line.size() <= HelpWidth || line.size() < OptionColumn)
        return line;
    std::string wrapped = line.substr(0, OptionColumn);
    std::size_t room = HelpWidth - OptionColumn;
    std::size_t at = OptionColumn;
    while (line.size() - at > room) {
        // The search includes the position just past the room: with at = 30 a space at index 80
        // counts, since the piece before it, 30 to 79, is exactly 50 characters.
        std::size_t cut = line.rfind(' ', at + room);
        // A word longer than the room is not split: the cut moves to the first space after it and
        // that line runs over the width.
        if (cut == std::string::npos || cut <= at)
            cut = line.find(' ', at + room);
        if (cut == std::string::npos)
            break;
        wrapped += line.substr(at, cut - at) + "\n" + std::string(OptionColumn, ' ');
        at = cut + 1;
    }
    return wrapped + line.substr(at);
}

// The text filled anew to the help's width: each run of lines that start with a
// letter or a sign is one paragraph; blank and indented lines (lists, examples) stay
// as they are.
static std::string FillParagraphs(const std::string& text)
{
    std::string filled, paragraph;
    // Writes the collected paragraph out in lines of at most 80 characters where spaces allow, and
    // empties it for the next one. With nothing collected it writes nothing, so consecutive blank
    // lines may each call it.
    const auto flush = [&] {
        std::size_t at = 0;
        while (paragraph.size() - at > HelpWidth) {
            std::size_t cut = paragraph.rfind(' ', at + HelpWidth);
            if (cut == std::string::npos || cut <= at)
                break;
            filled += paragraph.substr(at, cut - at) + "\n";
            at = cut + 1;
        }
        if (at < paragraph.size())
            filled += paragraph.substr(at) + "\n";
        paragraph.clear();
    };
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // At the last line end is text.size(), so start passes it and the loop stops; a final line
        // feed adds no empty line.
        start = end + 1;
        if (line.empty() || line.front() == ' ') {
            // The paragraph has to go out before the line that ends it, or the two would change
            // places.
            flush();
            filled += line + "\n";
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    // A text that ends in a paragraph has no blank line after it to trigger the flush.
    flush();
    return filled;
}

// CLI11's formatter, with the options' descriptions and the footer filled to 80
// columns.
class WrappingFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* option, bool isPositional) const override
    {
        const std::string text = CLI::Formatter::make_option(option, isPositional);
        std::string wrapped;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            // Each line is wrapped by itself, and a line feed is put back only where the text had
            // one.
            wrapped += WrapOptionLine(text.substr(start, end - start)) + (end < text.size() ? "\n" : "");
            start = end + 1;
        }
        return wrapped;
    }

    std::string make_footer(const CLI::App* app) const override
    {
        return app->get_footer().empty() ? std::string() : FillParagraphs(app->get_footer()) + "\n";
    }
};

void PrepareToolApp(CLI::App& app, const std::string& footer)
{
    // The name is read here, so the app must have it already. CLI11 hands this text back in
    // CallForVersion.
    app.set_version_flag("--version", app.get_name() + " " + ToolVersion);
    app.footer(footer);
    app.formatter(std::make_shared<WrappingFormatter>());
    // Set after the formatter is replaced, as it applies to the object installed now. The width
    // has to equal the column at which WrapOptionLine splits name from description.
    app.get_formatter()->column_width(OptionColumn);
}

// The command the arguments reached: the tool, or the subcommand named.
static const CLI::App& Reached(const CLI::App& app)
{
    // Without a filter, CLI11 returns the subcommands that were parsed, not those defined; before
    // a parse the result is the app itself.
    const auto commands = app.get_subcommands();
    return commands.empty() ? app : *commands.front();
}

static std::string CommandName(const CLI::App& app)
{
    const CLI::App& reached = Reached(app);
    // Comparing addresses works because Reached returns a reference to app itself when no
    // subcommand was parsed. For "qkunpack test" the result is "qkunpack test", for a bare tool
    // its own name.
    return &reached == &app ? app.get_name() : app.get_name() + " " + reached.get_name();
}

void ReportUsageError(const CLI::App& app, const std::string& message, std::ostream& err)
{
    err << app.get_name() << ": " << message << "\nTry \"" << CommandName(app) << " --help\".\n";
}

int ParseToolArguments(CLI::App& app, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.empty()) {
        out << app.help();
        return ExitUsage;
    }
    // CLI11's parse of a vector takes the arguments from its back, so the first one has to stand
    // last.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // The help and version exceptions derive from ParseError too, so their handlers must come
    // before it; otherwise --help would end as a usage error.
    try {
        app.parse(reversed);
        return -1;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
    } catch (const CLI::ParseError&) {
        const ToolFailure failure = FailureOf(std::current_exception());
        ReportUsageError(app, failure.Message, err);
        return failure.Code;
    }
    return ExitOk;
}
