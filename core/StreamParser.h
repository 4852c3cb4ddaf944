// The common base of the container parsers: it buffers the input, hunts byte by
// byte for frame heads, assembles frames that straddle chunks in the handle's
// work buffer and queues the finished records. What differs by format lives in
// the three hooks a parser supplies.
//
// Words the code uses
//   in hand        the bytes the loop can read in this call: the chunk, or the
//                  work buffer when held bytes and the chunk were joined there.
//   carry          the bytes kept between calls in the work buffer (HeldBytes()
//                  of them, from HeldData()): a pending frame's first part, a
//                  head whose header was not yet in hand, a short tail, or the
//                  window.
//   hunt           the byte-by-byte search for a head: each byte is shifted into
//                  the 32-bit register `syncWord` (earliest byte on top) and the
//                  register asked IsFrameHead (or, with a HeadAnchor, only at the
//                  places where a head can end).
//   window         the last four bytes hunted through when the data ran out,
//                  carried because they may begin a head the next chunk ends.
//   pending frame  a taken frame whose end lies in a later chunk; `needBytes`
//                  counts its missing bytes, `currentFrame` is its record.
//
// The lifecycle of InputData
//   1. Bytes still to be passed over are skipped; a chunk that would overfill
//      the work buffer costs the carry. The carry stays where it lies unless
//      the chunk might not fit behind it, when it moves to the buffer's start.
//      The records queued by the previous call that the host did not take go
//      back to the pool.
//   2. A pending frame is grown by the chunk, or completed and settled: the
//      tail hook decides whether it is queued whole or dropped.
//   3. Otherwise the carry and the chunk are joined, or the chunk is read
//      where it lies (also behind a carry in which no head begins: the hunt
//      through the carry then only asks IsFrameHead); then, in a loop over
//      the data in hand:
//      hunt for a head; ask ParseFrameHead; act on its HeadOutcome. A taken
//      frame that lies whole in hand is settled at once (CheckFrameTail) and
//      the hunt goes on; one that does not becomes the pending frame.
//   4. What the loop leaves for the next call is the carry and, between
//      calls, nothing else: the queue of finished records, the pending frame's
//      record and count, the bytes still to be passed over, and the hooks' own
//      fields (sequence numbers, clocks) that span frames.
//
// The two readings
//   A parser is built for the immediate reading (the exported handle's) or the
//   complete one. In the complete reading a tail hook that cannot decide on
//   the bytes in hand answers kUndecided: the frame and what follows it are
//   held, the next chunk joins them in the work buffer and the frame is
//   settled there; a frame whose tail fails is hunted through from behind its
//   header with a fresh register, and one too large to assemble is given up
//   where it lies, so every chunking gives the same records. EndOfInput
//   decides what waited and tells what the input ends inside.
//   With an observer (a reader's), each queued record is told with its
//   FrameDetail, and the stretches hunted through or passed over as events;
//   without one none of it is worked out.
//
// What a hook may do
//   - Read SyncWord() (the head's four bytes), Cursor() (the byte behind them,
//     or behind the frame in the tail hook) and Remaining() bytes from there,
//     and nothing outside them.
//   - Take one record with AcquireRecord() and fill it; the loop gives it back
//     to the pool when the head makes no frame.
//   - Answer with one HeadOutcome or TailOutcome. Only the loop moves the
//     cursor, the bytes in hand, `needBytes` and the register; the tail hook
//     reads behind the frame through ReadBytesBehind and SkipBytesOf, which
//     move them on the loop's behalf.
//   - Never keep a pointer into the data in hand beyond the call: the host's
//     chunk is gone then, and the carry may move.
// Between calls the hooks are not called; GetNextFrame and GetNextKeyFrame
// only take records from the queue, and Reset drops the carry and the queue.
#pragma once

#include <cstdint>

#include "ByteReader.h"
#include "CFrameList.h"
#include "Calendar.h"
#include "FrameDetail.h"
#include "FrameInfo.h"

