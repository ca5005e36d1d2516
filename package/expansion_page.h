#pragma once
// The expansion page: expands the staging file into the main program file, then
// places every member and cuts the main program file back to the program's bytes.

#include <windows.h>

#include <cstdint>

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The decoder's byte source over the staging file, and its byte sink into the main
// program file (a count of 0 asks it to write out what it has gathered).
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered);
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken);
