#include "ParserBinding.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FrameFacts.h"
#include "api/FrameReader.h"

namespace kelvara_python {

namespace py = pybind11;

namespace {

// A record as the handle handed it out, and whether it stands for a head whose
// own fields are not to be trusted (a damaged checksum).
struct Taken {
    H264_FRAME_INFO record;
    bool damagedHead;
};

// One handle, reading as the library's exported handle reads: the same
// engine, which also says which records stand for damaged heads. The chunk
// handed to it is a copy that the parser owns until the next feed: the engine
// may write behind a text frame, and frames may point into the chunk.
class Parser final : public NAVO_STREAM::ReadingObserver {
public:
    // One handle serves one thread at a time; a second thread that feeds or
    // resets the parser while the first is inside a feed is refused.
    class Use {
    public:
        explicit Use(Parser& parser) : parser_(parser) {
            if (parser_.busy_.exchange(true)) throw std::runtime_error("the parser is in use by another thread");
        }
        ~Use() { parser_.busy_ = false; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Parser& parser_;
    };

    Parser(int32_t streamType, int32_t variant)
        : reader_(NAVO_STREAM::FrameReader::Create(
              {streamType, variant, NAVO_STREAM::ReadingMode::kImmediate}, *this)) {
        if (!reader_) throw std::bad_alloc();
    }

    int32_t StreamType() const { return reader_->StreamType(); }
    bool WasTaken() const { return taken_; }
    // The records of the last feed, in the order the handle finished them.
    const std::vector<Taken>& Records() const { return records_; }

    void OnFrame(const H264_FRAME_INFO& record, const NAVO_STREAM::FrameDetail& detail) override {
        records_.push_back({record, detail.dropReason == NAVO_STREAM::DropReason::kChecksum});
    }

    // Copies the chunk, feeds it and returns the copy, which the frames of
    // this call may point into.
    py::bytearray Feed(const py::object& buffer) {
        // A bytes-like object is one contiguous run of bytes; the exporter
        // refuses (BufferError) where it is not.
        Py_buffer view;
        if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
        const size_t length = size_t(view.len);
        if (length > UINT32_MAX) {
            PyBuffer_Release(&view);
            throw py::value_error("feed: a chunk holds at most 4 GiB");
        }
        py::bytearray chunk(static_cast<const char*>(view.buf), py::ssize_t(length));
        PyBuffer_Release(&view);
        uint8_t* data = reinterpret_cast<uint8_t*>(PyByteArray_AsString(chunk.ptr()));
        records_.clear();
        {
            py::gil_scoped_release unlocked;
            taken_ = length > 0 && reader_->Feed(data, uint32_t(length), fed_) == 0;
        }
        fed_ += length;
        return chunk;
    }

