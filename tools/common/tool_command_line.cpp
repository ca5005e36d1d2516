#include "tool_command_line.h"

#include <algorithm>

const char* const ToolVersion = QK_VERSION;

const char* const ExitCodesHelp = "Exit codes (the same list for qkpack and qkunpack):\n"
                                  "  0    done; qkunpack test: the medium is sound\n"
                                  "  1    bad input: qkunpack: the medium is damaged (one line per fault);\n"
                                  "       qkpack: the inputs cannot make a medium\n"
                                  "  2    wrong usage (a bare call prints the usage); qkunpack: no file selected\n"
                                  "  3    a file could not be read or written\n"
                                  "  4    a file is in the way (--force)\n"
                                  "  5    qkpack: the medium does not fit the volumes the setup executable reads\n"
                                  "  6    qkpack: the written medium does not read back as meant\n"
                                  "  7    qkpack: the sign command failed, or changed more than a signature\n"
                                  "  130  interrupted (Ctrl-C, SIGTERM or SIGHUP); nothing half-written is left\n";

void PrepareToolApp(CLI::App& app, const std::string& footer)
{
    app.set_version_flag("--version", app.get_name() + " " + ToolVersion);
    app.footer(footer);
    app.get_formatter()->column_width(30);
}

// The command the arguments reached: the tool, or the subcommand named.
static const CLI::App& Reached(const CLI::App& app)
{
    const auto commands = app.get_subcommands();
    return commands.empty() ? app : *commands.front();
}

static std::string CommandName(const CLI::App& app)
{
    const CLI::App& reached = Reached(app);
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
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
        return -1;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
    } catch (const CLI::ParseError& error) {
        ReportUsageError(app, error.what(), err);
        return ExitUsage;
    }
    return ExitOk;
}
