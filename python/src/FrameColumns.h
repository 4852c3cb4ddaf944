// The rows of `kelvara frames` gathered column by column into plain arrays,
// so that the package hands pandas whole columns and makes no Python object
// per frame. A column holds one entry per row, marked missing where the row
// does not set that field, exactly as the row of `frames --json` leaves it
// out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FrameFacts.h"
#include "GrowingArray.h"
#include "TimeZone.h"

namespace kelvara_python {

enum class ColumnType { Integer, Boolean, Text };

struct FrameColumn {
    const char* name;
    ColumnType type;
    size_t rows = 0;  // written out, once some row sets the column
    GrowingArray<int64_t> integers;  // Integer
    GrowingArray<uint8_t> booleans;  // Boolean
    GrowingArray<uint8_t> missing;   // Integer and Boolean: 1 where the row has no value
    // Text: the index of the row's text in `texts`, -1 where the row has none.
    // Each distinct text is kept once (a frame kind, a codec name, a time that
    // audio and video share).
    GrowingArray<int32_t> codes;
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, int32_t> codeOfText;  // views into `texts`, whose places never move
    // The static texts met so far by where they lie: a handful (frame kinds,
    // codec names, reasons), found faster by pointer than by hashing the text.
    std::vector<std::pair<const char*, int32_t>> codeOfStaticText;
    // The time column: the code of each recording time met, by time base.
    std::unordered_map<kelvara_tool::CivilMillis, int32_t> codeOfTime[2];
};

class FrameColumns {
public:
    // Every field that a row may set.
    static constexpr size_t kColumnCount = 24;

    FrameColumns();
    FrameColumns(const FrameColumns&) = delete;
    FrameColumns& operator=(const FrameColumns&) = delete;

    // Adds the row of these facts; `zone` turns calendar times into the
    // `timestamp` column, as the row does.
    void Add(const kelvara_tool::FrameFacts& facts, const kelvara_tool::TimeZone& zone);

    size_t Rows() const { return rows_ + pendingCount_; }

    // The columns that some row sets, in the order in which the rows first
    // set them: the columns of a table built from the rows one by one.
    std::vector<FrameColumn*> SetColumns();

private:
    // Rows are gathered a block at a time into a block small enough to stay
    // in the cache, and then written out column by column: writing every row
    // into two dozen large arrays at once costs a cache miss for each.
    static constexpr size_t kPendingRows = 512;
    struct PendingRows {
        int64_t values[kColumnCount][kPendingRows];  // integers, booleans as 0 or 1, text codes
        uint32_t present[kPendingRows];              // bit c: the row sets column c
    };

    template <typename T>
    void Put(size_t column, const std::optional<T>& value);
    // A text that lives as long as the program (kind, reason, codec names).
    void PutStaticText(size_t column, const char* text);
    void PutTime(size_t column, std::optional<kelvara_tool::CivilMillis> time, kelvara_tool::TimeBase base);
    int32_t CodeOf(FrameColumn& column, std::string_view text);
    // Writes the pending rows out into the columns.
    void Flush();
    static void Reserve(FrameColumn& column, size_t capacity);
    // Writes `count` rows behind the column's last: those of the pending block
    // (`present` and `values`), or missing ones where `present` is null.
    static void WriteOut(FrameColumn& column, size_t index, const uint32_t* present, const int64_t* values,
                         size_t count);
    // The text of a recording time as FormatTime gives it.
    const std::string& TimeText(kelvara_tool::CivilMillis t, kelvara_tool::TimeBase base);

    std::vector<FrameColumn> columns_;
    std::unique_ptr<PendingRows> pending_;
    size_t pendingCount_ = 0;
    std::vector<size_t> order_;
    uint32_t seen_ = 0;
    size_t rows_ = 0;  // written out
    size_t capacity_ = 0;
    // The texts of one second differ only in their last three digits, the
    // milliseconds: the second's text is formatted once, and the digits
    // written over for each time within it.
    std::optional<std::pair<kelvara_tool::CivilMillis, kelvara_tool::TimeBase>> textSecond_;
    std::string timeText_;
};

}  // namespace kelvara_python