namespace NAVO_STREAM {

// The few byte values of which one stands at the same place in every head of
// a format, which lets the head hunt skip with memchr to the places where a
// head can end instead of asking IsFrameHead after every byte. `position`
// counts within the head's four bytes, 0 the earliest. Where several values
// would stop the hunt too often, the byte behind the anchor may be named as
// well (`followers`, for a position before the last). A format whose heads
// have no such place leaves it absent, and every byte is asked about.
struct HeadAnchor {
    static constexpr uint32_t kMostValues = 4;
    static constexpr uint32_t kMostFollowers = 8;
    bool present = false;
    uint8_t position = 0;
    uint8_t valueCount = 0;
    uint8_t values[kMostValues] = {};
    uint8_t followerCount = 0;  // 0: any byte may follow
    uint8_t followers[kMostFollowers] = {};
    // For each follower, the values it may follow (bit k for values[k]);
    // 0: every one of them.
    uint8_t followedValues[kMostFollowers] = {};
};

// Whether `prefix`, the first `read` bytes (1 to 4) of a word in the shift
// register's order, begins one of the given heads.
bool BeginsOneOf(const uint32_t* heads, uint32_t count, uint32_t prefix, uint32_t read);

// What ParseFrameHead answers: one value that says everything the loop needs
// to go on. Only the loop moves its cursor, the count of bytes in hand, the
// bytes a frame still needs and the shift register; it acts on this answer.
struct HeadOutcome {
    enum class Kind : uint8_t {
        // A frame: `headerLength` bytes of header from Cursor(), then
        // `bodyLength` bytes to the frame's end. Its tail is checked once the
        // whole frame is in hand.
        kTaken,
        // The header is not wholly in hand: the head and everything behind it
        // are offered again with the next chunk.
        kNeedMoreBytes,
        // Not a head after all: the hunt goes on from the byte behind it.
        kRefused,
        // A frame that cannot be used: it is assembled as a taken one of the
        // same lengths would be, then queued dropped without a tail check, and
        // the hunt resumes behind its header (or, for a frame completed from
        // the carry, at the first byte of the chunk that completed it).
        kDropped,
        // A head whose own fields are not to be trusted: queued dropped at
        // once. The loop looks `bodyLength` bytes behind its `headerLength`
        // bytes of header for the next head, as it looks behind a frame, goes
        // on there when one begins, and hunts on behind the header otherwise.
        kDamagedHead,
        // The head opens a stretch that holds no frame: `bodyLength` bytes (at
        // least 1) from Cursor() are passed over unread, also where they run
        // on into later chunks, and the hunt starts afresh behind them.
        kPassOver,
        // No record could be taken: everything held is dropped.
        kOutOfMemory,
    };

    static HeadOutcome Taken(uint32_t headerLength, uint32_t bodyLength) {
        return {Kind::kTaken, DropReason::kNone, false, headerLength, bodyLength};
    }
    // A P or B frame kept although the frame it refers to is missing (the
    // complete reading keeps what the immediate one drops).
    static HeadOutcome TakenBehindGap(uint32_t headerLength, uint32_t bodyLength) {
        return {Kind::kTaken, DropReason::kNone, true, headerLength, bodyLength};
    }
    static HeadOutcome NeedMoreBytes() { return {Kind::kNeedMoreBytes, DropReason::kNone, false, 0, 0}; }
    static HeadOutcome Refused() { return {Kind::kRefused, DropReason::kNone, false, 0, 0}; }
    static HeadOutcome Dropped(uint32_t headerLength, uint32_t bodyLength, DropReason reason) {
        return {Kind::kDropped, reason, false, headerLength, bodyLength};
    }
    static HeadOutcome DamagedHead(uint32_t headerLength, uint32_t bodyLength, DropReason reason) {
        return {Kind::kDamagedHead, reason, false, headerLength, bodyLength};
    }
    static HeadOutcome PassOver(uint32_t count) { return {Kind::kPassOver, DropReason::kNone, false, 0, count}; }
    static HeadOutcome OutOfMemory() { return {Kind::kOutOfMemory, DropReason::kNone, false, 0, 0}; }

