// Compares frames cut from the same stream under different chunkings: every
// field but the two addresses, and the bytes the record names.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "FrameCollector.h"

namespace kelvara_test {

// Lengths and the other record fields are checked before the bytes, so a frame cut short is
// reported with both records' lengths.
inline ::testing::AssertionResult SameFrame(const KeptFrame& a, const KeptFrame& b) {
    // The comparison runs from nFrameLen to the end of the struct, so a field placed before
    // nFrameLen goes unchecked.
    const size_t fieldsFrom = offsetof(H264_FRAME_INFO, nFrameLen);
    if (std::memcmp(reinterpret_cast<const char*>(&a.info) + fieldsFrom,
                    reinterpret_cast<const char*>(&b.info) + fieldsFrom, sizeof(H264_FRAME_INFO) - fieldsFrom) != 0)
        return ::testing::AssertionFailure() << "record fields differ (lengths " << a.info.nFrameLen << "/"
                                             << a.info.nDataLen << " vs " << b.info.nFrameLen << "/"
                                             << b.info.nDataLen << ")";
    if (a.frame != b.frame) return ::testing::AssertionFailure() << "frame bytes differ";
    // The addresses are skipped above, so a payload of equal length that starts elsewhere in the
    // same frame can only show here, by its bytes.
    if (a.payload != b.payload) return ::testing::AssertionFailure() << "payload bytes differ";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameFrames(const std::vector<KeptFrame>& a, const std::vector<KeptFrame>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " frames vs " << b.size();
    // Equal sizes, checked above, keep b[i] in range; two empty lists compare as the same.
    for (size_t i = 0; i < a.size(); ++i) {
        ::testing::AssertionResult same = SameFrame(a[i], b[i]);
        if (!same) return ::testing::AssertionFailure() << "frame " << i << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kelvara_test
