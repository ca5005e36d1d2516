#pragma once
// The one global record of the run, read and written directly by every page.

#include "package/lzhuf/lzhuf.h"
#include "package/package_format.h"
#include "package/placement_journal.h"
#include "runtime/proceed.h"

#include <windows.h>

#include <cstdint>
#include <string>

constexpr UINT StartWorkMessage = 32000;  // a work page posts this to itself to start its job
// The staging-file reader and the main-file writer move StreamBlockSize bytes a file
// call through ReadBuffer and WriteBuffer; each is allocated StreamBlockSpare bytes
// longer, a margin past the used part that nothing reads or writes. A file call costs
// a few microseconds under Wine, as much as the decode of a few hundred bytes, so the
// blocks are large: a write of any count the sink may be given (up to 65535) fits an
// empty block whole.
constexpr std::uint32_t StreamBlockSize = 65536;
// The decoder's bytes pass in steps of StreamStepSize: the reader looks at the clock
// (to drain the queue when due) and the writer at the meter once a step.
constexpr std::uint32_t StreamStepSize = 2048;
constexpr std::uint32_t StreamBlockSpare = 16;
constexpr std::uint32_t StreamBlockAllocation = StreamBlockSize + StreamBlockSpare;

struct SetupStateRecord {
    std::string SourceDir;  // the executable's directory, with its trailing backslash
    std::string DestDir;
    char WindowsDir[256] = {};
    std::string GroupName;
    std::string VolumeFile;
    HINSTANCE Instance = nullptr;
    HWND BackdropWnd = nullptr;
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;
    HBITMAP LogoBitmap = nullptr;
    std::int32_t PageResult = 0;
    bool Aborted = false;
    std::uint8_t* ReadBuffer = nullptr;
    std::uint8_t* WriteBuffer = nullptr;
    ReadBytesProc ByteSource = nullptr;
    WriteBytesProc ByteSink = nullptr;
    ::FileTable FileTable;            // the member table read from the trailer
    bool CreatedStaging = false;      // this run created the staging file
    PlacementJournal Placement;       // this run's placement, while its files are on the disk (Path set)
    bool CreatedDestination = false;  // the Main page created DestDir
    std::int32_t ExpandedSize = 0;
    // Proceed, the cancellation flag, is the global of runtime/proceed.h.
};

extern SetupStateRecord SetupState;
