// Fuzz target of the document file reader, through the bytes entry points. Every input either
// fails to load or gives a document whose saved file loads again and saves to the same bytes;
// anything else aborts. Built with clang's -fsanitize=fuzzer (and -DDRAWMERE_LIBFUZZER) it is a
// libFuzzer target; otherwise it runs once over every file named on the command line or found
// in a folder named there, for example the format archive and the malformed files:
//
//   document_file_fuzz tests/persist/data/format-archive tests/persist/data/malformed

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "persist/document_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::Document document;
    if (!tarnwick::read_document_bytes(std::span<const uint8_t>(data, size), &document)) return 0;
    const std::vector<uint8_t> saved = tarnwick::write_document_bytes(document);
    tarnwick::Document again;
    if (!tarnwick::read_document_bytes(saved, &again)) std::abort();
    if (tarnwick::write_document_bytes(again) != saved) std::abort();
    return 0;
}

#ifndef DRAWMERE_LIBFUZZER
namespace {

int run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    std::printf("%s: ok\n", path.string().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files += run_file(entry.path());
            }
        } else {
            files += run_file(path);
        }
    }
    std::printf("%d inputs\n", files);
    return 0;
}
#endif
