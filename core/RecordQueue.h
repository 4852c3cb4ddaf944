// A first-in first-out queue of record pointers whose storage grows in blocks
// and never shrinks. Growth is the only operation that can fail, and it is
// asked for ahead of time, so adding a record never allocates.
#pragma once

#include <cstdint>
#include <new>

namespace NAVO_STREAM {

template <typename Record>
class RecordQueue {
public:
    RecordQueue() = default;
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;
    ~RecordQueue() { delete[] slots; }

    // Makes room for at least `wanted` entries; false when memory runs out,
    // in which case the queue is unchanged.
    bool Reserve(uint32_t wanted) noexcept {
        if (wanted <= capacity) return true;
        uint32_t grown = capacity < kBlock ? kBlock : capacity;
        while (grown < wanted) grown *= 2;
        Record** fresh = new (std::nothrow) Record*[grown];
        if (fresh == nullptr) return false;
        for (uint32_t i = 0; i < count; ++i) fresh[i] = slots[(head + i) % capacity];
        delete[] slots;
        slots = fresh;
        capacity = grown;
        head = 0;
        return true;
    }

    // The caller has reserved room for every record that can be queued.
    void PushBack(Record* record) noexcept {
        slots[(head + count) % capacity] = record;
        ++count;
    }

    Record* PopFront() noexcept {
        if (count == 0) return nullptr;
        Record* record = slots[head];
        head = (head + 1) % capacity;
        --count;
        return record;
    }

    bool Empty() const noexcept { return count == 0; }
    uint32_t Size() const noexcept { return count; }

private:
    static constexpr uint32_t kBlock = 128;
    Record** slots = nullptr;
    uint32_t capacity = 0;
    uint32_t head = 0;
    uint32_t count = 0;
};

}  // namespace NAVO_STREAM
