// A carve's paged list gives back what was set, in any order of reads and
// writes, with most of its pages out of memory; it sorts as memory would,
// over many merged parts; and it tells a scratch file that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "PagedList.h"

namespace kelvara_carve {
namespace {

struct Record {
    uint64_t key;
    uint32_t number;
};

class PagedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    const std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "kelvara-paged-list-test";
};

TEST_F(PagedListTest, RecordsSetAnywhereComeBackWithMostPagesOutOfMemory) {
    // Four pages of four records in memory, of a list of 5,000.
    PagedList<Record> list(folder_.string(), "test", 4 * 4 * sizeof(Record));
    std::vector<Record> expected;
    std::mt19937_64 random(5);
    for (uint32_t n = 0; n < 5000; ++n) {
        const Record record{random(), n};
        list.push_back(record);
        expected.push_back(record);
    }
    EXPECT_FALSE(std::filesystem::is_empty(folder_)) << "pages left memory for the scratch file";
    for (int change = 0; change < 20000; ++change) {
        const size_t at = size_t(random() % expected.size());
        if (change % 3 == 0) {
            expected[at].key = random();
            list.Set(at, expected[at]);
        } else {
            ASSERT_EQ(list[at].key, expected[at].key) << at;
            ASSERT_EQ(list[at].number, expected[at].number) << at;
        }
    }
    size_t i = 0;
    for (const Record record : list) ASSERT_EQ(record.key, expected[i++].key);
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(list.back().number, 4999u);
    EXPECT_FALSE(list.Failed());
    list = PagedList<Record>();
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << "the scratch file goes with its list";
}

TEST_F(PagedListTest, SortsAsInMemoryThroughOneOrManyMergedParts) {
    const auto less = [](const Record& a, const Record& b) { return a.key < b.key; };
    // Parts of 10 records merged eight at a time take three rounds for 5,000;
    // one part holds them all with memory enough.
    for (const size_t sortMemory : {10 * sizeof(Record), size_t(1) << 20}) {
        SCOPED_TRACE(sortMemory);
        PagedList<Record> list(folder_.string(), "test", 4 * 4 * sizeof(Record));
        std::vector<Record> expected;
        std::mt19937_64 random(7);
        for (uint32_t n = 0; n < 5000; ++n) {
            // Keys that repeat (records of one key may come in any order).
            const Record record{random() % 1000, n};
            list.push_back(record);
            expected.push_back(record);
        }
        SortPaged(list, less, sortMemory);
        std::stable_sort(expected.begin(), expected.end(), less);
        ASSERT_EQ(list.size(), expected.size());
        std::vector<Record> sorted(list.begin(), list.end());
        for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i].key, expected[i].key) << i;
        // Every record is there once.
        std::vector<uint32_t> numbers;
        for (const Record& record : sorted) numbers.push_back(record.number);
        std::sort(numbers.begin(), numbers.end());
        for (uint32_t n = 0; n < numbers.size(); ++n) ASSERT_EQ(numbers[n], n);
        EXPECT_FALSE(list.Failed());
    }
}

TEST_F(PagedListTest, AScratchFileThatCannotBeMadeIsTold) {
    PagedList<Record> list((folder_ / "no-such-folder").string(), "test", 4 * sizeof(Record));
    for (uint32_t n = 0; n < 100; ++n) list.push_back({n, n});
    EXPECT_TRUE(list.Failed());
    // Within memory, nothing is written and nothing fails.
    PagedList<Record> small((folder_ / "no-such-folder").string(), "test", 1 << 20);
    for (uint32_t n = 0; n < 100; ++n) small.push_back({n, n});
    EXPECT_FALSE(small.Failed());
    EXPECT_EQ(small[42].key, 42u);
}

}  // namespace
}  // namespace kelvara_carve
