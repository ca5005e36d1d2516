#pragma once
// The benchmark corpus: a few MB of files of different kinds, made the same way on
// every run from the work tree (text, sources, a built executable when there is one)
// and from fixed generators (zeros, seeded random bytes, a repeated short pattern).

#include <cstdint>
#include <string>
#include <vector>

struct CorpusFile {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};

std::vector<CorpusFile> MakeCorpus(const std::string& repositoryRoot);
