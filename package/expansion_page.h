#pragma once
// The expansion page: expands the staging file into the main program file, then
// places every member and cuts the main program file back to the program's bytes.

#include "runtime/file_layer.h"

#include <windows.h>

#include <cstdint>

// Ends with 1 when every member is in place, 0 when the user cancelled or the main
// program file or the staging file cannot be opened. A failed file operation (a full
// disk, a read error, a member reaching past the expanded data) removes the main
// program file and the staging file and goes to the fatal report.
INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The decoder's byte source over the staging file, and its byte sink into the main
// program file (a count of 0 asks it to write out what it has gathered).
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered);
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken);

// The files the reader and the writer work on while the decoder runs.
extern FileHandle StagingHandle;
extern FileHandle MainHandle;

// Empties the reader's and the writer's blocks; the queue is next drained ~15 ms on.
void ResetByteCallbacks();

// Copies every member of SetupState.FileTable out of the expanded main program file
// to its place, cuts that file at the first member's Offset and releases the table.
void PlaceMembers();
