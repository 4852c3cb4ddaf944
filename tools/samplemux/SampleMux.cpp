// Wraps an H.264 elementary stream and raw G.711 A-law audio into the sample
// streams: DHAV, JFAV and the start-code format in both variants. One video
// access unit per video frame at 25 frames per second, each followed by the
// 40 ms of audio recorded with it, one data frame with a text block first,
// video sequence numbers that count up without gaps, and recording times
// that advance with the frames.
//
//   kelvara_samplemux dhav|jfav|startcode0|startcode1 VIDEO.h264 AUDIO.alaw OUT [CHANNEL [HH:MM:SS]]
//
// CHANNEL (DHAV and JFAV, 0 by default) is the camera the frames name, and
// HH:MM:SS the recording time of the first frame (12:30:45 by default), for
// recordings of several cameras at several times made from the same sources.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/AccessUnits.h"
#include "support/AvFrameBuilder.h"
#include "support/StartCodeBuilder.h"

using namespace kelvara_test;

namespace {

constexpr uint32_t kRate = 25;
constexpr uint32_t kWidth = 352, kHeight = 288;
constexpr uint32_t kAudioBytesPerFrame = 8000 / kRate;  // 8 kHz, one byte a sample
constexpr uint8_t kH264 = 2;
constexpr uint8_t kAlaw = 14;
constexpr uint8_t kRate8000 = 2;
const char* const kCameraName = "camera 1";

// The recording clock: 2024-05-10 12:30:45 plus whole seconds.
struct Clock {
    uint32_t year = 2024, month = 5, day = 10, hour = 12, minute = 30, second = 45;
    Clock Plus(uint32_t seconds) const {
        Clock c = *this;
        uint32_t total = (c.hour * 60 + c.minute) * 60 + c.second + seconds;
        c.second = total % 60;
        c.minute = total / 60 % 60;
        c.hour = total / 3600;  // the samples stay within the day
        return c;
    }
    uint32_t Date() const { return PackDate(year, month, day, hour, minute, second); }
};

Bytes MuxAvFamily(uint32_t magic, const std::vector<AccessUnit>& video, const Bytes& audio, uint8_t channel,
                  const Clock& start) {
    Bytes out;
    AvFrame text;
    text.magic = magic;
    text.channel = channel;
    text.type = 0xF1;
    text.subtype = 6;
    text.date = start.Date();
    text.payload = TextBlock(kCameraName, uint32_t(std::string(kCameraName).size()));
    Append(out, AvFrameBytes(text));
    uint32_t videoSequence = 1000, audioSequence = 1;
    for (size_t i = 0; i < video.size(); ++i) {
        const uint32_t date = start.Plus(uint32_t(i / kRate)).Date();
        AvFrame frame;
        frame.magic = magic;
        frame.channel = channel;
        frame.type = video[i].key ? 0xFD : 0xFC;
        frame.sequence = videoSequence++;
        frame.date = date;
        if (video[i].key) frame.extension = PictureBlocks(0, kWidth, kHeight, kH264, kRate);
        frame.payload = video[i].bytes;
        Append(out, AvFrameBytes(frame));
        const size_t at = i * kAudioBytesPerFrame;
        if (at + kAudioBytesPerFrame > audio.size()) continue;
        AvFrame sound;
        sound.magic = magic;
        sound.channel = channel;
        sound.type = 0xF0;
        sound.sequence = audioSequence++;
        sound.date = date;
        sound.extension = AudioExtension(1, kAlaw, kRate8000);
        sound.payload.assign(audio.begin() + long(at), audio.begin() + long(at + kAudioBytesPerFrame));
        Append(out, AvFrameBytes(sound));
    }
    return out;
}

Bytes MuxStartCode(const StartCodes& codes, const std::vector<AccessUnit>& video, const Bytes& audio,
                   const Clock& start) {
    Bytes out;
    Bytes name;
    AppendText(name, kCameraName);
    Append(out, ShortFrame(kDataCode, 2, 0, name));
    uint8_t sequence = 1;
    for (size_t i = 0; i < video.size(); ++i) {
        if (video[i].key) {
            PictureHeader header;
            header.codec = kH264;
            header.rate = kRate;
            header.width = kWidth;
            header.height = kHeight;
            header.date = start.Plus(uint32_t(i / kRate)).Date();
            header.sequence = sequence;
            Append(out, PictureFrame(codes.key, header, video[i].bytes));
        } else {
            Append(out, PFrame(codes.p, sequence, video[i].bytes));
        }
        sequence = uint8_t(sequence + 1);
        const size_t at = i * kAudioBytesPerFrame;
        if (at + kAudioBytesPerFrame > audio.size()) continue;
        const Bytes sound(audio.begin() + long(at), audio.begin() + long(at + kAudioBytesPerFrame));
        Append(out, ShortFrame(codes.audio, kAlaw, kRate8000, sound));
    }
    return out;
}

bool ReadFile(const char* name, Bytes& out) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr,
                     "usage: kelvara_samplemux dhav|jfav|startcode0|startcode1 VIDEO.h264 AUDIO.alaw OUT "
                     "[CHANNEL [HH:MM:SS]]\n");
        return 2;
    }
    const std::string format = argv[1];
    const int channel = argc > 5 ? std::atoi(argv[5]) : 0;
    Clock start;
    if (argc > 6 && (std::sscanf(argv[6], "%u:%u:%u", &start.hour, &start.minute, &start.second) != 3 ||
                     start.hour > 23 || start.minute > 59 || start.second > 59)) {
        std::fprintf(stderr, "kelvara_samplemux: %s is no time of day (HH:MM:SS)\n", argv[6]);
        return 2;
    }
    if (channel < 0 || channel > 255) {
        std::fprintf(stderr, "kelvara_samplemux: the channel is a number from 0 to 255\n");
        return 2;
    }
    Bytes videoStream, audio;
    if (!ReadFile(argv[2], videoStream) || !ReadFile(argv[3], audio)) {
        std::fprintf(stderr, "kelvara_samplemux: cannot read the sources\n");
        return 1;
    }
    const std::vector<AccessUnit> video = SplitAccessUnits(videoStream);
    Bytes out;
    if (format == "dhav")
        out = MuxAvFamily(kDhavMagic, video, audio, uint8_t(channel), start);
    else if (format == "jfav")
        out = MuxAvFamily(kJfavMagic, video, audio, uint8_t(channel), start);
    else if (format == "startcode0")
        out = MuxStartCode(kVariant0, video, audio, start);
    else if (format == "startcode1")
        out = MuxStartCode(kVariant1, video, audio, start);
    else {
        std::fprintf(stderr, "kelvara_samplemux: unknown format %s\n", format.c_str());
        return 2;
    }
    std::ofstream file(argv[4], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}
