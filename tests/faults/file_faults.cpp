/*
 * Numbers the file operations and decides for each whether it goes ahead, fails or ends the
 * process. FaultBeforeOperation takes its plan from the environment on its first call, unless Arm
 * or Disarm came earlier. Both share one Plan with the queries.
 */
#include "file_faults.h"

#include "runtime/file_faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FaultPlan {
    FileFaults::Mode Mode = FileFaults::Mode::None;
    long At = 0;
    int Error = File::AccessDenied;
    long Counted = 0;
    bool FromEnvironmentRead = false;
} Plan;

std::string CountFile;  // where "count:PATH" has the count written at the exit

void WriteCount()
{
    if (std::FILE* out = std::fopen(CountFile.c_str(), "w")) {
        std::fprintf(out, "%ld\n", Plan.Counted);
        std::fclose(out);
    }
}

// "fail:N", "kill:N" or "count:PATH" in QK_FILE_FAULT arms the plan once, at the first
// operation.
void ArmFromEnvironment()
{
    Plan.FromEnvironmentRead = true;
    const char* text = std::getenv("QK_FILE_FAULT");
    if (!text)
        return;
    const std::string plan(text);
    // "fail:3" leaves "3"; with no colon, npos + 1 wraps to 0 and the whole text matches no prefix
    // below.
    const std::string argument = plan.substr(plan.find(':') + 1);
    if (plan.compare(0, 5, "fail:") == 0) {
        FileFaults::Arm(FileFaults::Mode::FailOne, std::atol(argument.c_str()));
    } else if (plan.compare(0, 5, "kill:") == 0) {
        FileFaults::Arm(FileFaults::Mode::Kill, std::atol(argument.c_str()));
    } else if (plan.compare(0, 6, "count:") == 0) {
        CountFile = argument;
        std::atexit(WriteCount);
    }
}

}  // namespace

namespace FileFaults {

void Arm(Mode mode, long at, int error)
{
    Plan.Mode = mode;
    Plan.At = at;
    Plan.Error = error;
    Plan.Counted = 0;
    Plan.FromEnvironmentRead = true;
}

void Disarm()
{
    // This zeroes the count too, so Counted and Reached must be read before it.
    Arm(Mode::None, 0);
}

long Counted()
{
    return Plan.Counted;
}

bool Reached()
{
    return Plan.Mode != Mode::None && Plan.Counted >= Plan.At;
}

}  // namespace FileFaults

namespace File {

int FaultBeforeOperation()
{
    if (!Plan.FromEnvironmentRead)
        ArmFromEnvironment();
    // Counting follows the arming, which resets the count, so the first operation is number 1.
    const long number = ++Plan.Counted;
    switch (Plan.Mode) {
    case FileFaults::Mode::FailOne: return number == Plan.At ? Plan.Error : Ok;
    // With At 3, operations 1 and 2 pass and every one from 3 on gets Error.
    case FileFaults::Mode::Halt: return number >= Plan.At ? Plan.Error : Ok;
    case FileFaults::Mode::Kill:
        // _Exit skips destructors and atexit handlers, so no cleanup softens the sudden end.
        if (number == Plan.At)
            std::_Exit(3);
        return Ok;
    default: return Ok;
    }
}

}  // namespace File
