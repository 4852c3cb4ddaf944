// A container written into memory through FFmpeg's own I/O: a growing block
// that the muxer may seek in (MP4 writes its index behind the frames and goes
// back to fix its sizes), and read back from the same block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace kelvara_fuzz {

class MemoryFile {
public:
    MemoryFile() = default;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { Close(); }

    // An I/O context for writing (or, with `forReading`, for reading what was
    // written); null when out of memory.
    AVIOContext* Open(bool forReading) {
        Close();
        position_ = 0;
        constexpr int kBlock = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBlock));
        if (buffer == nullptr) return nullptr;
        io_ = avio_alloc_context(buffer, kBlock, forReading ? 0 : 1, this, forReading ? &ReadPacket : nullptr,
                                 forReading ? nullptr : &WritePacket, &Seek);
        if (io_ == nullptr) av_free(buffer);
        return io_;
    }
    void Close() {
        if (io_ == nullptr) return;
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    static int WritePacket(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<MemoryFile*>(opaque);
        const size_t end = self->position_ + size_t(size);
        if (end > self->bytes_.size()) self->bytes_.resize(end);
        std::memcpy(self->bytes_.data() + self->position_, data, size_t(size));
        self->position_ = end;
        return size;
    }
    static int ReadPacket(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<MemoryFile*>(opaque);
        const size_t left = self->bytes_.size() - std::min(self->position_, self->bytes_.size());
        const size_t n = std::min(left, size_t(size));
        if (n == 0) return AVERROR_EOF;
        std::memcpy(data, self->bytes_.data() + self->position_, n);
        self->position_ += n;
        return int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<MemoryFile*>(opaque);
        if (whence & AVSEEK_SIZE) return int64_t(self->bytes_.size());
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = int64_t(self->position_); break;
            case SEEK_END: base = int64_t(self->bytes_.size()); break;
            default: return AVERROR(EINVAL);
        }
        if (offset < -base || base + offset > (int64_t(1) << 30)) return AVERROR(EINVAL);
        self->position_ = size_t(base + offset);
        return base + offset;
    }

    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    AVIOContext* io_ = nullptr;
};

}  // namespace kelvara_fuzz
