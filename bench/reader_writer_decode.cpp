/*
 * Times one decode that takes its surroundings from global state instead of parameters: SetupState
 * lends the two stream blocks and the size, ExpansionPage the two file handles. The writer's
 * running CRC is then checked against that of the expected bytes, so the output file is not read
 * back.
 */
#include "bench/reader_writer_decode.h"

#include "package/crc32.h"
#include "package/expansion_page.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/file_layer.h"
#include "runtime/proceed.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <cstdio>

double ReaderWriterDecode(const char* stagingPath, const char* mainPath, const std::vector<std::uint8_t>& expanded)
{
    std::vector<std::uint8_t> readBlock(StreamBlockAllocation), writeBlock(StreamBlockAllocation);
    SetupState.ReadBuffer = readBlock.data();
    SetupState.WriteBuffer = writeBlock.data();
    SetupState.ExpandedSize = static_cast<std::int32_t>(expanded.size());
    // Must come before the handles are stored, since clearing closes them.
    ClearExpansionPageState();
    ExpansionPage.StagingHandle =
        File::Open(stagingPath, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    ExpansionPage.MainHandle =
        File::Open(mainPath, File::Disposition::CreateAlways, File::Access::ReadWrite, File::Share::None);
    ProgressMeter::LastPercent = -1;
    Proceed = 1;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    LzhExpand(SetupState.ExpandedSize, StagingFileReader, MainFileWriter);
    // This closing call with no bytes falls inside the timed span and before WrittenCrc is read.
    std::uint16_t unused = 0;
    MainFileWriter(nullptr, 0, unused);
    QueryPerformanceCounter(&end);
    // Compared before the page state that holds WrittenCrc is cleared.
    const bool same = ExpansionPage.WrittenCrc == Crc32Update(0, expanded.data(), expanded.size());
    ClearExpansionPageState();  // closes the files
    // The blocks die on return, so the global pointers must not outlast them.
    SetupState.ReadBuffer = SetupState.WriteBuffer = nullptr;
    if (!same) {
        std::fprintf(stderr, "the decode through the reader and writer gave other bytes than %s holds expanded\n",
                     stagingPath);
        ExitProcess(1);
    }
    // For example, 5,000,000 ticks at 10,000,000 a second give 500 ms.
    return 1000.0 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}
