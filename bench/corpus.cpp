/*
 * Gathers the benchmark's inputs in memory, some read from below the given root, the others
 * generated at a fixed 512 KiB each. Every input passes through one helper that drops empty ones,
 * so an absent file shortens the list instead of failing the run. The order of the calls in
 * MakeCorpus is the order of the result.
 */
#include "bench/corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t GeneratedSize = 512 * 1024;
constexpr std::size_t SourcesLimit = 1024 * 1024;

// A file that cannot be opened gives an empty vector: the first iterator then already equals the
// end iterator.
std::vector<std::uint8_t> ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsSourceFile(const fs::path& path)
{
    // Matched with its dot and case. CMakeLists.txt is tested by name because ".txt" is not
    // listed, which keeps other text files out.
    static const char* const Extensions[] = {".cpp", ".h", ".cmake", ".sh", ".rc", ".md"};
    std::string extension = path.extension().string();
    return path.filename() == "CMakeLists.txt" ||
           std::find(std::begin(Extensions), std::end(Extensions), extension) != std::end(Extensions);
}

/* The project's own sources, in path order, up to SourcesLimit bytes. */
std::vector<std::uint8_t> ConcatenatedSources(const fs::path& root)
{
    std::vector<fs::path> paths;
    for (const char* folder : {"runtime", "setup", "package", "integration", "tools", "tests", "bench"}) {
        // The directory iterator throws on a missing folder, hence the test first.
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && IsSourceFile(entry.path()))
                paths.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting fixes both the sequence of the bytes and
    // which files fall within the limit.
    std::sort(paths.begin(), paths.end());
    std::vector<std::uint8_t> bytes;
    for (const auto& path : paths) {
        std::vector<std::uint8_t> file = ReadWholeFile(path);
        bytes.insert(bytes.end(), file.begin(), file.end());
        if (bytes.size() >= SourcesLimit)
            break;
    }
    // The last file may overshoot: 1,000,000 bytes plus a file of 100,000 is cut to 1,048,576. The
    // min keeps a shorter result from being padded with zeros.
    bytes.resize(std::min(bytes.size(), SourcesLimit));
    return bytes;
}

std::vector<std::uint8_t> SeededRandomBytes()
{
    // The standard fixes this engine's output for a given seed, so the bytes are equal with every
    // library.
    std::mt19937 random(20240611);
    std::vector<std::uint8_t> bytes(GeneratedSize);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() >> 24);
    return bytes;
}

std::vector<std::uint8_t> RepeatedPattern()
{
    const std::string pattern = "Quillmark\r\n";
    std::vector<std::uint8_t> bytes(GeneratedSize);
    // The pattern has 11 bytes, so the 524,288 bytes end 6 bytes into a repetition.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    return bytes;
}

}  // namespace

std::vector<CorpusFile> MakeCorpus(const std::string& repositoryRoot)
{
    const fs::path root(repositoryRoot);
    std::vector<CorpusFile> corpus;
    auto addFile = [&corpus](const std::string& name, std::vector<std::uint8_t> bytes) {
        if (!bytes.empty())
            corpus.push_back({name, std::move(bytes)});
    };
    addFile("agreement.txt", ReadWholeFile(root / "resources" / "agreement.txt"));
    addFile("sources", ConcatenatedSources(root));
    addFile("Setup.exe", ReadWholeFile(root / "build" / "win32" / "setup" / "Setup.exe"));
    addFile("zeros", std::vector<std::uint8_t>(GeneratedSize, 0));
    addFile("random", SeededRandomBytes());
    addFile("pattern", RepeatedPattern());
    return corpus;
}
