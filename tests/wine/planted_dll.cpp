// A DLL of a name that no system has, which a test plants where a program might find
// it by a bare name. Loaded, it leaves a marker beside itself (its own path with
// ".ran" added) before anything else can run, so that a test sees whether its code
// ever ran.
#include <windows.h>

#include <string>

static void LeaveMarker(HINSTANCE self)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(self, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    const std::string marker = std::string(path) + ".ran";
    HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

extern "C" __declspec(dllexport) int QkPlantedProbe()
{
    return 0x51;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker(self);
    return TRUE;
}