    Kind kind;
    // Why a kDropped or kDamagedHead frame is dropped.
    DropReason reason;
    bool referenceMissing;
    uint32_t headerLength;
    uint32_t bodyLength;
};

// What CheckFrameTail answers about the bytes behind a frame.
enum class TailOutcome : uint8_t {
    kNextFrameFollows,  // the frame is queued whole
    kNoFrameFollows,    // the frame is queued dropped and the hunt goes back inside it
    // The bytes that decide are not in hand yet: the frame waits for the next
    // chunk or the end of the input (the complete reading only).
    kUndecided,
};

// What the bytes behind a frame begin, as far as they are in hand.
enum class BytesBehind : uint8_t {
    kHead,    // four bytes that may follow a frame
    kNoHead,  // a byte that no following head has there
    kCutOff,  // the data in hand ended while they matched (or before the first)
};

class StreamParser {
public:
    // `workBuffer` is the handle's buffer of kWorkBufferSize bytes; the parser
    // borrows it and never frees it. Throws std::bad_alloc when the record
    // pool cannot be built.
    // `setup` chooses the reading and the observer told of every frame; the
    // exported handle reads immediately and tells no one.
    explicit StreamParser(uint8_t* workBuffer, const ReadingSetup& setup = {});
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;
    virtual ~StreamParser();

    // The hooks, called only by the loop of InputData.
    //
    // IsFrameHead: whether the four bytes in *word (the shift register, the
    // earliest byte on top) are a head of the format. Changes nothing.
    virtual bool IsFrameHead(const uint32_t* word) = 0;
    // ParseFrameHead: the head's four bytes lie just before Cursor() and
    // SyncWord() holds them; Remaining() bytes from Cursor() are in hand. Says
    // in one HeadOutcome what the head is; a head that takes a frame fills
    // the record it took with AcquireRecord().
    virtual HeadOutcome ParseFrameHead() = 0;
    // CheckFrameTail: Cursor() is on the first byte behind the frame, whose
    // record is `currentFrame`; tells whether what follows (as far as it is in
    // hand) begins the next frame, reading it with the helpers below.
    virtual TailOutcome CheckFrameTail() = 0;
    // DescribeFrame: called only for an observer, once a frame's record is
    // finished: adds what the format knows of it (channel, counter, sequence,
    // the fields the record carries). The record's head bytes lie at pFrame
    // unless the head was damaged (DropReason::kChecksum).
    virtual void DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
        (void)record;
        (void)detail;
    }

    // 0 when the chunk was taken (also when bytes were thrown away), -1 for a
    // null or empty chunk, and -1 when memory ran out (everything held is then
    // dropped). The loop and the getters belong to the base alone: final, so
    // that the handle's calls, once per chunk and once per frame, are direct.
    virtual int32_t InputData(uint8_t* data, uint32_t len) final;
    // The same, for a chunk that stands at `offset` in the caller's input
    // (InputData counts on from the end of the last chunk). The offsets only
    // name where frames lie; held bytes are counted back from where the last
    // chunk ended.
    int32_t InputDataAt(uint8_t* data, uint32_t len, uint64_t offset);
    // The input has ended: a frame that waited for the bytes behind it is
    // decided on what came, the held bytes are parsed as the last ones, and a
    // frame they end inside is told to the observer. Then nothing is held.
    void EndOfInput();
    virtual H264_FRAME_INFO* GetNextFrame() final;
    virtual H264_FRAME_INFO* GetNextKeyFrame() final;
    // Mode 2 changes nothing; any other mode drops the held bytes, the frame
    // being assembled, the bytes still to be passed over and the queued
    // frames (a format may forget state of its own as well). Always 0.
    virtual int32_t Reset(int32_t mode);
    // Every value is remembered; the formats that take the variant choose
    // their code table from it.
    virtual void SetCodeVariant(int32_t variant);

