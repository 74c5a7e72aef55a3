// Runs a fuzz target's input handler over saved inputs, so that the corpus
// and every crash found so far stay checked in an ordinary build. Each
// argument is a folder (all its files) or a path prefix (the files of that
// folder whose names begin with it).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputsOf(const std::string &arg)
{
    std::vector<fs::path> files;
    fs::path folder = arg;
    std::string prefix;
    if (!fs::is_directory(folder)) {
        prefix = folder.filename().string();
        folder = folder.parent_path();
    }
    if (!fs::is_directory(folder))
        return files;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind(prefix, 0) == 0 && name != ".gitkeep")
            files.push_back(e.path());
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path &file : inputsOf(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::printf("%s\n", file.string().c_str());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
