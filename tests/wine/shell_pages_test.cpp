// The three input pages on their real templates, driven from inside their modal
// loops: what they show when they open, what each command does, and what stays in
// SetupState afterwards.
#include "shell_page_driver.h"

#include "setup/driver.h"
#include "setup/input_pages.h"
#include "setup/product_settings.h"
#include "setup/setup_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test opens a page from its template and runs a callback while the page's modal loop is
// live, so checks on controls and focus belong inside the callback and checks on the result and
// SetupState after it. The fixture supplies filled state and a scratch folder named after the
// process and the test. It also restores the current directory, which a successful Main page
// changes.
class Pages : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillSetupState(GetModuleHandleA(nullptr));
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        // Upper case, as the destination field turns what it is given.
        scratch_ = std::string(temp) + "QK_SHELL_" + std::to_string(GetCurrentProcessId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The case is changed in place. The tests compare the field's text exactly with what they
        // set, so a lower-case letter in the temporary path would fail once the field folds it.
        CharUpperA(scratch_.data());
        CreateDirectoryA(scratch_.c_str(), nullptr);
        GetCurrentDirectoryA(sizeof oldDirectory_, oldDirectory_);
    }
    void TearDown() override
    {
        // This comes first because Windows does not remove a folder that is a process's current
        // directory, and the tests may end inside scratch_ or below it.
        SetCurrentDirectoryA(oldDirectory_);
        // RemoveDirectoryA takes empty folders only, so the two possible subfolders go before
        // scratch_. For a test that made neither, these calls fail without effect.
        RemoveDirectoryA((scratch_ + "\\NEW").c_str());
        RemoveDirectoryA((scratch_ + "\\REL").c_str());
        RemoveDirectoryA(scratch_.c_str());
    }

    std::string scratch_;
    char oldDirectory_[MAX_PATH] = {};
};

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // comparison a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string CurrentDirectory()
{
    char path[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof path, path);
    return path;
}

void ExpectCentred(HWND page)
{
    RECT r;
    GetWindowRect(page, &r);
    // Screen and page are halved separately, each rounding down. With a screen 1024 wide and a
    // page 301 wide this gives 512 - 150 = 362, whereas (1024 - 301) / 2 would give 361.
    EXPECT_EQ(r.left, SetupState.ScreenWidth / 2 - (r.right - r.left) / 2);
    EXPECT_EQ(r.top, SetupState.ScreenHeight / 2 - (r.bottom - r.top) / 2);
}

void SetField(HWND page, int id, const std::string& text)
{
    SetDlgItemTextA(page, id, text.c_str());
}

// --- Main ----------------------------------------------------------------------

TEST_F(Pages, MainOpensCentredWithTheDefaultDestinationFocused)
{
    // A stale value, so that the check inside the callback proves that opening the page sets
    // DestDir before any command is given.
    SetupState.DestDir = "left over";
    const PageRun run = RunPageWith("Main", MainPageProc, [](HWND page) {
        // The template's own caption is "Installation", so this title is one the page sets as it
        // opens.
        EXPECT_EQ(TextOf(page), "Destination Directory");
        // The field is ES_UPPERCASE, which may fold the text set into it.
        EXPECT_EQ(_stricmp(TextOf(GetDlgItem(page, 104)).c_str(), ProductSettings.DefaultDestination), 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(page, 104));
        EXPECT_EQ(SetupState.DestDir, SetupState.SourceDir);
        ExpectCentred(page);
    });
    EXPECT_EQ(run.Result, StillOpen);
}

TEST_F(Pages, MainRejectsTextsAndKeepsTheLastOneInDestDir)
{
    // 303 characters in all. The 254 that are kept are the three of the prefix and 251 times Q.
    const std::string longText = "1:\\" + std::string(300, 'Q');
    struct Case {
        std::string Text;
        std::string Kept;  // DestDir afterwards
        bool LowerCase;    // typed past ES_UPPERCASE
    } cases[] = {
        {"", "", false},
        {"C", "C", false},
        {"1:\\QK", "1:\\QK", false},
        {"CX\\QK", "CX\\QK", false},
        {"c:\\qk", "c:\\qk", true},
        {scratch_ + "\\MISSING\\NEW", scratch_ + "\\MISSING\\NEW", false},  // parent does not exist
        {longText, longText.substr(0, 254), false},                         // read through 255 chars
    };
    for (const Case& c : cases) {
        // Taken anew for each case, to show that a rejected text does not move the process to
        // another directory.
        const std::string before = CurrentDirectory();
        const PageRun run = RunPageWith("Main", MainPageProc, [&](HWND page) {
            HWND field = GetDlgItem(page, 104);
            // With the style bit off, the edit control leaves lower case alone, so the page itself
            // has to deal with "c:\qk".
            if (c.LowerCase)
                SetWindowLongA(field, GWL_STYLE, GetWindowLongA(field, GWL_STYLE) & ~ES_UPPERCASE);
            SetField(page, 104, c.Text);
            // A failing ASSERT leaves only this callback, not the test: OK is then not pressed,
            // and the expectations after the run are still evaluated.
            ASSERT_EQ(TextOf(field), c.Text) << "the field must hold the text as given";
            Press(page, IDOK);
        });
        EXPECT_EQ(run.Result, StillOpen) << c.Text;
        // A rejected text is still stored. DestDir therefore holds what was entered last, not the
        // last usable destination.
        EXPECT_EQ(SetupState.DestDir, c.Kept) << c.Text;
        EXPECT_EQ(CurrentDirectory(), before) << c.Text;
        EXPECT_EQ(run.Questions, 0);
    }
    // For the case with two missing levels, the page must not create the parent on the way to
    // refusing the path.
    EXPECT_FALSE(IsDirectory(scratch_ + "\\MISSING"));
}

