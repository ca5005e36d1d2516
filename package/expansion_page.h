#pragma once
// The expansion page: expands the staging file into the main program file, then
// places every member and cuts the main program file back to the program's bytes.

#include "runtime/file_layer.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// Ends with 1 when every member is in place, 0 when the user cancelled (during the
// expansion, or in the box of a file that cannot be installed) or the expanded data's
// file or the staging file cannot be opened. Nothing is replaced before every file is
// whole: a failed file operation (a read error, a member reaching past the expanded
// data), expanded data that does not match the CRC of the trailer's integrity record,
// or a target that is another file's name undoes what the run wrote and goes to the
// fatal report.
INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The decoder's byte source over the staging file, and its byte sink into the main
// program file (a count of 0 asks it to write out what it has gathered).
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered);
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken);

// What the page keeps for one run of its work: the files the reader, the writer and
// the placement work on, and the reader's and the writer's place in their blocks.
struct ExpansionPageState {
    File::Handle StagingHandle;     // the staging file, read by the reader
    File::Handle MainHandle;        // the expanded data's temporary file: written, then read by the placement
    std::uint32_t ReadNext = 0;     // next unread byte in ReadBuffer
    std::uint32_t ReadStep = 0;     // the reader's short path ends here: at its step's end or ReadCount
    std::uint32_t ReadCount = 0;    // valid bytes in ReadBuffer
    int RequestsAtEnd = 0;          // requests that found the staging file at its end
    std::uint32_t WriteFill = 0;    // bytes gathered in WriteBuffer
    std::uint32_t WriteMark = 0;    // the writer's short path ends here: at a step's or the block's end or ExpandedSize
    std::int32_t WrittenTotal = 0;  // bytes written out before those gathered
    std::int32_t MeteredTotal = 0;  // bytes taken when the meter last looked
    std::uint32_t WrittenCrc = 0;   // CRC-32 of every byte written to the main program file
    DWORD LastDrain = 0;            // when the reader last drained the queue
    File::Handle MemberHandle;      // the member being placed
    std::vector<File::Handle> Written;  // the placement's written files, open until flushed together
    HWND Page = nullptr;                // the page whose work runs: the owner of its boxes
};
extern ExpansionPageState ExpansionPage;

// Clears ExpansionPage (closing its files) at the start of the work; the reader next
// drains the queue ~15 ms on.
void ClearExpansionPageState();

// Writes the journal of this run's temporary files (SetupState.Placement), before the
// first of them is created; from then on the clean-up (RemoveCreatedFiles) undoes the run.
void BeginPlacement();

// The page's job without its dialog: the journal begun, the staging file expanded and
// checked against the integrity record, then PlaceMembers. Proceed is 0 afterwards when
// the user stopped or a file could not be opened; a failure raises, and the caller
// removes what the run created (RemoveCreatedFiles).
void RunExpansionJob();

// Places the installation, all or nothing: copies every member of SetupState.FileTable
// out of the expanded data (open in ExpansionPage.MainHandle) to a temporary file
// beside its target, cuts the expanded data at the first member's Offset into the main
// program, checks the targets' names and moves everything into place with the journal
// of SetupState.Placement (placement_journal.h), then releases the table. A file that
// cannot be written or moved is named in a Retry/Cancel box; Cancel clears Proceed,
// and the clean-up (RemoveCreatedFiles) undoes the placement. Raises on a damaged
// package or a target that is another file's name.
void PlaceMembers();
