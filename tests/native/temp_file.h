#pragma once
// A temporary file holding the given bytes, removed when the test is done with it.

#include <cstdint>
#include <cstdio>
#include <stdlib.h>
#include <string>
#include <vector>

struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
    {
        char pattern[] = "/tmp/qk-test-XXXXXX";
        const int fd = mkstemp(pattern);
        path = pattern;
        FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::remove(path.c_str()); }
};
