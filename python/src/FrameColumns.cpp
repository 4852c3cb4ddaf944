/*
 * Gathers the facts of frames into typed columns, one row per frame. Add writes a row into a small
 * pending block, with one bit per column saying which values are present; when the block is full,
 * Flush copies it column by column into the growing arrays and notes in which order columns were
 * first set. SetColumns flushes the rest and returns the columns that some row has set. Texts are
 * stored as codes into a list kept per column, with lookups that avoid handling the same text
 * again.
 */
#include <cmath>
#include "FrameColumns.h"

#include <algorithm>

namespace kelvara_python {

namespace {

using kelvara_tool::FrameFacts;

// The fields of a row in the order in which the row of `frames --json`
// writes them.
enum Column : size_t {
    // Each value is at once the index into kColumns and columns_ and the number of the column's
    // bit in a row's set, so a new field has to go to the same place in the enum and in the table
    // below.
    kIndex,
    kKind,
    kDropped,
    kReason,
    kReferenceMissing,
    kOffset,
    kChannel,
    kSequence,
    kCodec,
    kCodecName,
    kFrameLen,
    kDataLen,
    kSubtype,
    kWidth,
    kHeight,
    kFrameRate,
    kScanMode,
    kVideoCodec,
    kChannels,
    kBitsPerSample,
    kSampleRate,
    kTime,
    kTimestamp,
    kMillis,
    kColumnCount
};
// There are 24 columns and the set is a uint32_t, which leaves room for 32.
static_assert(kColumnCount == FrameColumns::kColumnCount, "every column has its bit in a row's set");

struct ColumnName {
    const char* name;
    ColumnType type;
};

// The type decides which array of a column is filled. A forgotten entry would still compile and
// leave the last column with a null name.
constexpr ColumnName kColumns[kColumnCount] = {
    {"index", ColumnType::Integer},
    {"kind", ColumnType::Text},
    {"dropped", ColumnType::Boolean},
    {"reason", ColumnType::Text},
    {"reference_missing", ColumnType::Boolean},
    {"offset", ColumnType::Integer},
    {"channel", ColumnType::Integer},
    {"sequence", ColumnType::Integer},
    {"codec", ColumnType::Integer},
    {"codec_name", ColumnType::Text},
    {"frame_len", ColumnType::Integer},
    {"data_len", ColumnType::Integer},
    {"subtype", ColumnType::Integer},
    {"width", ColumnType::Integer},
    {"height", ColumnType::Integer},
    {"frame_rate", ColumnType::Integer},
    {"scan_mode", ColumnType::Integer},
    {"video_codec", ColumnType::Integer},
    {"channels", ColumnType::Integer},
    {"bits_per_sample", ColumnType::Integer},
    {"sample_rate", ColumnType::Integer},
    {"time", ColumnType::Text},
    {"timestamp", ColumnType::Integer},
    {"millis", ColumnType::Integer},
};

// The remainder with the sign of a positive b, so that times before zero still get 0 to 999: for
// -1 and 1000, -1 + 1000 = 999.
int64_t FloorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// A field that a row sets only when the record describes its frame.
template <typename T>
std::optional<T> IfDescribed(const FrameFacts& facts, const std::optional<T>& value) {
    return facts.described ? value : std::nullopt;
}

}  // namespace

FrameColumns::FrameColumns() : pending_(std::make_unique<PendingRows>()) {
    columns_.reserve(kColumnCount);
    for (const ColumnName& column : kColumns) {
        columns_.emplace_back();
        columns_.back().name = column.name;
        columns_.back().type = column.type;
    }
}

// An absent value leaves its bit clear and its slot as an earlier block left it, so a slot may be
// read only where the bit is set. Flags and text codes travel as int64_t too and are narrowed
// again in WriteOut.
template <typename T>
void FrameColumns::Put(size_t column, const std::optional<T>& value) {
    if (!value) return;
    pending_->values[column][pendingCount_] = static_cast<int64_t>(*value);
    pending_->present[pendingCount_] |= uint32_t(1) << column;
}

// A new code is the position that the text gets in the list, so texts may only be appended. The
// map entry is made from the stored copy, which stays in place as the deque grows, and not from
// the caller's text.
int32_t FrameColumns::CodeOf(FrameColumn& column, std::string_view text) {
    const auto known = column.codeOfText.find(text);
    if (known != column.codeOfText.end()) return known->second;
    const auto code = static_cast<int32_t>(column.texts.size());
    column.texts.emplace_back(text);
    column.codeOfText.emplace(column.texts.back(), code);
    return code;
}

// Compares addresses, not characters, which is quick for names that come from the same few
// literals. The pointers are kept, so the text must live as long as the columns do.
void FrameColumns::PutStaticText(size_t column, const char* text) {
    if (!text) return;
    FrameColumn& c = columns_[column];
    int32_t code = -1;
    for (const auto& [known, knownCode] : c.codeOfStaticText) {
        if (known == text) {
            code = knownCode;
            break;
        }
    }
    if (code < 0) {
        // Two copies of one text at different places share its code.
        code = CodeOf(c, text);
        c.codeOfStaticText.emplace_back(text, code);
    }
    Put(column, std::optional<int32_t>(code));
}

// Codes are looked up by the time value, so a repeated time is not formatted again. The two bases
// have separate maps, because one number can stand for different texts in them.
void FrameColumns::PutTime(size_t column, std::optional<kelvara_tool::CivilMillis> time,
                           kelvara_tool::TimeBase base) {
    if (!time) return;
    FrameColumn& c = columns_[column];
    auto& codes = c.codeOfTime[base == kelvara_tool::TimeBase::Calendar ? 0 : 1];
    // The list's size is offered as the code and is used only if the time is new; the text is then
    // appended at exactly that position.
    const auto [place, added] = codes.try_emplace(*time, static_cast<int32_t>(c.texts.size()));
    if (added) c.texts.push_back(TimeText(*time, base));
    Put(column, std::optional<int32_t>(place->second));
}

void FrameColumns::Flush() {
    if (pendingCount_ == 0) return;
    // The columns that these rows set first, in row order and within a row
    // in column order, as a table built row by row adds them.
    const uint32_t* present = pending_->present;
    for (size_t r = 0; r < pendingCount_; ++r) {
        // With seen_ 0b0011 and a row of 0b0110, added is 0b0100, so column 2 joins the order. The
        // loop below ends once no new bits are left.
        uint32_t added = present[r] & ~seen_;
        for (size_t column = 0; added != 0; ++column, added >>= 1) {
            if (added & 1) order_.push_back(column);
        }
        seen_ |= present[r];
    }
    const size_t rows = rows_ + pendingCount_;
    // With a capacity of 1000 and 1100 rows needed, the new capacity is the larger of 1100 and
    // 1500.
    if (rows > capacity_) {
        // Grown by half each time: realloc moves large blocks without copying.
        capacity_ = std::max(rows, capacity_ + capacity_ / 2);
    }
    for (size_t column = 0; column < kColumnCount; ++column) {
        // A column that no row has set yet takes no memory; once one does, the
        // rows before are written out as missing.
        if (!(seen_ & (uint32_t(1) << column))) continue;
        FrameColumn& c = columns_[column];
        Reserve(c, capacity_);
        // A column first set in this block is behind the others: if 2000 rows were flushed before,
        // it gets 2000 missing entries first, so that its row r is the table's row r.
        if (c.rows < rows_) WriteOut(c, column, nullptr, nullptr, rows_ - c.rows);
        WriteOut(c, column, present, pending_->values[column], pendingCount_);
    }
    // Changed only after the loop, which needs the old count to see how far a column is behind.
    rows_ = rows;
    pendingCount_ = 0;
}

void FrameColumns::Reserve(FrameColumn& c, size_t capacity) {
    switch (c.type) {
        case ColumnType::Integer: c.integers.Reserve(capacity); break;
        case ColumnType::Boolean: c.booleans.Reserve(capacity); break;
        case ColumnType::Text: c.codes.Reserve(capacity); break;
    }
    if (c.type != ColumnType::Text) c.missing.Reserve(capacity);
}

// Appends count entries to one column. A null present means that no row sets it, and then values
// is not read and may be null as well. The caller has to reserve the room beforehand.
void FrameColumns::WriteOut(FrameColumn& c, size_t column, const uint32_t* present, const int64_t* values,
                            size_t count) {
    const uint32_t bit = uint32_t(1) << column;
    const size_t at = c.rows;
    // A value the row does not set reads as 0 (a code as -1).
    auto set = [&](size_t r) { return present != nullptr && (present[r] & bit) != 0; };
    switch (c.type) {
        case ColumnType::Integer:
            for (size_t r = 0; r < count; ++r) c.integers[at + r] = set(r) ? values[r] : 0;
            break;
        case ColumnType::Boolean:
            for (size_t r = 0; r < count; ++r) c.booleans[at + r] = set(r) && values[r] != 0 ? 1 : 0;
            break;
        case ColumnType::Text:
            for (size_t r = 0; r < count; ++r) c.codes[at + r] = set(r) ? static_cast<int32_t>(values[r]) : -1;
            break;
    }
    // The flag is 1 where the value is missing, which tells a real 0 or false from the filler
    // written above.
    if (c.type != ColumnType::Text) {
        for (size_t r = 0; r < count; ++r) c.missing[at + r] = set(r) ? 0 : 1;
    }
    c.rows += count;
}

const std::string& FrameColumns::TimeText(kelvara_tool::CivilMillis t, kelvara_tool::TimeBase base) {
    // Times before the start are written as the start: formatted whole.
    if (t < 0) return timeText_ = FormatTime(t, base);
    // Splits the time into its whole second and the rest: 5123 becomes 5000 and 123. FormatTime is
    // called when the second or the base differs from the one remembered.
    const int64_t millis = t % 1000;
    const std::pair<kelvara_tool::CivilMillis, kelvara_tool::TimeBase> second(t - millis, base);
    if (textSecond_ != second) {
        timeText_ = FormatTime(second.first, base);
        textSecond_ = second;
    }
    // Overwrites the last three characters with the milliseconds, 123 as '1', '2', '3' and 7 as
    // '0', '0', '7'. This relies on FormatTime ending its text with exactly three such digits.
    char* digits = &timeText_[timeText_.size() - 3];
    digits[0] = static_cast<char>('0' + millis / 100);
    digits[1] = static_cast<char>('0' + millis / 10 % 10);
    digits[2] = static_cast<char>('0' + millis % 10);
    return timeText_;
}

// Adds one row to the pending block. Index, kind, dropped, reason, the missing reference and the
// offset are taken from any frame; the other fields only when the record describes its frame.
void FrameColumns::Add(const FrameFacts& f, const kelvara_tool::TimeZone& zone) {
    // The block is used again after each flush, and Put only adds bits, so without this the row
    // would keep those of an earlier one.
    pending_->present[pendingCount_] = 0;
    const bool described = f.described;
    Put(kIndex, std::optional<uint64_t>(f.index));
    PutStaticText(kKind, KindName(f.kind));
    Put(kDropped, std::optional<bool>(f.dropped));
    PutStaticText(kReason, f.dropReason);
    // Stored when true and otherwise left missing, so the column does not appear at all in a table
    // where no frame lacks its reference.
    Put(kReferenceMissing, f.referenceMissing ? std::optional<bool>(true) : std::nullopt);
    Put(kOffset, f.offset);
    Put(kChannel, IfDescribed(f, f.channel));
    Put(kSequence, IfDescribed(f, f.sequence));
    Put(kCodec, IfDescribed(f, f.encodeType));
    PutStaticText(kCodecName, described ? f.codecName : nullptr);
    Put(kFrameLen, described ? std::optional<uint32_t>(f.frameLen) : std::nullopt);
    Put(kDataLen, described ? std::optional<uint32_t>(f.dataLen) : std::nullopt);
    Put(kSubtype, IfDescribed(f, f.subtype));
    Put(kWidth, IfDescribed(f, f.width));
    Put(kHeight, IfDescribed(f, f.height));
    // The table's column holds whole rates; a rate such as 29.97 is given
    // rounded to the nearest whole frame (the rows of frames() keep it).
    const auto rate = IfDescribed(f, f.frameRate);
    // An unknown rate is left missing instead of being written as 0; 29.97 becomes 30.
    Put(kFrameRate, rate && rate->Known() ? std::optional<int64_t>(std::llround(rate->Value())) : std::nullopt);
    Put(kScanMode, IfDescribed(f, f.scanMode));
    Put(kVideoCodec, IfDescribed(f, f.videoCodec));
    Put(kChannels, IfDescribed(f, f.channels));
    Put(kBitsPerSample, IfDescribed(f, f.bitsPerSample));
    Put(kSampleRate, IfDescribed(f, f.sampleRate));
    // Epoch seconds and milliseconds are given for calendar times alone; a time on another base
    // still gets its text.
    const bool timed = described && f.time;
    const bool calendar = timed && f.timeBase == kelvara_tool::TimeBase::Calendar;
    PutTime(kTime, timed ? f.time : std::nullopt, f.timeBase);
    Put(kTimestamp, calendar ? std::optional<int64_t>(zone.ToEpochSeconds(*f.time)) : std::nullopt);
    Put(kMillis, calendar ? std::optional<int64_t>(FloorMod(*f.time, 1000)) : std::nullopt);
    // Flushing as soon as the block is full keeps pendingCount_ a valid index for the next row.
    if (++pendingCount_ == kPendingRows) Flush();
}

// Flushes first, as the last rows may still be pending and may set new columns. The pointers lead
// into this object, so they are good only while it lives.
std::vector<FrameColumn*> FrameColumns::SetColumns() {
    Flush();
    std::vector<FrameColumn*> set;
    for (size_t column : order_) set.push_back(&columns_[column]);
    return set;
}

}  // namespace kelvara_python
