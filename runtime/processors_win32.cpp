// The processors of the process's affinity mask (a job object's limit included).
#include "processors.h"

#include <windows.h>

unsigned UsableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count == 0 ? 1 : count;
}
