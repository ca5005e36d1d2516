// Entry of Setup.exe. Nothing is taken from the command line.
#include "driver.h"
#include "runtime/dll_search.h"
#include "runtime/fatal_report.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    LimitDllSearchToSystem();
    return GuardProcedure([instance] { return RunSetup(instance); });
}
