/*
 * Drives the frame record list through the ways a record can take. AcquireFrame hands out the
 * oldest free record and makes a new one when none is free; the taker gives it back with
 * ReleaseFrame, or queues it with PushReady for PopReady or RecycleReady. Records keep their
 * contents on the way, so a reader of a reused record may meet old values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/CFrameList.h"
#include "core/FrameInfo.h"

using NAVO_STREAM::CFrameList;

TEST(FrameList, StartsWithAHundredBlankRecords) {
    CFrameList<H264_FRAME_INFO> list;
    EXPECT_EQ(list.RecordCount(), 100u);
    EXPECT_EQ(list.FreeCount(), 100u);
    H264_FRAME_INFO blank{};
    std::vector<H264_FRAME_INFO*> out;
    for (int i = 0; i < 100; ++i) {
        out.push_back(list.AcquireFrame());
        ASSERT_NE(out.back(), nullptr);
        EXPECT_EQ(std::memcmp(out.back(), &blank, sizeof blank), 0);
    }
    // A record taken out is the taker's to give back; the list frees only
    // what it holds.
    for (H264_FRAME_INFO* r : out) list.ReleaseFrame(r);
}

TEST(FrameList, PoolIsFirstInFirstOutAndRecordsAreNotCleared) {
    CFrameList<H264_FRAME_INFO> list;
    H264_FRAME_INFO* first = list.AcquireFrame();
    // The width serves as a mark: finding 704 again later proves that neither giving back nor
    // taking out clears a record.
    first->nWidth = 704;
    list.ReleaseFrame(first);
    // 99 untouched records come before the one just given back.
    std::vector<H264_FRAME_INFO*> out;
    for (int i = 0; i < 99; ++i) {
        out.push_back(list.AcquireFrame());
        EXPECT_NE(out.back(), first);
    }
    H264_FRAME_INFO* again = list.AcquireFrame();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->nWidth, 704);
    out.push_back(again);
    for (H264_FRAME_INFO* r : out) list.ReleaseFrame(r);
}

TEST(FrameList, GrowsWhenEmptyAndKeepsItsSize) {
    CFrameList<H264_FRAME_INFO> list;
    std::set<H264_FRAME_INFO*> out;
    // The set drops duplicates, so 250 entries prove 250 different records: the 100 from the start
    // and 150 added on demand.
    for (int i = 0; i < 250; ++i) out.insert(list.AcquireFrame());
    EXPECT_EQ(out.size(), 250u);
    EXPECT_EQ(list.RecordCount(), 250u);
    for (H264_FRAME_INFO* r : out) list.PushReady(r);
    // Moves the ready records straight to the free ones, without a PopReady for each.
    list.RecycleReady();
    EXPECT_EQ(list.FreeCount(), 250u);
    EXPECT_EQ(list.ReadyCount(), 0u);
    EXPECT_EQ(list.RecordCount(), 250u);
}

TEST(FrameList, ReadyQueueKeepsTheOrderOfFinishing) {
    CFrameList<H264_FRAME_INFO> list;
    H264_FRAME_INFO* a = list.AcquireFrame();
    H264_FRAME_INFO* b = list.AcquireFrame();
    // Pushed against the order of taking out, so that a queue sorted by acquisition would fail.
    list.PushReady(b);
    list.PushReady(a);
    EXPECT_EQ(list.PopReady(), b);
    EXPECT_EQ(list.PopReady(), a);
    EXPECT_EQ(list.PopReady(), nullptr);
    list.ReleaseFrame(a);
    list.ReleaseFrame(b);
}
