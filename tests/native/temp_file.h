#pragma once
// A temporary file holding the given bytes, removed when the test is done with it.

#include <cstdint>
#include <cstdio>
#include <stdlib.h>
#include <string>
#include <vector>

struct TempFile {
    std::string Path;
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
    {
        char pattern[] = "/tmp/qk-test-XXXXXX";
        const int fd = mkstemp(pattern);
        Path = pattern;
        FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::remove(Path.c_str()); }
};