    bool Reset(int32_t mode, int32_t streamType) {
        const Use use(*this);
        records_.clear();
        return reader_->Reset(mode, streamType) == 0;
    }

private:
    std::unique_ptr<NAVO_STREAM::FrameReader> reader_;
    std::vector<Taken> records_;
    uint64_t fed_ = 0;
    bool taken_ = false;
    std::atomic<bool> busy_{false};
};

// The payload bytes of a frame where they lie, for a memoryview; holds the
// parser and the chunk, so the memory stays allocated as long as a view does
// (its contents are the frame's only until the next feed).
struct PayloadSpan {
    py::object owners;
    const uint8_t* data;
    size_t length;
};

// A record's fields, copied out when the frame is taken.
struct Frame {
    H264_FRAME_INFO record;
    std::string kind;
    py::object data;
};

py::object PayloadOf(const H264_FRAME_INFO& record, bool copy, const py::object& owners) {
    if (record.nDataLen == 0 || record.pData == nullptr) return py::bytes();
    if (copy) return py::bytes(reinterpret_cast<const char*>(record.pData), record.nDataLen);
    return py::memoryview(py::cast(PayloadSpan{owners, record.pData, record.nDataLen}));
}

py::list Feed(py::object self, const py::object& buffer, bool copy, bool keyFramesOnly) {
    Parser& parser = self.cast<Parser&>();
    const Parser::Use use(parser);
    const py::bytearray chunk = parser.Feed(buffer);
    const py::object owners = py::make_tuple(self, chunk);
    py::list frames;
    for (const Taken& taken : parser.Records()) {
        const H264_FRAME_INFO& record = taken.record;
        // As the handle's key-frame getter: video records of frame type 0,
        // dropped ones too.
        if (keyFramesOnly && !(record.nMediaType == FRAME_MEDIA_VIDEO && record.nFrameType == 0)) continue;
        // A damaged head's record holds an earlier frame's kind.
        const kelvara_tool::FrameKind kind =
            taken.damagedHead ? kelvara_tool::FrameKind::Unknown : kelvara_tool::KindOfRecord(record);
        frames.append(Frame{record, kelvara_tool::KindName(kind), PayloadOf(record, copy, owners)});
    }
    return frames;
}

template <typename Class>
void Field(Class& frame, const char* name, int32_t H264_FRAME_INFO::*field, const char* doc) {
    frame.def_property_readonly(
        name, [field](const Frame& f) { return f.record.*field; }, doc);
}

std::string Repr(const Frame& f) {
    return "<kelvara.Frame " + f.kind + (f.record.nDataLen == 0 ? " dropped" : "") +
           " frame_len=" + std::to_string(f.record.nFrameLen) + " data_len=" + std::to_string(f.record.nDataLen) + ">";
}

}  // namespace

void BindParser(py::module_& m) {
    py::class_<PayloadSpan>(m, "_PayloadSpan", py::buffer_protocol()).def_buffer([](PayloadSpan& span) {
        return py::buffer_info(const_cast<uint8_t*>(span.data), 1, "B", 1, {py::ssize_t(span.length)}, {1}, true);
    });

    py::class_<Frame> frame(m, "Frame",
                            "One record as the library returned it. Fields that the frame's format does not set "
                            "for its kind hold the value of an earlier frame, as in the library's record.");
    frame.def_property_readonly(
        "kind", [](const Frame& f) { return f.kind; },
        "I, P, B, type-3, audio, data, other, or unknown for a head whose checksum is wrong");
    frame.def_property_readonly(
        "dropped", [](const Frame& f) { return f.record.nDataLen == 0; }, "the library gave this frame up");
    frame.def_property_readonly(
        "data", [](const Frame& f) { return f.data; },
        "the payload: bytes, or with feed(copy=False) a memoryview valid until the next feed or reset");
    frame.def_property_readonly(
        "frame_len", [](const Frame& f) { return f.record.nFrameLen; }, "head, header, payload and trailer bytes");
    frame.def_property_readonly(
        "data_len", [](const Frame& f) { return f.record.nDataLen; }, "payload bytes; 0 for a dropped frame");
    Field(frame, "media_type", &H264_FRAME_INFO::nMediaType, "1 video, 2 audio, 3 data or other");
    Field(frame, "frame_type", &H264_FRAME_INFO::nFrameType, "video: 0 I, 1 P, 2 B, 3 type-3; data: subtype");
    Field(frame, "encode_type", &H264_FRAME_INFO::nEncodeType, "codec number (video 2 H.264, 4 H.265)");
    Field(frame, "year", &H264_FRAME_INFO::nYear, "recording time: year");
    Field(frame, "month", &H264_FRAME_INFO::nMonth, "recording time: month as the format stores it");
    Field(frame, "day", &H264_FRAME_INFO::nDay, "recording time: day as the format stores it");
    Field(frame, "hour", &H264_FRAME_INFO::nHour, "recording time: hour");
    Field(frame, "minute", &H264_FRAME_INFO::nMinute, "recording time: minute");
    Field(frame, "second", &H264_FRAME_INFO::nSecond, "recording time: second");
    Field(frame, "timestamp", &H264_FRAME_INFO::nTimeStamp, "calendar seconds, or milliseconds within the second");
    Field(frame, "frame_rate", &H264_FRAME_INFO::nFrameRate, "frames per second");
    Field(frame, "width", &H264_FRAME_INFO::nWidth, "picture width");
    Field(frame, "height", &H264_FRAME_INFO::nHeight, "picture height");
    Field(frame, "channels", &H264_FRAME_INFO::nChannels, "audio channels");
    Field(frame, "bits_per_sample", &H264_FRAME_INFO::nBitsPerSample, "audio bits per sample");
    Field(frame, "sample_rate", &H264_FRAME_INFO::nSampleRate, "audio samples per second");
    Field(frame, "scan_mode", &H264_FRAME_INFO::nScanMode, "scan code of a full picture header");
    Field(frame, "video_codec", &H264_FRAME_INFO::nVideoCodec, "video codec code as the container signals it");
    frame.def("__repr__", &Repr);

    py::class_<Parser>(m, "Parser",
                       "A parser handle. Feed chunks of any size; each feed returns the frames that chunk finished.")
        .def(py::init<int32_t, int32_t>(), py::arg("stream_type") = 0, py::arg("variant") = 0,
             "stream_type 4 reads the start-code format from the first byte; any other value detects the format. "
             "variant chooses the start-code table (0 or 1).")
        .def("feed", &Feed, py::arg("buffer"), py::kw_only(), py::arg("copy") = true, py::arg("key_frames") = false,
             "Feeds any bytes-like chunk and returns the frames it finished (with key_frames, only the video key "
             "frames). With copy=False each frame's data is a memoryview into the parser's memory, valid until the "
             "next feed or reset.")
        .def("reset", &Parser::Reset, py::arg("mode") = 1, py::arg("stream_type") = 0,
             "mode 2: nothing; mode 0: choose the format again (stream_type 4 or detect); other modes: drop the held "
             "bytes and queued frames. False where the library answers -1.")
        .def_property_readonly("stream_type", &Parser::StreamType,
                               "0 not known yet, 4 start-code, 6 start-code known from audio heads only, 8 DHAV, "
                               "10 JFAV, 11 AVI")
        .def_property_readonly("taken", &Parser::WasTaken,
                               "whether the library took the last chunk (False while no format is recognised)");
}

}  // namespace kelvara_python
