// qkpack's command line and its checks of the inputs, in-process: every bad input
// gives its message and exit code and leaves nothing in the output folder; the
// members come from the files given, an order file or a folder, and what a folder's
// listing leaves out is named; the help fits a terminal.

#include "qkpack_fixture.h"

#include <algorithm>

#include <sys/stat.h>

using namespace QkpackFixture;

namespace {

// Every refusal comes before anything is compressed or written: the output folder
// keeps only what it held.
TEST_F(QkpackTest, BadInputsAreRefusedAndLeaveNothingBehind)
{
    // This file is no part of a medium, and the cases built from Inputs() carry no --force, which
    // alone would end in exit code 4. The cases that expect another code therefore also show that
    // an input fault is reported ahead of the foreign file.
    Put(Out() / "keep.txt", "a file of the maker's own");
    // The name has 20 characters, 16 before the extension and 4 with the dot and txt, so it is one
    // over the limit of 19.
    Put(root_ / "in/TwentyCharacters.txt", "x");
    // A backslash and a colon are ordinary characters in a POSIX file name, so these files can
    // really exist under the names the lists give. The refusal is then due to the name, with exit
    // code 1, and not to a missing file, which gives 3. The entry with a slash names a real file
    // in the folder sub, and that folder also serves the cases that pass a folder as main program
    // or as member.
    Put(root_ / "in/sub\\A.txt", "x");
    Put(root_ / "in/sub/A.txt", "x");
    Put(root_ / "in/C:A.txt", "x");
    // The lists for the bad names end with UnInstal.Exe, so that the missing uninstaller is no
    // second fault beside the one under test.
    Put(root_ / "in/long.txt", "TwentyCharacters.txt\nUnInstal.Exe\n");
    Put(root_ / "in/backslash.txt", "sub\\A.txt\nUnInstal.Exe\n");
    Put(root_ / "in/slash.txt", "sub/A.txt\nUnInstal.Exe\n");
    Put(root_ / "in/colon.txt", "C:A.txt\nUnInstal.Exe\n");
    // The bad entry stands second here, and the expected message says member 2: members are
    // counted from 1 in the order of the list.
    Put(root_ / "in/dot.txt", "Quill.hlp\n.\nUnInstal.Exe\n");
    Put(root_ / "in/dotdot.txt", "..\nUnInstal.Exe\n");
    Put(root_ / "in/twice.txt", "Quill.hlp\nQUILL.HLP\nUnInstal.Exe\n");
    // This test makes no file CON.txt, nor one for several of the other names below. The expected
    // exit code is still 1 and not the 3 of a missing member, so the fault in the name has to
    // decide the code.
    Put(root_ / "in/device.txt", "CON.txt\nUnInstal.Exe\n");
    Put(root_ / "in/trailing.txt", "Notes.\nUnInstal.Exe\n");
    Put(root_ / "in/mainname.txt", "quillmark.exe\nUnInstal.Exe\n");
    Put(root_ / "in/star.txt", "*.txt\nUnInstal.Exe\n");
    // The two bytes are the UTF-8 form of U+03A9, valid text for which Windows-1252 has no code. A
    // hex escape takes in every hex digit that follows it; this one ends where it should because m
    // is not one.
    Put(root_ / "in/omega.txt", "\xCE\xA9mega.txt\nUnInstal.Exe\n");
    // The byte E9 is an accented e in Windows-1252, but in UTF-8 it opens a sequence of three
    // bytes, and the dot after it cannot continue one. The message shows the byte as an escape,
    // since it cannot be printed as UTF-8 text.
    Put(root_ / "in/latin1.txt", "Caf\xE9.txt\nUnInstal.Exe\n");
    // A blank line and a comment name nothing, so the list is read without fault and yields an
    // empty package. That is a bad input with exit code 1, while a command line that gives no
    // member in any form is a usage error with code 2.
    Put(root_ / "in/none.txt", "\n# nothing\n");
    Put(root_ / "in/missing.txt", "Quill.hlp\nGone.dat\nUnInstal.Exe\n");
    Put(root_ / "in/nouninstaller.txt", "Quill.hlp\n");
    Put(root_ / "in/NoMark.exe", "MZ an image without the mark");
    // The image already holds a mark for one volume, and the appended one says three, so the two
    // contradict each other.
    Put(root_ / "in/TwoMarks.exe", SetupImage(QK_DISK_COUNT_MARK(1)) + QK_DISK_COUNT_MARK(3));
    std::string many;
    // The names run from M0 to M255, which makes 256 distinct members, one more than the 255
    // allowed.
    for (int i = 0; i < 256; ++i) {
        Put(root_ / "in/many" / ("M" + std::to_string(i)), "m");
        many += "M" + std::to_string(i) + "\n";
    }
    // The list lies beside the folder it orders, not in it, so it is not one of that folder's
    // files. It names no UnInstal.Exe, which is why its case passes --no-uninstaller.
    Put(root_ / "in/many.txt", many);
    {
        // The temporary stream creates the file and closes it at the end of the statement;
        // resize_file needs a file that exists.
        std::ofstream(In("Huge.bin"));
        // The size is 2147483648 bytes, one more than the 2147483647 a package holds, so the main
        // program alone is over the limit. The cast comes before the shift because 1 shifted by 31
        // does not fit a 32-bit int.
        fs::resize_file(In("Huge.bin"), std::uintmax_t(1) << 31);  // sparse
    }
    // The command line is kept in parts so that a case can leave out or replace exactly one of
    // them and keep the rest valid.
    const Arguments setup{"--setup", In("Setup.exe")};
    const Arguments main{"--main", In("Quillmark.Exe")};
    // With --force, keep.txt is no reason to refuse the cases put together from these parts.
    const Arguments out{"-o", Out().string(), "--force"};
    const Arguments hlp{In("Quill.hlp"), In("UnInstal.Exe")};

    const struct {
        const char* What;
        Arguments Given;
        // In this table 1 stands for an input that was read but cannot be packed, 2 for a command
        // line that is wrong in itself, 3 for a file that cannot be read, and 5 for a volume count
        // that does not suit the setup executable.
        int ExitCode;
        // Only a part of standard error is compared, so a case holds even when the run reports
        // further lines.
        std::string Message;
    } cases[] = {
        {"20-character name", Inputs("long.txt"), 1, "\"TwentyCharacters.txt\" has 20 characters, more than 19"},
        {"backslash", Inputs("backslash.txt"), 1, "\"sub\\A.txt\" holds \"\\\", which a file name cannot hold"},
        {"slash", Inputs("slash.txt"), 1, "\"sub/A.txt\" holds \"/\", which a file name cannot hold"},
        {"colon", Inputs("colon.txt"), 1, "\"C:A.txt\" holds \":\", which a file name cannot hold"},
        {"star", Inputs("star.txt"), 1, "\"*.txt\" holds \"*\", which a file name cannot hold"},
        {"dot", Inputs("dot.txt"), 1, "member 2 \".\" ends in a dot or a space, which Windows strips"},
        {"dot dot", Inputs("dotdot.txt"), 1, "member 1 \"..\" ends in a dot or a space"},
        {"same name twice", Inputs("twice.txt"), 1,
         "member 2 \"QUILL.HLP\" has the name of member 1 \"Quill.hlp\" (letter case aside)"},
        {"device name", Inputs("device.txt"), 1, "member 1 \"CON.txt\" is a Windows device name"},
        {"trailing dot", Inputs("trailing.txt"), 1, "member 1 \"Notes.\" ends in a dot or a space"},
        {"main program's name", Inputs("mainname.txt"), 1,
         "member 1 \"quillmark.exe\" has the name of the main program \"Quillmark.Exe\""},
        {"no Windows-1252 form", Inputs("omega.txt"), 1,
         "member 1 \"\xCE\xA9mega.txt\" holds \"\xCE\xA9\", a character Windows-1252 does not have"},
        {"not UTF-8", Inputs("latin1.txt"), 1, "member 1 \"Caf\\xE9.txt\" is not UTF-8 text"},
        {"no member", Inputs("none.txt"), 1, "the package has no member"},
        {"256 members",
         setup + main + out + Arguments{"--no-uninstaller", "--members", In("many"), "--order", In("many.txt")}, 1,
         "256 members, more than 255"},
        {"2 GiB in all", setup + Arguments{"--main", In("Huge.bin")} + out + hlp, 1,
         "bytes; a package holds at most 2147483647"},
        {"missing member", Inputs("missing.txt"), 3, "member \"Gone.dat\""},
        {"missing main program", setup + Arguments{"--main", In("Nothing.Exe")} + out + hlp, 3, "the main program"},
        {"main program is a folder", setup + Arguments{"--main", In("sub")} + out + hlp, 3,
         "cannot read the main program " + In("sub") + ": it is a folder"},
        {"main program is text", setup + Arguments{"--main", In("Quill.hlp")} + out + Arguments{In("UnInstal.Exe")}, 1,
         "the main program " + In("Quill.hlp") +
             " is not a Windows program (an MZ image with a PE header), which Setup installs as Quillmark.Exe and "
             "starts"},
        {"a folder as a member", setup + main + out + Arguments{In("sub"), In("UnInstal.Exe")}, 3,
         "cannot read member \"sub\" " + In("sub") + ": it is a folder; give its files, or --members " + In("sub") +
             " to pack the files in it"},
        {"a medium's file as a member", setup + main + out + Arguments{In("Setup.exe")} + hlp, 1,
         "member 1 \"Setup.exe\" (" + In("Setup.exe") + ") is a file of a medium, no part of the product"},
        {"missing setup", Arguments{"--setup", In("None.exe")} + main + out + hlp, 3, "the setup executable"},
        {"missing member list", Inputs("absent.txt"), 3, "cannot read the member list"},
        {"no UnInstal.Exe", Inputs("nouninstaller.txt"), 1,
         "the product has no member UnInstal.Exe, which Setup registers as the uninstall command; add it, or "
         "pass --no-uninstaller"},
        {"uninstaller not a member", Inputs() + Arguments{"--uninstaller", "Remove.Exe"}, 1,
         "the uninstaller \"Remove.Exe\" is not a member"},
        {"uninstaller beyond ASCII not a member", Inputs() + Arguments{"--uninstaller", "Z\xC3\xA9.Exe"}, 1,
         "the uninstaller \"Z\xC3\xA9.Exe\" is not a member"},
        {"setup without the mark", Inputs("order.txt", "NoMark.exe"), 1,
         "NoMark.exe carries no DiskCount mark, so qkpack cannot tell how many volumes it reads. Give the "
         "Setup.exe or SetupDisk2.exe to SetupDisk4.exe that this project builds"},
        {"setup with two marks", Inputs("order.txt", "TwoMarks.exe"), 1, "carries more than one DiskCount mark"},
        {"three volumes for a one-volume setup", Inputs() + Arguments{"--volumes", "3", "--disk-count", "3"}, 5,
         "--volumes 3: the setup executable " + In("Setup.exe") +
             " reads 1 volume(s) (its DiskCount), so Setup "
             "would install a medium of 3 wrongly. Give SetupDisk3.exe"},
        {"disk count other than the mark", Inputs("order.txt", "SetupDisk2.exe") + Arguments{"--disk-count", "1"}, 5,
         "--disk-count 1: the setup executable"},
        {"unknown option", Inputs() + Arguments{"--frob"}, 2, "The following argument was not expected: --frob"},
        {"five volumes", Inputs() + Arguments{"--volumes", "5"}, 2, "--volumes: Value 5 not in range"},
        {"no setup", main + out + hlp, 2, "--setup is required"},
        {"no output", setup + main + hlp, 2, "--output is required"},
        {"both member forms", Inputs() + hlp, 2, "MEMBER excludes --members"},
        {"order without folder", setup + main + out + Arguments{"--order", In("order.txt")}, 2,
         "--order requires --members"},
        {"no member given", setup + main + out, 2, "no member given"},
        {"uninstaller and none", Inputs() + Arguments{"--uninstaller", "UnInstal.Exe", "--no-uninstaller"}, 2,
         "--uninstaller excludes --no-uninstaller"},
    };
    // The cases share one output folder that is not emptied between them. A file left behind by
    // one case therefore fails that case and the ones after it, so the first failure is the one to
    // look at.
    for (const auto& c : cases) {
        const RunResult run = Qkpack(c.Given);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
        EXPECT_EQ(OutputFiles(), std::set<std::string>{"keep.txt"}) << c.What;
    }
}

// Every input fault that can be known before compressing is reported at once, one a
// line, with the first one's exit code.
TEST_F(QkpackTest, ReportsEveryInputFaultAtOnce)
{
    // The run has three faults: a name that is too long, a main program that is text, and a member
    // that does not exist.
    Put(root_ / "in/TwentyCharacters.txt", "x");
    const RunResult run = Qkpack({"--setup", In("Setup.exe"), "--main", In("Quill.hlp"), "-o", Out().string(),
                                  In("TwentyCharacters.txt"), In("Gone.dat"), In("UnInstal.Exe")});
    // The missing member alone would give 3. The name fault is reported first, so its code wins.
    EXPECT_EQ(run.ExitCode, 1);
    // The whole of standard error is compared, which fixes the order too: the name comes before
    // the main program, and the unreadable member comes last, although the command line gives
    // --main first.
    EXPECT_EQ(run.Err, "qkpack: member 1 \"TwentyCharacters.txt\" has 20 characters, more than 19\n"
                       "qkpack: the main program " +
                           In("Quill.hlp") +
                           " is not a Windows program (an MZ image with a PE header), which Setup installs as "
                           "Quillmark.Exe and starts\n"
                           "qkpack: cannot read member \"Gone.dat\" " +
                           In("Gone.dat") + ": File not found\n");
    EXPECT_TRUE(OutputFiles().empty());
}

// An output folder that holds an input, or is the members folder, is refused before
// anything is read, whatever --force says: the inputs stay as they were.
TEST_F(QkpackTest, RefusesAnOutputFolderThatHoldsItsInputs)
{
    const std::string out = Out().string();
    // copy_file makes no folder, so the output folder has to be there already. The copies have the
    // same bytes as the originals in the input folder, which lets the loop below detect a change
    // by comparing the two.
    for (const char* name : {"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})
        fs::copy_file(In(name), Out() / name);
    // Adding a name and taking the parent gives the folder without a slash at its end, so the
    // prefix ends in exactly one. The messages quote an input's path as the command line spelled
    // it, so the arguments and the expected texts are built from this same string.
    const std::string inOut = (Out() / "X").parent_path().string() + "/";
    // The second case places two of its three inputs in the output folder: the message has to join
    // those two, say them instead of it, and leave out Quill.hlp, which lies elsewhere.
    const struct {
        const char* What;
        Arguments Given;
        std::string Message;
    } cases[] = {
        {"the setup executable",
         {"--setup", inOut + "Setup.exe", "--main", In("Quillmark.Exe"), In("UnInstal.Exe")},
         "qkpack: the output folder " + out + " holds the setup executable " + inOut +
             "Setup.exe, which qkpack reads; the medium written there could replace or remove it, so give -o "
             "another folder\n"},
        {"the main program and a member",
         {"--setup", In("Setup.exe"), "--main", inOut + "Quillmark.Exe", In("Quill.hlp"), inOut + "UnInstal.Exe"},
         "qkpack: the output folder " + out + " holds the main program " + inOut + "Quillmark.Exe and member " +
             "\"UnInstal.Exe\" " + inOut +
             "UnInstal.Exe, which qkpack reads; the medium written there could replace or remove them, so give -o "
             "another folder\n"},
        {"the members folder",
         {"--setup", In("Setup.exe"), "--main", In("Quillmark.Exe"), "--members", out},
         "qkpack: the output folder " + out +
             " is the members folder (--members): the medium would be written among the files it packs, and packed "
             "again the next time; give -o another folder\n"},
    };
    for (const auto& c : cases) {
        // Each case gets --force here, so none of the refusals can come from the check for foreign
        // files, which that option lifts.
        const RunResult run = Qkpack(c.Given + Arguments{"-o", out, "--force"});
        EXPECT_EQ(run.ExitCode, 2) << c.What;
        EXPECT_EQ(run.Err, c.Message) << c.What;
        EXPECT_EQ(OutputFiles(), (std::set<std::string>{"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})) << c.What;
        for (const char* name : {"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})
            EXPECT_TRUE(Slurp(Out() / name) == Slurp(In(name))) << c.What << ": " << name;
    }
}

// A product folder that holds a subfolder, a FIFO, a file named as the main program,
// litter, an earlier medium and a file the maker excludes: each is named as left out,
// with the reason, and none is packed; with an order file, what it leaves out is
// named too, and what it names is packed whatever a listing would leave out.
TEST_F(QkpackTest, NamesEveryFileOfTheFolderItLeavesOut)
{
    const fs::path product = root_ / "product";
    fs::create_directories(product);
    for (const char* name : {"UnInstal.Exe", "Quill.hlp"})
        fs::copy_file(In(name), product / name);
    // Each file holds its own name as content. Of these only a.txt is an ordinary product file;
    // quillmark.exe differs from the main program's name in letter case alone, so it shows that
    // the comparison ignores case.
    for (const char* name : {"a.txt", "quillmark.exe", ".DS_Store", "README.TXT~", "notes.bak"})
        Put(product / name, name);
    fs::create_directories(product / "subfolder");
    // Opening a FIFO for reading blocks until something writes to it, so a run that tried to pack
    // this one would hang. The test stops if it cannot be made, because both expected texts name
    // it.
    ASSERT_EQ(mkfifo((product / "pipe").c_str(), 0600), 0);
    // The first medium, packed from the product into a folder of its own and then
    // copied into the product folder.
    ASSERT_EQ(Qkpack(Inputs() + Arguments{"-q"}).ExitCode, 0);
    // The copies are taken now because the loop below removes the output folder before each run.
    for (const char* name : {"Setup.exe", "Quillmar.001"})
        fs::copy_file(Out() / name, product / name);
    // The name is in lower case and has a number that this one-volume medium never used, yet it
    // has to be recognised as a medium's file.
    fs::copy_file(Out() / "Quillmar.001", product / "quillmar.002");
    const std::string main = In("Quillmark.Exe");
    const std::string left = "qkpack: left out ";
    // These three lines stand together in both expected texts because the listing is sorted with
    // letter case aside: quillmar.001, quillmar.002, then quillmark.exe, as a dot sorts before k.
    const std::string shared = left + "\"Quillmar.001\": a file of a medium\n" + left +
                               "\"quillmar.002\": a file of a medium\n" + left +
                               "\"quillmark.exe\": named as the main program, which --main gives (" + main + ")\n";
    // The order file lies in the product folder itself. Without --order it is a file like the
    // others and is packed; with --order it does not name itself, so it is reported as left out.
    const std::string order = (product / "order.txt").string();
    // .DS_Store counts as litter by default, so its place in the package shows that being named
    // here outweighs the exclusion.
    Put(order, "Quill.hlp\n.DS_Store\nUnInstal.Exe\n");
    const struct {
        const char* What;
        Arguments Extra;
        // This is the whole of standard error. In the second case the FIFO, the litter, the
        // medium's files and the subfolder keep their own reasons; only files that a listing would
        // have packed are said to be missing from the order file.
        std::string Said;
        // The order counts as well: sorted with letter case aside for a folder, and as the order
        // file has it otherwise.
        std::vector<std::string> Packed;
    } cases[] = {
        {"the whole folder",
         {"--exclude", "*.BAK"},
         left + "\".DS_Store\": editor or system litter (matches .DS_Store; --no-default-excludes packs it)\n" + left +
             "\"notes.bak\": matches --exclude *.BAK\n" + left + "\"pipe\": not a regular file\n" + shared + left +
             "\"README.TXT~\": editor or system litter (matches *~; --no-default-excludes packs it)\n" + left +
             "\"Setup.exe\": a file of a medium\n" + left + "\"subfolder\": a folder (qkpack packs no subfolder)\n",
         {"a.txt", "order.txt", "Quill.hlp", "UnInstal.Exe"}},
        {"an order file",
         {"--order", order},
         left + "\"a.txt\": not named in the order file " + order + "\n" + left +
             "\"notes.bak\": not named in the order file " + order + "\n" + left +
             "\"order.txt\": not named in the order file " + order + "\n" + left + "\"pipe\": not a regular file\n" +
             shared + left + "\"README.TXT~\": editor or system litter (matches *~; --no-default-excludes packs it)\n" +
             left + "\"Setup.exe\": a file of a medium\n" + left +
             "\"subfolder\": a folder (qkpack packs no subfolder)\n",
         {"Quill.hlp", ".DS_Store", "UnInstal.Exe"}},
    };
    for (const auto& c : cases) {
        // The first pass would otherwise start with the medium packed above, and the second with
        // the one from the first pass. It also means that qkpack has to make the folder itself.
        fs::remove_all(Out());
        const RunResult run =
            Qkpack(Arguments{"--setup", In("Setup.exe"), "--main", main, "--members", product.string()} + c.Extra +
                   Arguments{"-o", Out().string()});
        // A failed run may leave no Setup.exe to read the table from, so the test stops here.
        ASSERT_EQ(run.ExitCode, 0) << c.What << ": " << run.Err;
        EXPECT_EQ(run.Err, c.Said) << c.What;
        // The names are read back from the written setup executable, so the check rests on what
        // was packed and not on what qkpack says. The main program is no entry of this table.
        std::vector<std::string> names;
        for (const FileEntry& entry : TableOf(Out() / "Setup.exe"))
            names.push_back(entry.Name);
        EXPECT_EQ(names, c.Packed) << c.What;
    }
}

// The faulty input is made with qkpack itself: the setup executable that one run writes is given
// to the next as --setup.
TEST_F(QkpackTest, RefusesASetupExecutableThatAlreadyCarriesATable)
{
    ASSERT_EQ(Qkpack(Inputs() + Arguments{"-q"}).ExitCode, 0);
    // The packed executable is moved out of the way of the output folder, since an input lying
    // there would be refused for that reason, with exit code 2.
    fs::copy_file(Out() / "Setup.exe", In("Packed.exe"));
    // With the folder gone, the last check can tell that the refused run did not even create it.
    fs::remove_all(Out());
    const RunResult run =
        Qkpack({"--setup", In("Packed.exe"), "--main", In("Quillmark.Exe"), "-o", Out().string(), In("UnInstal.Exe")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("Packed.exe already carries a member table"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Out()));
}

// Member names as a user writes them: the order file with a byte-order mark, CR LF,
// blanks and comments, a UTF-8 name stored in Windows-1252, or a whole folder.
TEST_F(QkpackTest, MembersFromAnOrderFileOrAFolder)
{
    Put(root_ / "in/Caf\xC3\xA9.txt", "caf\xC3\xA9");
    // Each extra here would spoil a name if it were kept: the byte-order mark would become part of
    // Quill.hlp, and the spaces, tabs and carriage returns would cling to the ends of the names.
    Put(root_ / "in/written.txt", "\xEF\xBB\xBFQuill.hlp  \r\n# the uninstaller goes last\r\n\tCaf\xC3\xA9.txt\t\r\n"
                                  "\r\nUnInstal.Exe \r\n");
    ASSERT_EQ(Qkpack(Inputs("written.txt")).ExitCode, 0);
    FileTable table = TableOf(Out() / "Setup.exe");
    // The comment and the empty line must not count, which leaves three members. The test stops on
    // another number because the entries are indexed next.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].Name, "Quill.hlp");
    // The two bytes C3 A9 of the list have become the single byte E9, the same letter in
    // Windows-1252.
    EXPECT_EQ(table[1].Name, "Caf\xE9.txt");
    EXPECT_EQ(table[2].Name, "UnInstal.Exe");

    const fs::path folder = root_ / "product";
    fs::create_directories(folder);
    // The main program lies in the members folder this time, as it would in a real product folder,
    // and must not turn up among the members.
    for (const char* name : {"Quillmark.Exe", "UnInstal.Exe", "Quill.hlp"})
        fs::copy_file(In(name), folder / name);
    Put(folder / "a.txt", "a");
    Put(folder / "Caf\xC3\xA9.txt", "caf\xC3\xA9");
    fs::create_directories(folder / "subfolder");
    fs::remove_all(Out());
    // The two options are written with an equals sign, so that form is tested here beside the one
    // with a separate value.
    const RunResult run = Qkpack({"--setup=" + In("Setup.exe"), "--main=" + (folder / "Quillmark.Exe").string(),
                                  "--members", folder.string(), "-o", Out().string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    table = TableOf(Out() / "Setup.exe");
    std::vector<std::string> names;
    for (const FileEntry& entry : table)
        names.push_back(entry.Name);
    // Letter case does not count in this order. A sort by byte value would put a.txt last, because
    // a lower-case a (0x61) comes after a capital U (0x55).
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Caf\xE9.txt", "Quill.hlp", "UnInstal.Exe"}));
}

// Help and version are successful runs, while a call without arguments is a usage error with exit
// code 2; even so, its usage line goes to standard output.
TEST_F(QkpackTest, HelpVersionAndABareCall)
{
    const RunResult help = Qkpack({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* text :
         {"--max-volume-size", "--uninstaller", "--no-uninstaller", "--force",
          "Exit codes (the same list for qkpack and qkunpack)", "  5    qkpack: the medium does not fit"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
    // The patterns are looked up as plain text, not matched as wildcards: the help has to spell
    // out each of these default exclusions.
    for (const char* pattern : {"*~", ".*.swp", ".*.swo", ".#*", "#*#", ".DS_Store", "._*", "Thumbs.db", "ehthumbs.db",
                                "desktop.ini", ".directory"})
        EXPECT_NE(help.Out.find(pattern), std::string::npos) << pattern;
    // Every line fits an 80-column terminal, in both tools and every command.
    const struct {
        const char* What;
        RunResult Run;
    } helps[] = {{"qkpack --help", help},
                 {"qkunpack --help", Qkunpack({"--help"})},
                 {"qkunpack list --help", Qkunpack({"list", "--help"})},
                 {"qkunpack test --help", Qkunpack({"test", "--help"})},
                 {"qkunpack extract --help", Qkunpack({"extract", "--help"})}};
    for (const auto& h : helps) {
        EXPECT_EQ(h.Run.ExitCode, 0) << h.What;
        std::size_t start = 0, longest = 0;
        // Each turn measures one line from start to its newline, which is not counted itself. For
        // two lines ab and cde the newlines are at 2 and 6, so the lengths are 2 and 6 - 3 = 3,
        // and longest ends as 3. Lengths are in bytes, which equal columns for ASCII text.
        for (std::size_t end; (end = h.Run.Out.find('\n', start)) != std::string::npos; start = end + 1)
            longest = std::max(longest, end - start);
        EXPECT_LE(longest, 80u) << h.What << "\n" << h.Run.Out;
    }
    const RunResult version = Qkpack({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    // The output is compared whole, so anything beyond the name, the version and one newline
    // fails.
    EXPECT_EQ(version.Out, std::string("qkpack ") + QK_VERSION + "\n");
    const RunResult bare = Qkpack({});
    EXPECT_EQ(bare.ExitCode, 2);
    EXPECT_NE(bare.Out.find("qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR"), std::string::npos) << bare.Out;
}

}  // namespace
