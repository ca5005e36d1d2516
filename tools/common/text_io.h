#pragma once
// The text a tool takes and gives, in UTF-8 on every OS: its arguments, and what it
// writes to standard output and standard error. On Windows the arguments come from
// the wide command line (argv carries them in the ANSI code page, which loses every
// character it lacks), and a stream that goes to a console writes through
// WriteConsoleW, so that the console shows the text whatever its code page; a stream
// redirected to a file or a pipe gets the UTF-8 bytes.

#include <string>
#include <vector>

// The arguments after the program's name.
std::vector<std::string> ToolArguments(int argc, char** argv);

// Sets std::cout and std::cerr up as described above; called once at the start of a
// tool, before anything is written.
void ConnectStandardStreams();

#ifdef _WIN32
// UTF-8 text in UTF-16, for the wide Windows calls.
std::wstring WideText(const std::string& utf8);
#endif
