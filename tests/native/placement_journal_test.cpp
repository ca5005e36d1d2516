// The all-or-nothing placement over the real file layer: a reinstall whose file
// operations fail, one at a time, at every point of the run, or stop there as a killed
// process would (and then again at every point of the recovery), leaves the folder
// holding exactly the earlier installation or exactly the new one.
#include "package/placement_journal.h"
#include "package/product_names.h"
#include "runtime/file_layer.h"
#include "tests/faults/file_faults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Folder = std::map<std::string, std::string>;  // name -> content, or "-> target" for a link

void Write(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The installation's files alone, without the program's own working files (a backup
// whose deletion failed after a whole commit stays, with the journal, for the next run).
Folder Installed(const fs::path& folder);

Folder Snapshot(const fs::path& folder)
{
    Folder files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : Read(entry.path());
    }
    return files;
}

Folder Installed(const fs::path& folder)
{
    Folder files = Snapshot(folder);
    for (auto file = files.begin(); file != files.end();)
        file = IsPlacementFileName(file->first) ? files.erase(file) : std::next(file);
    return files;
}

// The earlier installation and the new one: the main program and A.Txt are replaced,
// Old.Txt stays (no member of that name), C.Txt is new.
const Folder Earlier = {{"Quillmark.Exe", "old program"}, {"A.Txt", "old A"}, {"Old.Txt", "the user's"}};
const Folder New = {
    {"Quillmark.Exe", "new program"}, {"A.Txt", "new A"}, {"Old.Txt", "the user's"}, {"C.Txt", "new C"}};
const std::vector<std::string> Members = {"Quillmark.Exe", "A.Txt", "C.Txt"};

class Placement : public ::testing::Test {
protected:
    fs::path root_;  // of this test alone, so that test runs side by side never meet
    fs::path dir_;   // the installation's folder, in root_

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qk-placement-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "installed";
        fs::create_directories(dir_);
    }

    void TearDown() override
    {
        FileFaults::Disarm();
        fs::remove_all(root_);
    }

    std::string In(const std::string& name) const { return (dir_ / name).string(); }

    void Install(const Folder& files)
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [name, content] : files)
            Write(dir_ / name, content);
    }

    PlacementJournal JournalOfTheRun() const
    {
        PlacementJournal journal;
        journal.Path = In(JournalFileName);
        for (std::size_t k = 0; k < Members.size(); ++k)
            journal.Temporaries.push_back(In(TemporaryFileName(k)));
        return journal;
    }

    // A run as the setup program makes it: the journal, every file written whole under
    // its temporary name, then the commit; retry answers a failed move. Raises where
    // the file layer fails outside a move.
    bool Run(PlacementJournal& journal, const RetryQuestion& retry)
    {
        WriteJournal(journal);
        for (std::size_t k = 0; k < Members.size(); ++k) {
            File::Handle file = File::CreateFresh(In(TemporaryFileName(k)), File::Access::ReadWrite, File::Share::Read);
            const std::string& content = New.at(Members[k]);
            File::WriteExactly(file, content.data(), static_cast<std::uint32_t>(content.size()));
            File::Flush(file);
            File::Close(file);
            journal.Steps.push_back({In(Members[k]), In(TemporaryFileName(k)), In(BackupFileName(k))});
        }
        if (!CommitPlacement(journal, retry))
            return false;
        FinishPlacement(journal);
        return true;
    }

    // The number of file operations of a run that nothing fails.
    long OperationsOfASoundRun()
    {
        Install(Earlier);
        FileFaults::Arm(FileFaults::Mode::None, 0);
        PlacementJournal journal = JournalOfTheRun();
        EXPECT_TRUE(Run(journal, [](const PlacementStep&, const std::string&, int) { return false; }));
        const long count = FileFaults::Counted();
        EXPECT_EQ(Snapshot(dir_), New);
        return count;
    }

    void ExpectEarlierOrNew(const std::string& what, int& earlier, int& fresh)
    {
        const Folder now = Snapshot(dir_);
        if (now == Earlier)
            ++earlier;
        else if (now == New)
            ++fresh;
        else
            ADD_FAILURE() << what << ": the folder is neither installation";
    }
};

TEST_F(Placement, ASoundRunReplacesTheEarlierInstallationAndLeavesNothingOfItsOwn)
{
    EXPECT_GT(OperationsOfASoundRun(), 0);
}

// One operation fails: a failed move is answered with Cancel (settled as the setup
// program's clean-up does) or with Retry (which then succeeds); any other failure
// raises and is undone. Success gives the new installation, anything else the earlier.
TEST_F(Placement, EveryFailingOperationEndsInOneInstallationOrTheOther)
{
    const long operations = OperationsOfASoundRun();
    for (const bool retryAnswer : {false, true}) {
        int earlier = 0, fresh = 0;
        for (long at = 1; at <= operations; ++at) {
            Install(Earlier);
            PlacementJournal journal = JournalOfTheRun();
            FileFaults::Arm(FileFaults::Mode::FailOne, at);
            bool placed = false;
            try {
                placed = Run(journal, [&](const PlacementStep&, const std::string&, int) { return retryAnswer; });
            } catch (const Exception&) {
            }
            if (!placed)
                SettlePlacement(journal);
            FileFaults::Disarm();
            ASSERT_EQ(Installed(dir_), placed ? New : Earlier) << "operation " << at << " failed";
            RecoverInterruptedPlacement(In(JournalFileName));
            ExpectEarlierOrNew("operation " + std::to_string(at), earlier, fresh);
            EXPECT_EQ(Snapshot(dir_), placed ? New : Earlier) << "a later recovery changed nothing";
        }
        std::printf("one failing operation of %ld, answered with %s: %d runs ended earlier, %d new\n", operations,
                    retryAnswer ? "Retry" : "Cancel", earlier, fresh);
        EXPECT_GT(earlier, 0);
        if (retryAnswer)
            EXPECT_GT(fresh, 0);
    }
}

