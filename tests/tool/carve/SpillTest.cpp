// A carve's scratch file gives back what was appended, also where records are
// read before the writing has ended and more are appended after.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Spill.h"

namespace kelvara_carve {
namespace {

TEST(Spill, RecordsReadBetweenAppendsComeBackInOrderAndTheFileGoesWithTheSpill) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvara-spill-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Spill<uint64_t> spill;
        std::string error;
        ASSERT_TRUE(spill.Create(folder.string(), "test", error)) << error;
        std::vector<uint64_t> read(3);
        for (uint64_t n = 0; n < 1000; ++n) {
            spill.Append(n * 7);
            // Now and then the last three records read back at once, before
            // the writing has ended.
            if (n % 97 == 2) {
                ASSERT_TRUE(spill.Read(n - 2, read));
                EXPECT_EQ(read, (std::vector<uint64_t>{(n - 2) * 7, (n - 1) * 7, n * 7}));
            }
        }
        ASSERT_TRUE(spill.Finish(error)) << error;
        std::vector<uint64_t> all(1000);
        ASSERT_TRUE(spill.Read(0, all));
        for (uint64_t n = 0; n < 1000; ++n) ASSERT_EQ(all[n], n * 7) << n;
        std::vector<uint64_t> pastTheEnd(2);
        EXPECT_FALSE(spill.Read(999, pastTheEnd));
        EXPECT_FALSE(std::filesystem::is_empty(folder));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the scratch file is removed with its spill";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvara_carve
