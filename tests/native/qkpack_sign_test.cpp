// qkpack's signing, in-process: the uninstaller signed with its copy of the table
// in, then the setup executable, through a stand-in for a signing tool; and what a
// signature cannot mend refused with nothing written.

#include "qkpack_fixture.h"

#include "expand_in_memory.h"
#include "package/pe_signature.h"

#include <functional>

#include <unistd.h>

using namespace QkpackFixture;

namespace {

// Runs in the folder, with TMPDIR naming the temporary folder, until it goes.
class InFolderWithTemporaryFolder {
public:
    InFolderWithTemporaryFolder(const fs::path& folder, const fs::path& temporary)
        : before_(fs::current_path()), hadTemporary_(std::getenv("TMPDIR") != nullptr),
          temporaryBefore_(hadTemporary_ ? std::getenv("TMPDIR") : "")
    {
        fs::current_path(folder);
        setenv("TMPDIR", temporary.c_str(), 1);
    }
    ~InFolderWithTemporaryFolder()
    {
        fs::current_path(before_);
        if (hadTemporary_)
            setenv("TMPDIR", temporaryBefore_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    InFolderWithTemporaryFolder(const InFolderWithTemporaryFolder&) = delete;
    InFolderWithTemporaryFolder& operator=(const InFolderWithTemporaryFolder&) = delete;

private:
    fs::path before_;
    bool hadTemporary_;
    std::string temporaryBefore_;
};

// The headers of a PE32 image with 16 data directories, then the body.
std::string PeImage(const std::string& body)
{
    std::string image(0x180, '\0');
    const auto put32 = [&image](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<char>(value >> (8 * i));
    };
    image[0] = 'M';
    image[1] = 'Z';
    put32(0x3C, 0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    image[0x80 + 4 + 16] = static_cast<char>(224);  // SizeOfOptionalHeader
    image[0x98] = 0x0B;                             // PE32
    image[0x99] = 0x01;
    put32(0x98 + 92, 16);
    return image + body;
}

// A stand-in for a signing tool: pads the file given last to a multiple of 8 bytes,
// appends a 16-byte certificate table, names it in the security directory and sets a
// new CheckSum, as osslsigncode does; each file's name goes to the log given first.
const char* const FakeSigner = R"(import struct, sys, os
log, path = sys.argv[1], sys.argv[-1]
open(log, 'a').write(os.path.basename(path) + '\n')
data = bytearray(open(path, 'rb').read())
data += bytes((8 - len(data) % 8) % 8)
table = len(data)
data += struct.pack('<IHH', 16, 0x200, 2) + b'SIGNED!!'
optional = struct.unpack_from('<I', data, 0x3C)[0] + 24
struct.pack_into('<I', data, optional + 64, 0x12345678)
struct.pack_into('<II', data, optional + 96 + 4 * 8, table, 16)
open(path, 'wb').write(data)
)";

class QkpackSignTest : public QkpackTest {
protected:
    void SetUp() override
    {
        QkpackTest::SetUp();
        Put(root_ / "in/Setup.exe", PeImage(SetupImage(QK_DISK_COUNT_MARK(1))));
        Put(root_ / "in/UnInstal.Exe", PeImage("the uninstaller's code"));
        Put(root_ / "sign.py", FakeSigner);
    }

    // The sign command, with its log; then the command that signs in place what it is given.
    Arguments SignCommand(const std::string& command = std::string()) const
    {
        const std::string fake = "/usr/bin/python3 " + Quote((root_ / "sign.py").string()) + " " + Quote(Log());
        return {"--sign-command", command.empty() ? fake : command};
    }
    std::string Log() const { return (root_ / "sign.log").string(); }

    // The expanded bytes of the medium in Out().
    ByteVector Expanded(std::int32_t expandedSize) const
    {
        return ExpandInMemory(Slurp(Out() / "Quillmar.001"), expandedSize);
    }
};

// The uninstaller is signed with its copy of the table in, which names the signed
// file's own size (a second signing once the first showed the size); the setup
// executable is signed once its table is in, and Setup finds the table before the
// certificate table. The path reaches the command as data: a temporary folder whose
// name is shell syntax runs none of it.
TEST_F(QkpackSignTest, SignsTheUninstallerWithItsTableAndThenTheSetupExecutable)
{
    const fs::path temporary = root_ / "tmp$(touch injected)\"';touch injected;'";
    fs::create_directories(temporary);
    RunResult run;
    {
        const InFolderWithTemporaryFolder inRoot(root_, temporary);
        run = Qkpack(Inputs() + SignCommand());
    }
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_FALSE(fs::exists(root_ / "injected"));
    EXPECT_TRUE(fs::is_empty(temporary)) << "the signing folders are removed";
    EXPECT_EQ(Text(Log()), "UnInstal.Exe\nUnInstal.Exe\nSetup.exe\n");
    EXPECT_NE(run.Out.find("signed with the sign command"), std::string::npos) << run.Out;

    File::Handle setup = File::Open((Out() / "Setup.exe").string(), File::Disposition::OpenExisting,
                                    File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    const TrailerPlace place = ReadTrailer(setup, expandedSize, table);
    EXPECT_EQ(place.CertificateTable, File::Size(setup) - 16);
    EXPECT_EQ(place.Padding, 0) << "qkpack aligned the file, so the signing added no padding";
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[1].Name, "UnInstal.Exe");

    // The installed uninstaller: signed, and its own table names its size.
    const ByteVector expanded = Expanded(expandedSize);
    const ByteVector uninstaller(expanded.begin() + table[1].Offset,
                                 expanded.begin() + table[1].Offset + table[1].Size);
    EXPECT_EQ(std::string(uninstaller.end() - 8, uninstaller.end()), "SIGNED!!");
    const fs::path installed = root_ / "UnInstal.Exe";
    Put(installed, std::string(uninstaller.begin(), uninstaller.end()));
    std::int32_t ownExpandedSize = 0;
    FileTable own;
    ReadPackageTrailer(installed.string(), ownExpandedSize, own);
    EXPECT_EQ(ownExpandedSize, expandedSize);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].Size, table[1].Size);
    EXPECT_EQ(own[1].Offset, table[1].Offset);
}

// A signed uninstaller, a sign command that fails and one that changes more than a
// signature stop qkpack with nothing written.
TEST_F(QkpackSignTest, RefusesWhatASignatureCannotMend)
{
    const struct {
        const char* What;
        std::function<void()> Prepare;
        std::string Command;
        int ExitCode;
        std::string Message;
    } cases[] = {
        {"a signed uninstaller",
         [&] {
             ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote((root_ / "sign.py").string()) + " /dev/null " +
                                    Quote(In("UnInstal.Exe")))
                                       .c_str()),
                       0);
         },
         "", 1,
         "is signed already; the member table qkpack appends to it would break its signature. Give it "
         "unsigned, and sign it with --sign-command"},
        {"a failing command", [] {}, "exit 3", 7, "the sign command failed on UnInstal.Exe (exit code 3)"},
        {"a command that appends bytes", [] {}, "f() { echo junk >>\"$1\"; }; f", 7,
         "the sign command did not sign UnInstal.Exe in place: it carries no certificate table at its end"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.Prepare();
        const RunResult run = Qkpack(Inputs() + (c.Command.empty() ? Arguments() : SignCommand(c.Command)));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
        EXPECT_TRUE(OutputFiles().empty()) << c.What;
        TearDown();
    }
}

}  // namespace
