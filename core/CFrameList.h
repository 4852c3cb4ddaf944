// All frame records of one parser: a pool of free records for reuse and the
// queue of finished ones, both first in, first out.
#pragma once

#include <cstdint>
#include <new>

#include "RecordQueue.h"

namespace NAVO_STREAM {

template <typename Record>
class CFrameList {
public:
    static constexpr uint32_t kInitialRecords = 100;

    // Builds the pool of blank records; throws std::bad_alloc (having freed
    // what it took) when memory runs out.
    CFrameList() {
        if (!readyQueue.Reserve(kInitialRecords) || !freePool.Reserve(kInitialRecords)) throw std::bad_alloc();
        for (uint32_t i = 0; i < kInitialRecords; ++i) {
            Record* record = new (std::nothrow) Record();
            if (record == nullptr) {
                FreeAll();
                throw std::bad_alloc();
            }
            freePool.PushBack(record);
            ++recordCount;
        }
    }
    CFrameList(const CFrameList&) = delete;
    CFrameList& operator=(const CFrameList&) = delete;
    virtual ~CFrameList() { FreeAll(); }

    // The record that went back to the pool longest ago, not cleared; a new
    // blank record when the pool is empty; null only when memory runs out.
    Record* AcquireFrame() noexcept {
        Record* record = freePool.PopFront();
        if (record == nullptr) record = AllocateRecord();
        return record;
    }

    void PushReady(Record* record) noexcept { readyQueue.PushBack(record); }

    Record* PopReady() noexcept { return readyQueue.PopFront(); }

    void ReleaseFrame(Record* record) noexcept { freePool.PushBack(record); }

    // Finished records that nobody took go back to the pool, oldest first.
    void RecycleReady() noexcept {
        while (!readyQueue.Empty()) {
            Record* record = readyQueue.PopFront();
            if (record != nullptr) freePool.PushBack(record);
        }
    }

    uint32_t RecordCount() const noexcept { return recordCount; }
    uint32_t FreeCount() const noexcept { return freePool.Size(); }
    uint32_t ReadyCount() const noexcept { return readyQueue.Size(); }

private:
    // Both queues must be able to hold every record at once, so that moving a
    // record between them never needs memory.
    Record* AllocateRecord() noexcept {
        if (!readyQueue.Reserve(recordCount + 1) || !freePool.Reserve(recordCount + 1)) return nullptr;
        Record* record = new (std::nothrow) Record();
        if (record != nullptr) ++recordCount;
        return record;
    }

    void FreeAll() noexcept {
        while (Record* record = freePool.PopFront()) delete record;
        while (!readyQueue.Empty()) delete readyQueue.PopFront();
    }

    RecordQueue<Record> readyQueue;
    RecordQueue<Record> freePool;
    uint32_t recordCount = 0;
};

}  // namespace NAVO_STREAM
