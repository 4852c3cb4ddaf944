// A list a carve keeps by record number and changes in place (an image's
// runs and cut heads, the pieces of recordings and what they are looked up
// by), of any length: its records lie in pages, a bounded number of them in
// memory, the others in a scratch file in the carve's output folder. While
// the list fits in its pages, nothing is written. An image of terabytes in
// small blocks holds pieces by the hundred million.
//
// Records are read and written by value: a page may leave memory at the next
// access, so no reference into it is handed out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Spill.h"

namespace kelvara_carve {

// The memory a list's pages take where its owner names none.
constexpr size_t kListMemory = 16u << 20;
constexpr size_t kPageBytes = 4096;
// What a carve says where a list's page could not leave memory or come back.
constexpr const char* kListsNotWritten = "cannot write the carve's scratch files (is the disk full?)";

template <typename Record>
class PagedList {
    static_assert(std::is_trivially_copyable_v<Record>, "records are written as they lie in memory");

public:
    // `memory`: what its pages in memory may take (at least two pages of one
    // record); the scratch file is made in `folder` (empty: the system's
    // folder for temporary files) when a page first leaves memory.
    PagedList() : PagedList(std::string(), "list", kListMemory) {}
    PagedList(std::string folder, std::string kind, size_t memory)
        : folder_(std::move(folder)), kind_(std::move(kind)) {
        // Small pages: most lists are looked at out of order, a record here
        // and there, and a page brought for one record costs its length.
        const size_t pageBytes = std::min<size_t>(kPageBytes, std::max<size_t>(memory / 4, sizeof(Record)));
        pageRecords_ = std::max<size_t>(1, pageBytes / sizeof(Record));
        slots_ = std::max<size_t>(2, memory / (pageRecords_ * sizeof(Record)));
    }
    PagedList(PagedList&&) noexcept = default;
    PagedList& operator=(PagedList&&) noexcept = default;

    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Record operator[](uint64_t i) const { return *Locate(i, false); }
    Record back() const { return (*this)[size_ - 1]; }
    void Set(uint64_t i, const Record& record) { *Locate(i, true) = record; }
    void push_back(const Record& record) {
        ++size_;
        Set(size_ - 1, record);
    }
    // Lets its pages in memory take `memory` from now on (its pages keep
    // their size): those beyond it are written out.
    void SetMemory(size_t memory) {
        slots_ = std::max<size_t>(2, memory / size_t(PageBytes()));
        if (pages_.size() <= slots_) return;
        for (size_t slot = slots_; slot < pages_.size(); ++slot) Leave(pages_[slot]);
        pages_.resize(slots_);
        where_.clear();
        for (size_t slot = 0; slot < pages_.size(); ++slot) where_[pages_[slot].number] = slot;
        last_ = SIZE_MAX;
        hand_ = 0;
    }
    // True where a page could not be written out or read back (a full disk):
    // the records read since are not the list's.
    bool Failed() const { return failed_; }
    void MarkFailed() { failed_ = true; }
    const std::string& Kind() const { return kind_; }
    const std::string& Folder() const { return folder_; }
    size_t Memory() const { return slots_ * pageRecords_ * sizeof(Record); }
    uint64_t RecordsPerPage() const { return pageRecords_; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = Record;
        const_iterator(const PagedList& list, uint64_t at) : list_(&list), at_(at) {}
        Record operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const PagedList* list_;
        uint64_t at_;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size_}; }

private:
    struct Page {
        uint64_t number = 0;
        bool dirty = false;
        bool reached = false;  // since the hand last passed it
        std::vector<Record> records;
    };

    Record* Locate(uint64_t i, bool write) const {
        const uint64_t number = i / pageRecords_;
        if (last_ >= pages_.size() || pages_[last_].number != number) last_ = Bring(number);
        Page& page = pages_[last_];
        page.dirty = page.dirty || write;
        return &page.records[size_t(i % pageRecords_)];
    }

