#include "ImageSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform.h"

namespace kelvara_carve {

namespace {

#if defined(_WIN32)
int64_t EndOf(std::FILE* file) { return _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1; }
#else
int64_t EndOf(std::FILE* file) { return fseeko(file, 0, SEEK_END) == 0 ? int64_t(ftello(file)) : -1; }
#endif

class FileImage final : public ImageSource {
public:
    FileImage(std::FILE* file, std::string path, uint64_t size) : file_(file), path_(std::move(path)), size_(size) {}
    ~FileImage() override { std::fclose(file_); }

    uint64_t Size() const override { return size_; }

    // Read where they lie, without the stream's buffer: a frame's tail or a
    // sector read through it would bring the buffer's worth each time.
    bool ReadAt(uint64_t offset, uint8_t* into, size_t length) override {
        return kelvara_tool::ReadWholeAt(file_, offset, into, length);
    }

    std::unique_ptr<ImageSource> Another(std::string& error) const override { return OpenImage(path_, error); }

private:
    std::FILE* file_;
    std::string path_;
    uint64_t size_;
};

void AddUnreadable(std::vector<Stretch>& unreadable, uint64_t offset, uint64_t length) {
    if (!unreadable.empty() && unreadable.back().offset + unreadable.back().length == offset) {
        unreadable.back().length += length;
        return;
    }
    unreadable.push_back({offset, length});
}

}  // namespace

std::unique_ptr<ImageSource> OpenImage(const std::string& path, std::string& error) {
    // The image is read where it stands, range by range and more than once:
    // a stream read once (standard input, a pipe) cannot be carved.
    const std::string notAnImage = "not a file or a block device (a carve reads the image where it stands)";
    if (path == "-") {
        error = notAnImage;
        return nullptr;
    }
    // Opened for reading only: the image is evidence.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    // A block device tells its size by its end, as a file does.
    const int64_t size = EndOf(file);
    if (size < 0) {
        error = errno == ESPIPE ? notAnImage : std::string("cannot find its size: ") + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<FileImage>(file, path, uint64_t(size));
}

void ReadSkippingBadSectors(ImageSource& image, uint64_t offset, uint8_t* into, size_t length,
                            std::vector<Stretch>& unreadable) {
    if (image.ReadAt(offset, into, length)) return;
    // Sector by sector, each read aligned to the medium's sectors.
    size_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        const size_t inSector = size_t(kSectorSize - at % kSectorSize);
        const size_t count = inSector < length - done ? inSector : length - done;
        if (!image.ReadAt(at, into + done, count)) {
            std::memset(into + done, 0, count);
            AddUnreadable(unreadable, at, count);
        }
        done += count;
    }
}

}  // namespace kelvara_carve
