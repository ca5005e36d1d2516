/*
 * Turns the command line into a PackOptions with CLI11 and holds the text of the help. Each option
 * is bound to a field of the caller's options, which the library fills while parsing; relations
 * between options (required, needs, excludes) are declared along with them, and one rule that
 * these cannot express is checked in a callback at the end. Only the form of the arguments is
 * judged here. The rules on files, folders and volumes that the help describes are applied later,
 * when RunQkpack hands the options to Pack.
 */
#include "pack_options.h"

#include "tools/common/tool_command_line.h"

static const char* const Description =
    "qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR [OPTIONS] MEMBER...\n"
    "qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR [OPTIONS]\n"
    "       --members DIR [--order LIST | --exclude PATTERN...]\n"
    "\n"
    "Builds the installation medium of Quillmark Setup in OUTDIR: a copy of the setup\n"
    "executable with the member table appended (under the setup executable's own file\n"
    "name), and the volumes Quillmar.001 to at most Quillmar.004, which together hold\n"
    "the compressed main program and members.\n";

// Written out by hand, so a change to the litter patterns in DefaultExcludes, the volume names or
// the name rules does not reach this text by itself.
static const char* const Footer =
    "The members: the files given (MEMBER...), in table order; or with --members DIR\n"
    "and --order LIST the names LIST gives, one a line, each read from DIR (a UTF-8\n"
    "byte-order mark, CR LF, blanks at the ends of lines, blank lines and lines that\n"
    "start with \"#\" are passed over); or with --members DIR alone every file of DIR\n"
    "in name order. With --members DIR qkpack names every file of DIR that it does not\n"
    "pack, and why: subfolders and other entries that are not files; files named as\n"
    "the main program; files of a medium (Setup.exe, SetupDisk2.exe to SetupDisk4.exe,\n"
    "Quillmar.001 to .004, any executable that carries a member table); without\n"
    "--order, the files an --exclude PATTERN matches (\"*\" any run of characters,\n"
    "\"?\" any one, letter case ignored) and editor and system litter (unless\n"
    "--no-default-excludes): *~ .*.swp .*.swo .#* #*# .DS_Store ._* Thumbs.db\n"
    "ehthumbs.db desktop.ini .directory; with --order, every file the list leaves out.\n"
    "Names are taken as UTF-8 and stored in Windows-1252, the code page Setup writes\n"
    "them in. Every name must be a file name that Windows creates as written: 1 to 19\n"
    "characters, no control character nor \\ / : * ? \" < > |, no dot or space at the\n"
    "end, no device name such as CON or LPT1.TXT; no two names may differ only in\n"
    "letter case, and none may be the main program's (Quillmark.Exe). The main\n"
    "program must be a Windows program (an MZ image with a PE header).\n"
    "\n"
    "The volumes: the setup executable says how many volumes it reads (its DiskCount,\n"
    "a mark that Setup.exe and SetupDisk2.exe to SetupDisk4.exe of this project carry),\n"
    "and qkpack cuts exactly that many. A setup executable without the mark, or one that\n"
    "already carries a member table, is refused.\n"
    "\n"
    "The output folder must not be the members folder nor hold the setup executable,\n"
    "the main program or a member given. It may hold an earlier medium, which is\n"
    "replaced (its volumes in any letter case are removed); anything else in it needs\n"
    "--force. Every file is written under a temporary name and renamed when all are\n"
    "written and checked: after a failure or an interrupt, none of them is left. While\n"
    "it compresses, qkpack expands the stream it writes and compares the result with\n"
    "the inputs read again; once written, the volumes must read back as that stream.\n"
    "\n"
    "Signing: --sign-command CMD runs the publisher's signing step (Authenticode) on\n"
    "the uninstaller, once qkpack has appended its copy of the member table and before\n"
    "it is compressed, and on the setup executable once its member table is in, before\n"
    "the read-back check, which then checks the signed files. CMD gets a copy of the\n"
    "file, named Setup.exe or UnInstal.Exe in a folder of its own, as its last argument,\n"
    "and must sign it in place; it runs through /bin/sh (on Windows without a shell),\n"
    "with the path passed apart from the command's text, so that no file name can\n"
    "change what it does. What comes back must be the same file with a signature at\n"
    "its end. For example, with a script sign.sh that runs\n"
    "  osslsigncode sign -certs cert.pem -key key.pem -in \"$1\" -out \"$1.s\"\n"
    "  mv \"$1.s\" \"$1\"\n"
    "give --sign-command 'sh sign.sh'. An uninstaller that is signed already is\n"
    "refused, since the table breaks its signature; a signed setup executable loses its\n"
    "signature in the medium for the same reason (sign the medium instead).\n"
    "\n";

