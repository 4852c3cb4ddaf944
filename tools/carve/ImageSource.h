// The bytes of a disk image or a device, read by offset and never written.
// A stretch that cannot be read is read again sector by sector: the sectors
// that fail are named and their bytes given as zeros, so that a scan goes on
// over a damaged medium and knows where its bytes are not the medium's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvara_carve {

// The unit in which unreadable bytes are skipped.
constexpr uint32_t kSectorSize = 512;

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads `length` bytes at `offset` (all of them lie inside the image);
    // false on a read error anywhere in the stretch.
    virtual bool ReadAt(uint64_t offset, uint8_t* into, size_t length) = 0;
    // Another source over the same image, for a thread of its own.
    virtual std::unique_ptr<ImageSource> Another(std::string& error) const = 0;
};

// Opens a file or a block device read-only; null with `error` when it cannot.
std::unique_ptr<ImageSource> OpenImage(const std::string& path, std::string& error);

struct Stretch {
    uint64_t offset;
    uint64_t length;
};

// Reads [offset, offset + length) of `image` into `into`; where the stretch
// cannot be read at once, sector by sector, with zeros for the sectors that
// fail, which are added to `unreadable` (touching sectors as one stretch).
void ReadSkippingBadSectors(ImageSource& image, uint64_t offset, uint8_t* into, size_t length,
                            std::vector<Stretch>& unreadable);

}  // namespace kelvara_carve
