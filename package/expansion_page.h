#pragma once
// The expansion page: expands the staging file into the main program file, then
// places every member and cuts the main program file back to the program's bytes.

#include "runtime/file_layer.h"

#include <windows.h>

#include <cstdint>

// Ends with 1 when every member is in place, 0 when the user cancelled or the main
// program file or the staging file cannot be opened. A failed file operation (a full
// disk, a read error, a member reaching past the expanded data), or expanded data that
// does not match the CRC of the trailer's integrity record (checked before any member
// is placed), removes the main program file and the staging file and goes to the fatal
// report.
INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The decoder's byte source over the staging file, and its byte sink into the main
// program file (a count of 0 asks it to write out what it has gathered).
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered);
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken);

// What the page keeps for one run of its work: the files the reader, the writer and
// the placement work on, and the reader's and the writer's place in their blocks.
struct ExpansionPageState {
    File::Handle StagingHandle;     // the staging file, read by the reader
    File::Handle MainHandle;        // the main program file: written, then read by the placement
    std::uint16_t ReadNext = 0;     // next unread byte in ReadBuffer
    std::int32_t ReadCount = 0;     // valid bytes in ReadBuffer
    int RequestsAtEnd = 0;          // requests that found the staging file at its end
    std::uint16_t WriteFill = 0;    // bytes gathered in WriteBuffer
    std::int32_t WrittenTotal = 0;  // bytes written by full-block flushes
    std::uint32_t WrittenCrc = 0;   // CRC-32 of every byte written to the main program file
    DWORD LastDrain = 0;            // when the reader last drained the queue
    File::Handle MemberHandle;      // the member being placed
};
extern ExpansionPageState ExpansionPage;

// Clears ExpansionPage (closing its files) at the start of the work; the reader next
// drains the queue ~15 ms on.
void ClearExpansionPageState();

// Copies every member of SetupState.FileTable out of the expanded main program file
// to its place, cuts that file at the first member's Offset and releases the table.
void PlaceMembers();