// DestDir becomes the full path of the directory entered, so that "C:" and a path
// relative to drive C's current directory name a real folder.
TEST_F(Pages, MainEntersNewExistingAndDriveRelativeDestinations)
{
    struct Case {
        std::string Text;
        bool Created;      // the directory is new
        std::string Full;  // DestDir afterwards
    } cases[] = {
        {scratch_ + "\\NEW", true, scratch_ + "\\NEW"},
        {scratch_, false, scratch_},
        {"C:", false, scratch_},  // the current directory of drive C is Scratch, below
        {"C:REL", true, scratch_ + "\\REL"},
    };
    for (const Case& c : cases) {
        // Every successful case leaves the process in its destination. Without this reset, "C:"
        // and "C:REL" would be resolved against the folder of the case before. With it, "C:REL"
        // means REL inside scratch_, provided the temporary folder is on drive C.
        SetCurrentDirectoryA(scratch_.c_str());
        // Looked up before the page runs, since afterwards the folder exists either way. It checks
        // that the table's Created column matches the disk.
        const bool existed = IsDirectory(c.Text);
        const PageRun run = RunPageWith("Main", MainPageProc, [&](HWND page) {
            SetField(page, 104, c.Text);
            Press(page, IDOK);
        });
        EXPECT_EQ(run.Result, 1) << c.Text;
        EXPECT_EQ(existed, !c.Created) << c.Text;
        // The second case expects false right after a case that expected true, so a flag that is
        // set but not cleared again would be noticed.
        EXPECT_EQ(SetupState.CreatedDestination, c.Created) << c.Text;
        // The page must both enter the folder and store its full path, spelled as Windows reports
        // it. The next check allows for a difference in case from the text entered.
        EXPECT_EQ(SetupState.DestDir, CurrentDirectory()) << c.Text;
        EXPECT_EQ(_stricmp(SetupState.DestDir.c_str(), c.Full.c_str()), 0) << c.Text << ": " << SetupState.DestDir;
    }
    EXPECT_TRUE(IsDirectory(scratch_ + "\\NEW"));
    EXPECT_TRUE(IsDirectory(scratch_ + "\\REL"));
}

TEST_F(Pages, MainAndLicenseAskBeforeTheyStop)
{
    struct Case {
        const char* Page;
        DLGPROC Procedure;
        bool CloseBox;  // the title bar's close box rather than the Cancel button
        int Answer;
        INT_PTR Result;
    } cases[] = {
        {"Main", MainPageProc, false, IDNO, StillOpen},       {"Main", MainPageProc, false, IDYES, 0},
        {"Main", MainPageProc, true, IDNO, StillOpen},        {"Main", MainPageProc, true, IDYES, 0},
        {"License", LicensePageProc, false, IDNO, StillOpen}, {"License", LicensePageProc, false, IDYES, 0},
        {"License", LicensePageProc, true, IDYES, 0},
    };
    for (const Case& c : cases) {
        // Set before the page opens, because the question comes up inside the callback's command,
        // which does not return until it is answered.
        AnswerQuestionsWith(c.Answer);
        const PageRun run = RunPageWith(c.Page, c.Procedure, [&](HWND page) {
            if (c.CloseBox)
                SendMessageA(page, WM_SYSCOMMAND, SC_CLOSE, 0);
            else
                Press(page, IDCANCEL);
        });
        EXPECT_EQ(run.Result, c.Result) << c.Page << " answered " << c.Answer;
        // Exactly one: closing must not ask once for the close box and again for a Cancel that
        // follows from it.
        EXPECT_EQ(run.Questions, 1) << c.Page;
        EXPECT_EQ(run.QuestionText, ProductSettings.ConfirmExitText);
        EXPECT_FALSE(run.QuestionOwned);
    }
    EXPECT_EQ(SetupState.DestDir, SetupState.SourceDir);  // Main stopped right after it opened
}

// --- License -------------------------------------------------------------------

HWND AgreementBox(HWND page)
{
    // The License template has the ids 1, 2, 101 and 102 but no 0, so a control found here was
    // created by the page itself.
    HWND box = GetDlgItem(page, 0);
    char className[16] = {};
    // If there is no box this call fails and className stays empty. The expectation below then
    // reports it, and the caller stops at its own null check.
    GetClassNameA(box, className, sizeof className);
    EXPECT_EQ(_stricmp(className, "Edit"), 0);
    return box;
}