// The result steers RunQkpack: zero or more ends the run with that exit code, a negative value
// lets it go on to pack.
int ParsePackOptions(const std::vector<std::string>& arguments, PackOptions& options, std::ostream& out,
                     std::ostream& err)
{
    // The app keeps references to the fields of options, so a field whose option is not given
    // keeps the value it had before the call.
    CLI::App app(Description, "qkpack");
    PrepareToolApp(app, std::string(Footer) + ExitCodesHelp);

    app.add_option("--setup", options.SetupFile, "The setup executable as built, without a member table")
        ->type_name("FILE")
        ->required()
        ->group("Inputs");
    app.add_option("--main", options.MainFile, "The main program (installed as Quillmark.Exe)")
        ->type_name("FILE")
        ->required()
        ->group("Inputs");
    // A name without dashes makes this a positional argument, and the vector keeps the order of
    // the command line, which becomes the table order. The pointer is kept for the exclusion
    // below.
    auto* members = app.add_option("MEMBER", options.MemberFiles, "The member files, in table order")
                        ->type_name("FILE")
                        ->group("Inputs");
    // The exclusion works both ways: "--members DIR a.txt" fails whichever of the two comes first.
    auto* folder = app.add_option("--members", options.MembersFolder,
                                  "The folder of the members (all its files, or those --order lists)")
                       ->type_name("DIR")
                       ->group("Inputs")
                       ->excludes(members);
    // A list holds bare names that are read from DIR, so --order without --members is refused
    // while parsing.
    app.add_option("--order", options.OrderFile, "The member names in table order, one a line")
        ->type_name("LIST")
        ->group("Inputs")
        ->needs(folder);
    // Repeated uses add up: --exclude "*.bak" --exclude "*.tmp" gives two patterns. They need
    // quotes in a shell, which would otherwise expand them to file names first.
    app.add_option("--exclude", options.Excludes, "Leave out the files of DIR that PATTERN matches; repeatable")
        ->type_name("PATTERN")
        ->group("Inputs")
        ->needs(folder);
    app.add_flag("--no-default-excludes", options.NoDefaultExcludes,
                 "Pack the editor and system litter of DIR too (the list is below)")
        ->group("Inputs")
        ->needs(folder);
    auto* uninstaller = app.add_option("--uninstaller", options.UninstallerName,
                                       "The member that gets the member table appended, so that it can "
                                       "learn what was installed (default: UnInstal.Exe)")
                            ->type_name("NAME")
                            ->group("Inputs");
    // The conflict arises only when --uninstaller is typed; its default name does not count as
    // given.
    app.add_flag("--no-uninstaller", options.NoUninstaller,
                 "Pack a product without UnInstal.Exe (its uninstall entry then names a missing file)")
        ->group("Inputs")
        ->excludes(uninstaller);

    // The range is tested while parsing, so 5 fails before any file is opened. The empty
    // description keeps the range out of the help, where CLI11 would add it after N.
    app.add_option("--volumes", options.Volumes, "Check that the setup executable reads N volumes")
        ->type_name("N")
        ->check(CLI::Range(1, 4).description(""))
        ->group("Volumes");
    app.add_option("--disk-count", options.DiskCount, "The same check: the setup executable's DiskCount is N")
        ->type_name("N")
        ->check(CLI::Range(1, 4).description(""))
        ->group("Volumes");
    // Zero cannot be typed, since CutSizes takes it to mean no limit. Both bounds are cast because
    // Range needs them of one type. With 1457664 and a setup executable that reads 2 volumes, at
    // most 2915328 bytes fit; a stream of 3000000 is refused, and the message gives 1500000 as the
    // smallest size for two.
    app.add_option("--max-volume-size", options.MaxVolumeSize,
                   "Refuse volumes larger than BYTES (e.g. 1457664 for 1.44 MB disks)")
        ->type_name("BYTES")
        ->check(CLI::Range(std::int64_t(1), std::int64_t(2147483647)).description(""))
        ->group("Volumes");

    // A callback, because the flag selects an enum value instead of setting a bool; without it
    // Mode stays as PackOptions has it.
    app.add_flag_callback(
           "--fast", [&options] { options.Mode = ParseMode::Greedy; },
           "The longest match at every place: about twice as fast, a stream 2 to 6 % larger "
           "(for quick test builds)")
        ->group("Compression");

    // Takes a single argument, so a command with blanks must be quoted as a whole: in
    // --sign-command sh sign.sh, the second word would be read as a MEMBER. An empty command means
    // no signing to WriteMedium.
    app.add_option("--sign-command", options.SignCommand,
                   "Sign the uninstaller and the setup executable with CMD, given the file as its last argument")
        ->type_name("CMD")
        ->group("Signing");

    app.add_option("-o,--output", options.OutputFolder, "The folder for the medium; it is made when missing")
        ->type_name("OUTDIR")
        ->required()
        ->group("Output");
    // Lifts the refusal in OpenOutputFolder only. The volumes and setup executables of an earlier
    // medium are still removed after the commit.
    app.add_flag("--force", options.Force, "Write into a folder that holds other files (they are left alone)")
        ->group("Output");
    // Pack skips Summarize altogether, so the notes it sends to console.Err, such as the one on a
    // medium without a checksum, are dropped as well.
    app.add_flag("-q,--quiet", options.Quiet, "No progress and no summary; errors are still reported")->group("Output");

    // Neither source of members can be marked required, as each is valid without the other; the
    // exclusion above forbids both, and this check forbids none. It runs once parsing is complete,
    // so --help alone does not trip over it.
    app.callback([&] {
        if (options.MembersFolder.empty() && options.MemberFiles.empty())
            throw CLI::ValidationError("no member given: name the member files, or --members DIR");
    });
    // Comes last, since an option added after parsing would not be recognized.
    return ParseToolArguments(app, arguments, out, err);
}