    // Read-only views for hosts of the class and for tests.
    uint32_t HeldBytes() const { return heldBytes; }
    uint32_t NeedBytes() const { return needBytes; }
    int32_t CodeVariant() const { return codeVariant; }
    // Where the hunt may stop: the byte values every head holds at one place.
    const HeadAnchor& Anchor() const { return headAnchor; }
    const CFrameList<H264_FRAME_INFO>& FrameList() const { return frameList; }
    // The bytes kept for the next call (HeldBytes() of them) begin here,
    // somewhere in the work buffer.
    const uint8_t* HeldData() const { return cursor; }
#ifdef KELVARA_COUNT_COPIES
    // Bytes the loop has copied or moved since construction, each time it
    // copied them; kept only in the benchmark build.
    uint64_t CopiedBytes() const { return copiedBytes; }
#endif

protected:
    // Takes a record for the head being parsed into `currentFrame`; null when
    // memory runs out, after which the hook answers HeadOutcome::OutOfMemory().
    H264_FRAME_INFO* AcquireRecord();
    // What a hook may read of the loop's state: the byte the loop stands on,
    // the bytes in hand from there, and the shift register.
    uint8_t* Cursor() const { return cursor; }
    uint32_t Remaining() const { return remaining; }
    uint32_t SyncWord() const { return syncWord; }
    // The tail test the formats share: reads up to four bytes at `cursor` into
    // `syncWord`; after each, `leads(syncWord, read)` says whether the `read`
    // bytes so far begin something that may follow a frame. kHead when four
    // matched, kCutOff when every byte in hand matched but fewer than four
    // were there, kNoHead at the first that did not; the bytes read stay read.
    // `leads` must hold for every beginning of a word it holds for (as
    // "begins one of these heads" does): mostly the next head follows whole,
    // and then the four bytes are asked about as one word, which ends them
    // read exactly as byte by byte.
    template <typename Leads>
    BytesBehind ReadBytesBehind(Leads leads) {
        if (remaining >= 4) {
            const uint32_t word = ReadBe32(cursor);
            if (leads(word, 4u)) {
                syncWord = word;
                cursor += 4;
                remaining -= 4;
                return BytesBehind::kHead;
            }
        }
        syncWord = 0;
        for (uint32_t read = 1; read <= 4; ++read) {
            if (remaining == 0) return BytesBehind::kCutOff;
            syncWord = syncWord << 8 | *cursor;
            ++cursor;
            --remaining;
            if (!leads(syncWord, read)) return BytesBehind::kNoHead;
        }
        return BytesBehind::kHead;
    }
    // The same test against a list of heads.
    BytesBehind ReadBytesBehindOneOf(const uint32_t* heads, uint32_t count);
    // The tail outcome of what lies behind a frame: bytes cut off by the end
    // of the data in hand count as a head in the immediate reading, and wait
    // for more in the complete one until the input has ended.
    TailOutcome TailOutcomeOf(BytesBehind behind) const {
        if (behind == BytesBehind::kHead) return TailOutcome::kNextFrameFollows;
        if (behind == BytesBehind::kNoHead) return TailOutcome::kNoFrameFollows;
        return readingMode == ReadingMode::kComplete && !inputEnded ? TailOutcome::kUndecided
                                                                    : TailOutcome::kNextFrameFollows;
    }
    // Asks the processor to start fetching the `span` bytes that begin
    // `distance` bytes from Cursor(), where the next head will be read, so that
    // the wait for them overlaps the work on this head. Only a hint: nothing
    // is read, and nothing outside the data in hand is named.
    void PrefetchAhead(uint32_t distance, uint32_t span) const;
    // Steps over up to `most` bytes equal to `value` at `cursor`, as far as
    // they are in hand; they belong to no frame, and a reading counts them
    // with the frame before them rather than as bytes hunted through.
    void SkipBytesOf(uint8_t value, uint32_t most);
    bool InputEnded() const { return inputEnded; }
    // The moment of parsing of this call, for the formats' calendar caches.
    ParsingMoment* Moment() { return &parsingMoment; }
    // Declares the byte that every head of the format has at `position` (0 to
    // 3, 0 the earliest). The promise must hold for every value IsFrameHead
    // accepts, in every code variant: the hunt never asks about a register
    // value without that byte in that place.
    void SetHeadAnchor(uint32_t position, uint8_t value);
    // The same promise for heads that have one of `count` bytes (1 to
    // HeadAnchor::kMostValues) at `position` (0 to 3) and, when
    // `followerCount` is not 0, one of the `followers` right behind it
    // (then `position` is 0 to 2). Anything else leaves the anchor absent.
    // `followedValues`, where given, tells for each follower the values it
    // may follow (bit k for values[k]), so that the hunt stops only at pairs
    // that begin heads.
    void SetHeadAnchor(uint32_t position, const uint8_t* values, uint32_t count, const uint8_t* followers,
                       uint32_t followerCount, const uint8_t* followedValues = nullptr);

