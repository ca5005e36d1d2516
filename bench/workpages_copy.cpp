// The yardstick of bench/workpages.sh: the file work of the two work pages done as a
// plain Win32 program would, with no decoding and no user interface. It copies the
// volume into the staging file and then, while reading the staging file, writes the
// expanded bytes into the main program file, 2048 bytes a call each, and prints the
// milliseconds taken.
//
//   workpages_copy VOLUME STAGING EXPANDED MAIN
#include <windows.h>

#include <cstdio>

static HANDLE Open(const char* path, DWORD access, DWORD disposition)
{
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "workpages_copy: cannot open %s\n", path);
        ExitProcess(1);
    }
    return file;
}

static void Copy(HANDLE from, HANDLE to)
{
    char block[2048];
    DWORD read = 0, written = 0;
    while (ReadFile(from, block, sizeof block, &read, nullptr) && read > 0)
        WriteFile(to, block, read, &written, nullptr);
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: workpages_copy VOLUME STAGING EXPANDED MAIN\n");
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);

    HANDLE volume = Open(argv[1], GENERIC_READ, OPEN_EXISTING);
    HANDLE staging = Open(argv[2], GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    Copy(volume, staging);
    CloseHandle(volume);
    CloseHandle(staging);

    staging = Open(argv[2], GENERIC_READ, OPEN_EXISTING);
    HANDLE expanded = Open(argv[3], GENERIC_READ, OPEN_EXISTING);
    HANDLE mainFile = Open(argv[4], GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    char block[2048];
    DWORD read = 0;
    while (ReadFile(staging, block, sizeof block, &read, nullptr) && read > 0) {
    }
    Copy(expanded, mainFile);
    CloseHandle(staging);
    CloseHandle(expanded);
    CloseHandle(mainFile);
    DeleteFileA(argv[2]);

    QueryPerformanceCounter(&end);
    std::printf("%.1f\n", 1000.0 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    return 0;
}
