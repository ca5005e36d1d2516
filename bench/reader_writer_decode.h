#pragma once
// The decode of a staging file through Setup.exe's own byte source and sink
// (StagingFileReader and MainFileWriter, package/expansion_page) into a main program
// file, with no page around them: what the expansion page's decode costs before any
// window work. The meter has no page here, so its draws fail at once.

#include <cstdint>
#include <vector>

// The milliseconds of decoding the staging file at stagingPath into the file at
// mainPath; a decode whose bytes differ from expanded ends the program.
double ReaderWriterDecode(const char* stagingPath, const char* mainPath, const std::vector<std::uint8_t>& expanded);