    // Where the loop keeps the bytes for the next call. kCopyOnce holds them
    // where they lie when they stand in the work buffer already, and copies a
    // chunk's bytes before or behind the bytes in use, so a straddling frame is
    // copied once. kMoveToStart is the plain way that the copy-once way must
    // equal record for record: every carry is written behind the bytes in use
    // and moved to the buffer's start by the next call.
    enum class HeldPlacement : uint8_t { kCopyOnce, kMoveToStart };
    HeldPlacement heldPlacement = HeldPlacement::kCopyOnce;

    CFrameList<H264_FRAME_INFO> frameList;
    H264_FRAME_INFO* currentFrame = nullptr;
    int32_t codeVariant = 0;
    const ReadingMode readingMode;
    // Read once per scan; absent by default.
    HeadAnchor headAnchor;
    // The hunt may compare sixteen bytes at a time with the anchor: the
    // processor runs the SSE2 path (asked once, when the parser is built).
    // The plain memchr path gives the same answers.
    bool vectorHunt;
    // With that, thirty-two bytes at a time where the processor runs AVX2,
    // and sixty-four where it runs AVX-512 BW too.
    bool wideHunt;
    bool widestHunt;

private:
    StreamParser(uint8_t* workBuffer, const ReadingSetup& setup, const VectorSupport& vectors);

    uint8_t* workBuffer;
    uint8_t* cursor;
    // Where the held bytes lay when the call began: during the loop the
    // `heldBytes` bytes from here are in use (frames queued in this call, or
    // the data being parsed) and are never written over.
    uint8_t* heldStart;
    uint32_t syncWord = 0;
    uint32_t needBytes = 0;
    uint32_t heldBytes = 0;
    uint32_t remaining = 0;

    // The parts of the loop; each returns what InputData returns.
    int32_t FeedChunk(uint8_t* data, uint32_t len);
    int32_t ParseInHand(bool checkShortTail = true);
    bool CarryBeginsNoHead(const uint8_t* data, uint32_t len, uint32_t* word);
    int32_t ParseChunkAfterCarry(uint8_t* data, uint32_t len, uint32_t word);
    void ScanForHead();
    bool ScanEveryByte(uint32_t limit);
    void ShiftIn(uint32_t count);
    int32_t OnHeadNotTaken();
    void TakeHead(const HeadOutcome& outcome);
    void GiveBackRecord();
    void StepPastHead();
    bool PassOverInHand(uint32_t count);
    bool FinishFrameInHand();
    // False when the frame was held for the next call, its tail undecided.
    bool SettleFrame(uint8_t* completingChunk, uint32_t chunkLength);
    bool HoldUndecidedFrame(uint8_t* completingChunk, uint32_t chunkLength);
    void JoinRestOfChunk(uint8_t* completingChunk, uint32_t chunkLength);
    int32_t SettleHeldFrame();
    void QueueFrame();
    int32_t OnFrameTooLarge();
    void DropTooLargeInHand();
    int32_t OnFrameStraddles();
    int32_t OnInputEndsInsideFrame();