TEST_F(Pages, LicenseShowsTheAgreementInABoxOfItsOwn)
{
    const PageRun run = RunPageWith("License", LicensePageProc, [](HWND page) {
        EXPECT_EQ(TextOf(page), "License Agreement");
        HWND box = AgreementBox(page);
        ASSERT_NE(box, nullptr);
        // The value is WS_CHILD, WS_VISIBLE, WS_VSCROLL, ES_READONLY and ES_MULTILINE together.
        // WS_CLIPSIBLINGS is masked out, so the box may have it or not.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(box, GWL_STYLE)) & ~WS_CLIPSIBLINGS, 0x50200804u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(box, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE,
                  static_cast<DWORD>(WS_EX_CLIENTEDGE));
        EXPECT_EQ(TextOf(box), ProductSettings.AgreementText);
        // A multiline edit control breaks lines at CR LF, so a text with bare LF would run
        // together in the box.
        EXPECT_NE(std::string(ProductSettings.AgreementText).find("\r\n"), std::string::npos);

        RECT client, bounds;
        GetClientRect(page, &client);
        GetWindowRect(box, &bounds);
        // GetWindowRect gives screen coordinates. Both corners are converted to the page's client
        // area, the RECT being passed as two points.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&bounds), 2);
        EXPECT_EQ(bounds.left, 10);
        EXPECT_EQ(bounds.top, 10);
        EXPECT_EQ(bounds.right - bounds.left, client.right - 20);
        // The box starts at 10, so it ends 80 pixels above the client area's bottom. For a client
        // height of 338 it is 248 high and ends at 258.
        EXPECT_EQ(bounds.bottom - bounds.top, client.bottom - 90);

        EXPECT_EQ(GetFocus(), GetDlgItem(page, IDOK));
        ExpectCentred(page);
    });
    EXPECT_EQ(run.Result, StillOpen);
}

TEST_F(Pages, LicenseIAgreeGoesOn)
{
    const PageRun run = RunPageWith("License", LicensePageProc, [](HWND page) { Press(page, IDOK); });
    EXPECT_EQ(run.Result, 1);
    EXPECT_EQ(run.Questions, 0);
}

// --- Group ---------------------------------------------------------------------

TEST_F(Pages, GroupOpensWithTheGroupNameAndOkFocused)
{
    // Set before the page opens, because the field is filled from GroupName at that point.
    SetupState.GroupName = "Tools";
    const PageRun run = RunPageWith("Group", GroupPageProc, [](HWND page) {
        // The template's caption is "DIALOG_1"; the page replaces it as it opens.
        EXPECT_EQ(TextOf(page), "Program Group");
        EXPECT_EQ(TextOf(GetDlgItem(page, 102)), "Tools");
        EXPECT_EQ(GetFocus(), GetDlgItem(page, IDOK));
        ExpectCentred(page);
    });
    EXPECT_EQ(run.Result, StillOpen);
}

TEST_F(Pages, GroupOkStoresWhateverTheFieldHolds)
{
    const std::string longName(300, 'g');
    struct Case {
        std::string Text, Stored;
    } cases[] = {
        {"Writers", "Writers"},
        {"", ""},
        {longName, longName.substr(0, 254)},
    };
    for (const Case& c : cases) {
        // Put back for each case, so that a page that stored nothing would show. The empty name
        // must replace it too, there being no fallback to the old one.
        SetupState.GroupName = "Quillmark";
        const PageRun run = RunPageWith("Group", GroupPageProc, [&](HWND page) {
            SetField(page, 102, c.Text);
            Press(page, IDOK);
        });
        EXPECT_EQ(run.Result, 1);
        EXPECT_EQ(SetupState.GroupName, c.Stored);
    }
}

TEST_F(Pages, GroupCancelAndCloseBoxStopAtOnceWithoutAsking)
{
    AnswerQuestionsWith(IDNO);  // would keep the page open if it asked
    for (bool closeBox : {false, true}) {
        SetupState.GroupName = "Quillmark";
        const PageRun run = RunPageWith("Group", GroupPageProc, [&](HWND page) {
            // The field is changed first, so that the last check proves the edit is dropped when
            // the page is left without OK.
            SetField(page, 102, "Changed");
            if (closeBox)
                SendMessageA(page, WM_SYSCOMMAND, SC_CLOSE, 0);
            else
                Press(page, IDCANCEL);
        });
        EXPECT_EQ(run.Result, 0);
        EXPECT_EQ(run.Questions, 0);
        EXPECT_EQ(SetupState.GroupName, "Quillmark");
    }
}

// --- all three -----------------------------------------------------------------

TEST_F(Pages, ADestroyedPageEndsWithZero)
{
    for (auto [name, procedure] :
         {std::pair{"Main", MainPageProc}, std::pair{"License", LicensePageProc}, std::pair{"Group", GroupPageProc}}) {
        // The window goes without a command having given the page a result. The run must still
        // end, and with the same 0 as a stop, so that the caller does not go on.
        const PageRun run = RunPageWith(name, procedure, [](HWND page) { DestroyWindow(page); });
        EXPECT_EQ(run.Result, 0) << name;
    }
}

}  // namespace
