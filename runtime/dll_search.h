#pragma once
// Where the program's own LoadLibrary calls, and those that the shell and COM make on
// its behalf, look for a DLL named without a path. By default that is first the
// executable's folder (for an installer often a Downloads folder that anyone can
// write to) and the current directory. Called first thing in WinMain, before
// anything can load a DLL.

// Limits the search to the system folder: SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where kernel32 has it, and in every case
// SetDllDirectoryA(""), which takes the current directory out of the search order
// on the systems without it.
void LimitDllSearchToSystem();