    // What a reading tells, each only with an observer.
    uint64_t OffsetOf(const uint8_t* p) const;
    void BeginDetail(const HeadOutcome& outcome);
    void ReportSkippedUpTo(uint64_t offset);
    void ReportPassOver(uint32_t count);
    void ReportCutOff(uint64_t offset);

    // Keeps `prefixLen` bytes of `prefix` followed by `count` bytes at `source`
    // for the next call, in the work buffer and clear of the bytes in use;
    // false when there is no room for them.
    bool HoldForNextCall(const uint8_t* prefix, uint32_t prefixLen, const uint8_t* source, uint32_t count);
    bool HoldInPlace(const uint8_t* prefix, uint32_t prefixLen, const uint8_t* source, uint32_t count);
    void MakeRoomBehindHeld(uint32_t len);
    void AppendHeld(const uint8_t* source, uint32_t count);
    void ForgetCarry();
    void DropEverything();
    int32_t CarryShortTail();
    int32_t CarryWindow();
    bool InWorkBuffer(const uint8_t* p) const;
    // Adds to CopiedBytes() in the benchmark build; nothing in any other.
    void CountCopy(uint32_t bytes) {
#ifdef KELVARA_COUNT_COPIES
        copiedBytes += bytes;
#else
        (void)bytes;
#endif
    }

    // The frame being assembled was dropped at its head: it is queued dropped
    // once its bytes are in hand, after a tail check only for a damaged head.
    enum class Drop : uint8_t { kNone, kUnchecked, kAfterCheck };
    Drop dropPending = Drop::kNone;
    // Bytes still to be passed over, from `cursor` during the loop and from
    // the next chunk's first byte between calls.
    uint32_t passOverBytes = 0;
    // The carry and the chunk that were hunted through apart instead of being
    // joined (0 otherwise): the limits of the work buffer count them as
    // joined, so that the outcome is the same either way.
    uint32_t unjoinedBytes = 0;
    // Where the data in hand began, and the stream bytes that came just before
    // it (the end of a frame completed from the work buffer), so that the
    // four bytes before `cursor` can be formed even when the chunk holds
    // fewer than four of them.
    const uint8_t* dataStart = nullptr;
    const uint8_t* priorEnd = nullptr;
    uint32_t priorCount = 0;

    ParsingMoment parsingMoment;

    // The reading's own state. The observer, when there is one, is told of
    // every frame and event; nothing of this is worked out without it.
    ReadingObserver* const observer;
    FrameDetail detail;  // of the frame being assembled
    // The frame being settled: its head, header and body as the loop counts
    // them, and its body alone.
    uint32_t frameSpan = 0;
    uint32_t frameBody = 0;
    // The held frame lies whole in the held bytes and waits for the bytes
    // behind it (the complete reading).
    bool tailPending = false;
    bool inputEnded = false;
    // Pad bytes stepped over behind the frame being settled.
    uint32_t padSkipped = 0;
    // Offsets: the chunk being parsed, where the last chunk ended (where the
    // held bytes end), where the held bytes of this call begin, and the first
    // byte that no frame, pass-over or reported run has covered.
    const uint8_t* chunkData = nullptr;
    uint32_t chunkLength = 0;
    uint64_t chunkOffset = 0;
    uint64_t chunkEnd = 0;
    uint64_t heldOffset = 0;
    uint32_t heldAtCallStart = 0;
    bool huntStarted = false;
    uint64_t huntFrom = 0;
#ifdef KELVARA_COUNT_COPIES
    uint64_t copiedBytes = 0;
#endif
};

}  // namespace NAVO_STREAM
