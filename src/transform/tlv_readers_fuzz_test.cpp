// Every kept input of the TLV readers' fuzz target (seeds and the inputs that once failed) runs
// through the target's entry without a crash or a broken check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(TlvReadersFuzz, KeptCorpusRunsClean) {
    const char* root = std::getenv("TESSEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    const auto corpus = std::filesystem::path(root) / "src/transform/fuzz_corpus/tlv_readers";
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
