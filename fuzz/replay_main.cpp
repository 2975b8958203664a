// Feeds every file of the given folders (or the given files) once through
// a fuzz target's entry point: the regression cases and seeds in ctest,
// without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

// Holds the whole file in memory, since the target takes one contiguous buffer; an empty file is
// replayed too, with size 0.
void Replay(const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", Path.u8string().c_str(), bytes.size());
    // Flushed before the target runs, so that if an input crashes the process the last line
    // printed names the file that did it.
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code error;
        // With an error code passed, a path that cannot be examined answers false instead of
        // throwing.
        if (std::filesystem::is_directory(arg, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // Directory iteration has no specified order; sorting makes runs over the same folder
            // replay in the same sequence.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) Replay(file), ++count;
        } else if (std::filesystem::is_regular_file(arg, error)) {
            Replay(arg), ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