    // The slot that holds page `number`, brought into memory where it is not.
    size_t Bring(uint64_t number) const {
        auto found = where_.find(number);
        if (found != where_.end()) {
            pages_[found->second].reached = true;
            return found->second;
        }
        size_t slot = pages_.size();
        if (slot < slots_) {
            pages_.emplace_back();
            pages_.back().records.resize(pageRecords_);
        } else {
            // The page to leave: the first the hand finds not reached since
            // it last passed (the pages reached often stay, such as those a
            // search through a sorted list begins with).
            while (pages_[hand_].reached) {
                pages_[hand_].reached = false;
                hand_ = (hand_ + 1) % pages_.size();
            }
            slot = hand_;
            hand_ = (hand_ + 1) % pages_.size();
            Leave(pages_[slot]);
        }
        Page& page = pages_[slot];
        page.number = number;
        page.dirty = false;
        page.reached = true;
        // A page never written out holds nothing yet.
        if (number < pagesOnFile_ && !failed_ && !file_->Read(number * PageBytes(), page.records.data(), PageBytes()))
            failed_ = true;
        where_[number] = slot;
        return slot;
    }

    void Leave(Page& page) const {
        where_.erase(page.number);
        if (!page.dirty || failed_) return;
        if (file_ == nullptr) {
            auto file = std::make_unique<ScratchFile>();
            std::string ignored;  // told by Failed
            if (!file->Create(folder_, kind_, ignored)) {
                failed_ = true;
                return;
            }
            file_ = std::move(file);
        }
        if (!file_->WriteAt(page.number * PageBytes(), page.records.data(), PageBytes())) {
            failed_ = true;
            return;
        }
        pagesOnFile_ = std::max(pagesOnFile_, page.number + 1);
    }

    uint64_t PageBytes() const { return uint64_t(pageRecords_) * sizeof(Record); }

    std::string folder_, kind_;
    size_t pageRecords_ = 1, slots_ = 2;
    uint64_t size_ = 0;
    // Reading a record may bring its page in and send another out.
    mutable std::vector<Page> pages_;
    mutable std::unordered_map<uint64_t, size_t> where_;
    mutable size_t last_ = SIZE_MAX;
    mutable size_t hand_ = 0;
    mutable std::unique_ptr<ScratchFile> file_;
    mutable uint64_t pagesOnFile_ = 0;  // pages below it were written (or lie between, as zeros)
    mutable bool failed_ = false;
};

// Sorts the list by `less`, which orders its records wholly (two records
// it does not tell apart may end in either order): in memory where the list
// fits in `memory`, else in parts of that size merged a few at a time.
template <typename Record, typename Less>
void SortPaged(PagedList<Record>& list, Less less, size_t memory = kListMemory) {
    const uint64_t part = std::max<uint64_t>(2, memory / sizeof(Record));
    std::vector<Record> held;
    for (uint64_t from = 0; from < list.size(); from += part) {
        const uint64_t to = std::min(list.size(), from + part);
        held.clear();
        for (uint64_t i = from; i < to; ++i) held.push_back(list[i]);
        std::sort(held.begin(), held.end(), less);
        for (uint64_t i = from; i < to; ++i) list.Set(i, held[size_t(i - from)]);
    }
    std::vector<Record>().swap(held);
    // Sorted stretches of `length`, merged eight at a time into a list of
    // the same kind, until one holds them all. The merging reads and writes
    // in order and needs few pages: the list's own come back to it once it
    // is sorted.
    constexpr uint64_t kMergedAtOnce = 8;
    constexpr size_t kMergeMemory = 1u << 20;
    const size_t listMemory = list.Memory();
    if (part < list.size()) list.SetMemory(kMergeMemory);
    for (uint64_t length = part; length < list.size(); length *= kMergedAtOnce) {
        PagedList<Record> merged(list.Folder(), list.Kind(), listMemory);
        merged.SetMemory(kMergeMemory);
        for (uint64_t from = 0; from < list.size(); from += length * kMergedAtOnce) {
            std::vector<std::pair<uint64_t, uint64_t>> stretches;  // the next of each, and its end
            for (uint64_t s = from; s < std::min(list.size(), from + length * kMergedAtOnce); s += length)
                stretches.push_back({s, std::min(list.size(), s + length)});
            std::vector<Record> heads;
            for (const auto& stretch : stretches) heads.push_back(list[stretch.first]);
            for (;;) {
                size_t best = stretches.size();
                for (size_t s = 0; s < stretches.size(); ++s)
                    if (stretches[s].first < stretches[s].second &&
                        (best == stretches.size() || less(heads[s], heads[best])))
                        best = s;
                if (best == stretches.size()) break;
                merged.push_back(heads[best]);
                if (++stretches[best].first < stretches[best].second) heads[best] = list[stretches[best].first];
            }
        }
        const bool failed = list.Failed() || merged.Failed();
        list = std::move(merged);
        if (failed) list.MarkFailed();
    }
    list.SetMemory(listMemory);
}

}  // namespace kelvara_carve