// The run stops at operation N as a killed process would; the next program recovers,
// and that recovery may itself be stopped at any of its own operations M, after which
// one more recovery runs.
TEST_F(Placement, EveryStopOfTheRunAndOfItsRecoveryIsRecovered)
{
    const long operations = OperationsOfASoundRun();
    int earlier = 0, fresh = 0, recoveriesStopped = 0;
    for (long at = 1; at <= operations; ++at) {
        for (long recoveryStop = 1;; ++recoveryStop) {
            Install(Earlier);
            PlacementJournal journal = JournalOfTheRun();
            FileFaults::Arm(FileFaults::Mode::Halt, at);
            try {
                Run(journal, [](const PlacementStep&, const std::string&, int) { return false; });
            } catch (const Exception&) {
            }
            FileFaults::Arm(FileFaults::Mode::Halt, recoveryStop);
            try {
                RecoverInterruptedPlacement(In(JournalFileName));
            } catch (const Exception&) {
            }
            const bool stopped = FileFaults::Reached();
            FileFaults::Disarm();
            RecoverInterruptedPlacement(In(JournalFileName));
            ExpectEarlierOrNew("run stopped at " + std::to_string(at) + ", recovery at " + std::to_string(recoveryStop),
                               earlier, fresh);
            if (!stopped)
                break;
            ++recoveriesStopped;
        }
    }
    std::printf("runs stopped at each of %ld operations, recoveries stopped %d times: %d ended earlier, %d new\n",
                operations, recoveriesStopped, earlier, fresh);
    EXPECT_GT(earlier, 0);
    EXPECT_GT(fresh, 0);
}

// A link planted at a target, or at a temporary name, is replaced as an entry; the
// file it points at is never written.
TEST_F(Placement, LinksPlantedInTheFolderAreReplacedNeverWrittenThrough)
{
    const fs::path outside = root_ / "outside";
    Write(outside, "outside");
    for (const std::string& planted : {std::string("A.Txt"), std::string("C.Txt"), TemporaryFileName(1),
                                       BackupFileName(1), std::string(JournalDraftName)}) {
        SCOPED_TRACE(planted);
        Install(Earlier);
        fs::remove(dir_ / planted);
        fs::create_symlink(outside, dir_ / planted);
        PlacementJournal journal = JournalOfTheRun();
        EXPECT_TRUE(Run(journal, [](const PlacementStep&, const std::string&, int) { return false; }));
        EXPECT_EQ(Snapshot(dir_), New);
        EXPECT_EQ(Read(outside), "outside");
    }
    fs::remove(outside);
}

TEST_F(Placement, AJournalThatIsNotOneThisProgramWroteIsRefusedAndLeftAlone)
{
    for (const std::string& text : {std::string(""), std::string("Quillmark placement journal 1\nwriting\n"),
                                    std::string("Quillmark placement journal 1\ncommitting\nstep 2|a|b|c\nend\n"),
                                    std::string("Quillmark placement journal 1\ncommitting\nstep 1|a|b\nend\n"),
                                    std::string("Quillmark placement journal 1\nwriting\nremove all\nend\n"),
                                    std::string("Quillmark placement journal 1\nwriting\nend\nmore\n")}) {
        SCOPED_TRACE(text);
        Write(dir_ / JournalFileName, text);
        EXPECT_THROW(RecoverInterruptedPlacement(In(JournalFileName)), Exception);
        EXPECT_EQ(Read(dir_ / JournalFileName), text);
    }
}

TEST_F(Placement, RecoveryRemovesALeftStagingFileAndJournalDraftAndNothingElse)
{
    Install(Earlier);
    Write(dir_ / StagingFileName, "staging");
    Write(dir_ / JournalDraftName, "draft");
    RecoverInterruptedPlacement(In(JournalFileName));
    EXPECT_EQ(Snapshot(dir_), Earlier);
}

TEST(PlacementNames, TemporaryAndBackupNamesAreTheProgramsOwnInAnyLetterCase)
{
    EXPECT_EQ(TemporaryFileName(0), "Quillmar.T00");
    EXPECT_EQ(BackupFileName(255), "Quillmar.BFF");
    for (const char* name :
         {"Quillmar.T00", "QUILLMAR.tff", "quillmar.b7a", "Quillmar._QK", "QUILLMAR._JN", "Quillmar._jt"})
        EXPECT_TRUE(IsPlacementFileName(name)) << name;
    for (const char* name : {"Quillmar.T0", "Quillmar.T0G", "Quillmar.X00", "Quillmar.T000", "Quillmar.001",
                             "Quillmark.T00", "Readme.T00"})
        EXPECT_FALSE(IsPlacementFileName(name)) << name;
}

}  // namespace
