#include <gtest/gtest.h>

#include <set>

#include "core/CFrameList.h"
#include "core/FrameInfo.h"

using NAVO_STREAM::CFrameList;

TEST(FrameList, StartsWithAHundredBlankRecords) {
    CFrameList<H264_FRAME_INFO> list;
    EXPECT_EQ(list.RecordCount(), 100u);
    EXPECT_EQ(list.FreeCount(), 100u);
    H264_FRAME_INFO blank{};
    for (int i = 0; i < 100; ++i) {
        H264_FRAME_INFO* r = list.AcquireFrame();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::memcmp(r, &blank, sizeof blank), 0);
    }
}

TEST(FrameList, PoolIsFirstInFirstOutAndRecordsAreNotCleared) {
    CFrameList<H264_FRAME_INFO> list;
    H264_FRAME_INFO* first = list.AcquireFrame();
    first->nWidth = 704;
    list.ReleaseFrame(first);
    // 99 untouched records come before the one just given back.
    for (int i = 0; i < 99; ++i) EXPECT_NE(list.AcquireFrame(), first);
    H264_FRAME_INFO* again = list.AcquireFrame();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->nWidth, 704);
}

TEST(FrameList, GrowsWhenEmptyAndKeepsItsSize) {
    CFrameList<H264_FRAME_INFO> list;
    std::set<H264_FRAME_INFO*> out;
    for (int i = 0; i < 250; ++i) out.insert(list.AcquireFrame());
    EXPECT_EQ(out.size(), 250u);
    EXPECT_EQ(list.RecordCount(), 250u);
    for (H264_FRAME_INFO* r : out) list.PushReady(r);
    list.RecycleReady();
    EXPECT_EQ(list.FreeCount(), 250u);
    EXPECT_EQ(list.ReadyCount(), 0u);
    EXPECT_EQ(list.RecordCount(), 250u);
}

TEST(FrameList, ReadyQueueKeepsTheOrderOfFinishing) {
    CFrameList<H264_FRAME_INFO> list;
    H264_FRAME_INFO* a = list.AcquireFrame();
    H264_FRAME_INFO* b = list.AcquireFrame();
    list.PushReady(b);
    list.PushReady(a);
    EXPECT_EQ(list.PopReady(), b);
    EXPECT_EQ(list.PopReady(), a);
    EXPECT_EQ(list.PopReady(), nullptr);
}
