/*
 * Builds the set of heads that one HeadCandidates searches for: a kind for each entry of
 * kReaderKinds, told by that format's HeadTest, and then the AVI file header, told by a plain
 * comparison. MakeCarveHeads returns the tests together with the candidates because the
 * candidates' predicates point at them, so the tests must live as long as the search does.
 */
#include "CarveHeads.h"

#include <cstring>

#include "api/FrameReader.h"

namespace kelvara_carve {

const ReaderKind kReaderKinds[4] = {
    {STREAM_TYPE_DHAV, 0}, {STREAM_TYPE_JFAV, 0}, {STREAM_TYPE_STARTCODE, 0}, {STREAM_TYPE_STARTCODE, 1}};

namespace {

// Reads 12 bytes from p and skips the four in the middle, the size, which may hold anything.
bool IsAviFileHead(const uint8_t* p) { return std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "AVI ", 4) == 0; }

}  // namespace

std::unique_ptr<CarveHeads> MakeCarveHeads(std::string& error) {
    auto heads = std::make_unique<CarveHeads>();
    heads->vectors = NAVO_STREAM::VectorSupport::OfProcessor();
    std::vector<HeadKind> kinds;
    for (const ReaderKind& kind : kReaderKinds) {
        heads->tests.push_back(NAVO_STREAM::HeadTest::Create(kind.streamType, kind.variant));
        const NAVO_STREAM::HeadTest* test = heads->tests.back().get();
        if (test == nullptr) {
            error = "out of memory";
            return nullptr;
        }
        // The lambda captures the HeadTest's own address and not that of its slot in the vector,
        // so it stays good when the vector grows.
        kinds.push_back(
            {test->Anchor(), kReaderHeadSpan, [test](const uint8_t* head) { return test->IsHeadAt(head); }});
    }
    // "RI", which rarely stand together, anchor the AVI file's header.
    HeadKind avi;
    avi.anchor.present = true;
    avi.anchor.valueCount = 1;
    avi.anchor.values[0] = 'R';
    avi.anchor.followerCount = 1;
    avi.anchor.followers[0] = 'I';
    avi.span = kAviFileHeadLength;
    avi.isHeadAt = IsAviFileHead;
    // Added last so that its index is 4, which is kAviKind.
    kinds.push_back(avi);
    heads->candidates = std::make_unique<HeadCandidates>(std::move(kinds));
    return heads;
}

}  // namespace kelvara_carve
