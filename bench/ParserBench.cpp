// The speed suite. Every parse case feeds a whole generated stream in chunks
// of one size and drains the frames after each chunk, as a host does. Its
// references, measured in the same run: the same bytes copied chunk by chunk
// into a buffer as large as the stream, the same bytes copied chunk by chunk
// into one reused buffer of the chunk's size, and the head walk of the same
// stream. Every case runs once with the caches emptied before each pass and
// once warm. Run it with
//   cmake --preset bench && cmake --build --preset bench && build/bench/bin/kelvara_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CacheFlush.h"
#include "CountingAllocator.h"
#include "HeadWalk.h"
#include "RatioReporter.h"
#include "Workloads.h"
#include "api/H264StreamParser.h"
#include "core/WorkBuffer.h"
#include "detect/AviHeader.h"
#include "formats/AVIStream.h"
#include "formats/DhStdStream.h"
#include "formats/NewStream.h"
#include "formats/StdStream.h"

namespace kelvara_bench {
namespace {

using NAVO_STREAM::StreamParser;
using ParserFactory = std::function<std::unique_ptr<StreamParser>(uint8_t* work)>;

constexpr uint64_t kStreamBytes = 64ull << 20;
constexpr uint32_t kChunkSizes[] = {1u << 10, 64u << 10, 1u << 20};
constexpr uint32_t kProbeChunk = 1u << 20;
// The samples' recordings are a few hundred KiB each.
constexpr uint32_t kRecordingProbeChunk = 64u << 10;

std::string ChunkName(uint32_t chunk) {
    return chunk >= (1u << 20) ? std::to_string(chunk >> 20) + "MiB" : std::to_string(chunk >> 10) + "KiB";
}

struct HeadSpan {
    size_t offset;
    uint32_t length;
};

struct Totals {
    uint64_t frames = 0;
    uint64_t dropped = 0;
    uint64_t payloadBytes = 0;
};

// One pass over the stream, each record handed to `onRecord` with the place
// of the chunk it came out of; Reset afterwards so every pass starts alike.
template <typename OnRecord>
void FeedStream(StreamParser& parser, Bytes& stream, uint32_t chunk, OnRecord onRecord) {
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const uint32_t n = uint32_t(std::min<size_t>(chunk, stream.size() - at));
        parser.InputData(stream.data() + at, n);
        while (const H264_FRAME_INFO* r = parser.GetNextFrame()) onRecord(*r, at, n);
    }
    parser.Reset(1);
}

Totals ParseOnce(StreamParser& parser, Bytes& stream, uint32_t chunk) {
    Totals t;
    FeedStream(parser, stream, chunk, [&t](const H264_FRAME_INFO& r, size_t, uint32_t) {
        ++t.frames;
        t.dropped += r.nDataLen == 0;
        t.payloadBytes += r.nDataLen;
    });
    return t;
}

std::vector<HeadSpan> HeadsOf(const Workload& w) {
    std::vector<HeadSpan> heads;
    WalkHeads(w.layout, w.bytes.data(), w.bytes.size(), [&heads](size_t offset, uint32_t length) {
        heads.push_back({offset, length});
    });
    return heads;
}

// The parser's records against the walk's heads: as many of them, every
// record cut where it lies in its chunk at the place of its head, and every
// record not dropped as long as the walk's jump. Empty when they agree.
std::string CompareWithWalk(StreamParser& parser, Workload& w, uint32_t chunk, const std::vector<HeadSpan>& heads) {
    size_t index = 0;
    std::string fault;
    FeedStream(parser, w.bytes, chunk, [&](const H264_FRAME_INFO& r, size_t at, uint32_t n) {
        const size_t i = index++;
        if (!fault.empty()) return;
        if (i >= heads.size()) {
            fault = "more records than the walk's " + std::to_string(heads.size()) + " heads";
            return;
        }
        const uintptr_t frame = reinterpret_cast<uintptr_t>(r.pFrame);
        const uintptr_t chunkStart = reinterpret_cast<uintptr_t>(w.bytes.data() + at);
        if (frame >= chunkStart && frame < chunkStart + n && at + (frame - chunkStart) != heads[i].offset) {
            fault = "record " + std::to_string(i) + " at " + std::to_string(at + (frame - chunkStart)) +
                    ", the walk's head at " + std::to_string(heads[i].offset);
        } else if (r.nDataLen != 0 && r.nFrameLen != heads[i].length) {
            fault = "record " + std::to_string(i) + " of " + std::to_string(r.nFrameLen) +
                    " bytes, the walk's head of " + std::to_string(heads[i].length);
        }
    });
    if (fault.empty() && index != heads.size())
        fault = std::to_string(index) + " records for the walk's " + std::to_string(heads.size()) + " heads";
    return fault;
}

// The least a parser must copy per byte fed: a frame that lies whole in a
// chunk is cut where it lies, one that runs across a chunk's end is gathered
// in the work buffer once.
double MinimumCopiedPerByte(const std::vector<HeadSpan>& heads, size_t streamBytes, uint32_t chunk) {
    uint64_t copied = 0;
    for (const HeadSpan& h : heads)
        if (h.length > 0 && h.offset / chunk != (h.offset + h.length - 1) / chunk) copied += h.length;
    return double(copied) / double(streamBytes);
}

uint64_t CopiedBytesOf(const StreamParser& parser) {
#ifdef KELVARA_COUNT_COPIES
    return parser.CopiedBytes();
#else
    (void)parser;
    return 0;
#endif
}

// Before each timed pass of a cold case: every cache level emptied of the
// suite's data, outside the timed span.
void StartPass(benchmark::State& state, CacheFlusher* flush) {
    if (flush == nullptr) return;
    state.PauseTiming();
    flush->Flush();
    state.ResumeTiming();
}

void ParseStream(benchmark::State& state, Workload& w, const ParserFactory& make, uint32_t chunk, CacheFlusher* flush) {
    std::vector<uint8_t> work(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<StreamParser> parser = make(work.data());
    // The warm-up pass lets the record pool and the queues reach their size;
    // it also checks that the stream is cut as it was built, and that the
    // head walk visits the heads the parser finds.
    const Totals warm = ParseOnce(*parser, w.bytes, chunk);
    if (warm.frames - warm.dropped != w.frames || warm.dropped != w.dropped) {
        state.SkipWithError(("cut " + std::to_string(warm.frames) + " records (" + std::to_string(warm.dropped) +
                             " dropped) for " + std::to_string(w.frames) + " frames")
                                .c_str());
        return;
    }
    const std::vector<HeadSpan> heads = HeadsOf(w);
    const std::string fault = CompareWithWalk(*parser, w, chunk, heads);
    if (!fault.empty()) {
        state.SkipWithError(("the head walk disagrees: " + fault).c_str());
        return;
    }
    const uint64_t allocationsBefore = AllocationCount();
    const uint64_t copiedBefore = CopiedBytesOf(*parser);
    uint64_t frames = 0;
    for (auto _ : state) {
        StartPass(state, flush);
        const Totals t = ParseOnce(*parser, w.bytes, chunk);
        frames += t.frames;
        benchmark::DoNotOptimize(t.payloadBytes);
    }
    const uint64_t allocations = AllocationCount() - allocationsBefore;
    const double bytesFed = double(state.iterations()) * double(w.bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
    if (w.frames > 0) {
        state.counters["frames"] = double(w.frames + w.dropped);
        state.counters["allocs_per_frame"] = double(allocations) / double(frames == 0 ? 1 : frames);
    } else {
        state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    }
#ifdef KELVARA_COUNT_COPIES
    state.counters["copied_per_byte"] = double(CopiedBytesOf(*parser) - copiedBefore) / bytesFed;
    state.counters["minimum_copied_per_byte"] = MinimumCopiedPerByte(heads, w.bytes.size(), chunk);
#else
    (void)copiedBefore;
    (void)bytesFed;
#endif
}

// Today's reference: the same bytes copied once, chunk by chunk, into a
// buffer of the stream's size.
void CopyStream(benchmark::State& state, Workload& w, uint32_t chunk, CacheFlusher* flush) {
    std::vector<uint8_t> copy(w.bytes.size(), 1);
    for (auto _ : state) {
        StartPass(state, flush);
        for (size_t at = 0; at < w.bytes.size(); at += chunk) {
            const size_t n = std::min<size_t>(chunk, w.bytes.size() - at);
            std::memcpy(copy.data() + at, w.bytes.data() + at, n);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy.data());
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
}

// What a host pays to read the stream: each chunk copied into one buffer of
// the chunk's size, used again for the next.
void CopyIntoReusedBuffer(benchmark::State& state, Workload& w, uint32_t chunk, CacheFlusher* flush) {
    std::vector<uint8_t> buffer(chunk, 1);
    for (auto _ : state) {
        StartPass(state, flush);
        for (size_t at = 0; at < w.bytes.size(); at += chunk) {
            const size_t n = std::min<size_t>(chunk, w.bytes.size() - at);
            std::memcpy(buffer.data(), w.bytes.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(buffer.data());
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
}

// The floor of a frame-by-frame parser: every head visited, nothing else.
uint64_t WalkOnce(Workload& w) {
    uint64_t heads = 0;
    uint64_t spanned = 0;
    WalkHeads(w.layout, w.bytes.data(), w.bytes.size(), [&](size_t, uint32_t length) {
        ++heads;
        spanned += length;
    });
    benchmark::DoNotOptimize(spanned);
    return heads;
}

void WalkStream(benchmark::State& state, Workload& w, CacheFlusher* flush) {
    for (auto _ : state) {
        StartPass(state, flush);
        benchmark::DoNotOptimize(WalkOnce(w));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
}

uint64_t WalkAndGatherOnce(Workload& w, uint32_t chunk, std::vector<uint8_t>& gathered) {
    uint64_t heads = 0;
    WalkHeads(w.layout, w.bytes.data(), w.bytes.size(), [&](size_t offset, uint32_t length) {
        ++heads;
        const bool straddles = length > 0 && offset / chunk != (offset + length - 1) / chunk;
        if (straddles && length <= gathered.size() && offset + length <= w.bytes.size()) {
            std::memcpy(gathered.data(), w.bytes.data() + offset, length);
            benchmark::ClobberMemory();
        }
    });
    return heads;
}

// The floor of a frame-by-frame parser behind the interface: the walk, and
// every frame that runs across a chunk's end gathered once into one reused
// buffer, which is the least copying the interface allows.
void WalkAndGather(benchmark::State& state, Workload& w, uint32_t chunk, CacheFlusher* flush) {
    std::vector<uint8_t> gathered(NAVO_STREAM::kWorkBufferSize, 1);
    for (auto _ : state) {
        StartPass(state, flush);
        benchmark::DoNotOptimize(WalkAndGatherOnce(w, chunk, gathered));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
}

// The probe on a type-0 handle, one chunk of bytes without heads after the
// other, as a handle that never learns its format probes every chunk.
void ProbeWithoutEvidence(benchmark::State& state, Workload& w, uint32_t chunk) {
    NAVO_STREAM::H264StreamParser* handle = NAVO_STREAM::H264StreamParser::Create(0, 0);
    for (auto _ : state) {
        for (size_t at = 0; at + chunk <= w.bytes.size(); at += chunk) {
            if (handle->ProbeStreamType(w.bytes.data() + at, chunk) != -1) {
                state.SkipWithError("the probe found evidence in bytes without heads");
                break;
            }
        }
    }
    delete handle;
    state.SetBytesProcessed(int64_t(state.iterations() * (w.bytes.size() / chunk * chunk)));
}

// The probe of a handle that has seen no head over the samples' recordings:
// the first chunk of each, as a host hands it to a new handle, probed by a
// handle sent back to probing, so each probe scans until its evidence and
// installs the parser the evidence names (the middle of an AVI file names no
// format without the file's header).
void ProbeRecordings(benchmark::State& state, const std::vector<Bytes>& recordings, uint32_t chunk) {
    if (recordings.empty()) {
        state.SkipWithError("no recording read from " KELVARA_SAMPLES_DIR);
        return;
    }
    NAVO_STREAM::H264StreamParser* handle = NAVO_STREAM::H264StreamParser::Create(0, 0);
    uint64_t probed = 0;
    for (auto _ : state) {
        for (const Bytes& recording : recordings) {
            const uint32_t n = uint32_t(std::min<size_t>(chunk, recording.size()));
            handle->Reset(0, 0);
            if (handle->ProbeStreamType(recording.data(), n) != 0) {
                state.SkipWithError("the probe found no format at a recording's start");
                break;
            }
            probed += n;
        }
    }
    delete handle;
    state.SetBytesProcessed(int64_t(probed));
}

Bytes ReadSample(const std::string& name) {
    Bytes bytes;
    if (FILE* f = std::fopen((std::string(KELVARA_SAMPLES_DIR "/") + name).c_str(), "rb")) {
        uint8_t block[1 << 16];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

void CreateAndDestroyHandle(benchmark::State& state) {
    for (auto _ : state) {
        NAVO_STREAM::H264StreamParser* handle = NAVO_STREAM::H264StreamParser::Create(4, 0);
        benchmark::DoNotOptimize(handle);
        delete handle;
    }
}

template <typename T>
ParserFactory Make() {
    return [](uint8_t* work) { return std::unique_ptr<StreamParser>(new T(work)); };
}

ParserFactory MakeWithVariant(int32_t variant) {
    return [variant](uint8_t* work) {
        auto parser = std::unique_ptr<StreamParser>(new NAVO_STREAM::NewStream(work));
        parser->SetCodeVariant(variant);
        return parser;
    };
}

// The AVI parser with the description the probe reads from the file's
// header lists ("RIFF" ends at byte 4).
ParserFactory MakeAvi(const Workload& file) {
    const NAVO_STREAM::AviDescription description =
        NAVO_STREAM::ReadAviDescription(file.bytes.data(), uint32_t(file.bytes.size()), 4);
    return [description](uint8_t* work) {
        return std::unique_ptr<StreamParser>(new NAVO_STREAM::AVIStream(work, description));
    };
}

struct StreamCase {
    std::string name;
    Workload* workload;
    ParserFactory make;
    double targetAt64KiB, targetAt1MiB, targetAt1KiB;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The parse against its head walk with cold caches, apart from the suite:
// each round makes one pass of the walk, of the walk with the gather and of
// the parse of every recording, one right after the other, each after the
// caches were emptied, so that the three share the machine's moment; the
// rows give the medians over the rounds of each pass's pace and of the
// ratios within a round. The machine's load changes between the suite's
// cases more than within a round.
void RunPaceRounds(const std::vector<StreamCase>& cases, uint32_t chunk, int rounds) {
    using Clock = std::chrono::steady_clock;
    CacheFlusher flusher;
    std::vector<uint8_t> work(NAVO_STREAM::kWorkBufferSize);
    std::vector<uint8_t> gathered(NAVO_STREAM::kWorkBufferSize, 1);
    std::printf("Cold passes at %s chunks, %d rounds (medians; min-max of the ratios)\n", ChunkName(chunk).c_str(),
                rounds);
    std::printf("%-16s %9s %9s %9s %16s %16s\n", "recording", "walk MB/s", "w+g MB/s", "parse MB/s",
                "parse/walk", "parse/(w+g)");
    for (const StreamCase& c : cases) {
        Workload& w = *c.workload;
        if (w.layout == HeadLayout::None) continue;
        std::unique_ptr<StreamParser> parser = c.make(work.data());
        ParseOnce(*parser, w.bytes, chunk);
        std::vector<double> walk, gather, parse, overWalk, overGather;
        const auto timed = [&](auto pass) {
            flusher.Flush();
            const Clock::time_point start = Clock::now();
            pass();
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        for (int r = 0; r < rounds; ++r) {
            const double tw = timed([&] { benchmark::DoNotOptimize(WalkOnce(w)); });
            const double tg = timed([&] { benchmark::DoNotOptimize(WalkAndGatherOnce(w, chunk, gathered)); });
            const double tp = timed([&] { benchmark::DoNotOptimize(ParseOnce(*parser, w.bytes, chunk).payloadBytes); });
            const double mb = double(w.bytes.size()) / 1e6;
            walk.push_back(mb / tw);
            gather.push_back(mb / tg);
            parse.push_back(mb / tp);
            overWalk.push_back(tw / tp);
            overGather.push_back(tg / tp);
        }
        const auto range = [](const std::vector<double>& v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", Median(v), *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        std::printf("%-16s %9.0f %9.0f %9.0f %16s %16s\n", c.name.c_str(), Median(walk), Median(gather),
                    Median(parse), range(overWalk).c_str(), range(overGather).c_str());
    }
}

}  // namespace
}  // namespace kelvara_bench

int main(int argc, char** argv) {
    using namespace kelvara_bench;
    // --pace=ROUNDS[,KIB]: only the parse of the recordings against their
    // walk, in rounds (RunPaceRounds), at chunks of KIB KiB (1024).
    int paceRounds = 0;
    uint32_t paceChunk = 1u << 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pace=", 7) != 0) continue;
        paceRounds = std::atoi(argv[i] + 7);
        if (const char* comma = std::strchr(argv[i], ',')) paceChunk = uint32_t(std::atoi(comma + 1)) << 10;
    }
    if (paceRounds == 0) benchmark::Initialize(&argc, argv);

    Workload startCode0 = StartCodeRecording(0, kStreamBytes);
    Workload startCode1 = StartCodeRecording(1, kStreamBytes, 2);
    Workload dhav = AvFrameRecording(kelvara_test::kDhavMagic, kStreamBytes);
    Workload jfav = AvFrameRecording(kelvara_test::kJfavMagic, kStreamBytes, 5);
    Workload avi = AviRecording(kStreamBytes);
    Workload noHeads = BytesWithoutHeads(kStreamBytes);
    // One byte in sixteen the first byte of the format's heads.
    Workload denseStartCode = BytesWithoutHeads(kStreamBytes, 7, 0x00);
    Workload denseDhav = BytesWithoutHeads(kStreamBytes, 7, 'D');
    Workload denseJfav = BytesWithoutHeads(kStreamBytes, 7, 'J');
    Workload denseAvi = BytesWithoutHeads(kStreamBytes, 7, '0');

    std::vector<StreamCase> cases = {
        {"dhav", &dhav, Make<NAVO_STREAM::DhStdStream>(), 1.0, 3.0, 0},
        {"jfav", &jfav, Make<NAVO_STREAM::StdStream>(), 1.0, 3.0, 0},
        {"avi", &avi, MakeAvi(avi), 1.0, 3.0, 0},
        {"startcode-v0", &startCode0, MakeWithVariant(0), 1.0, 3.0, 0},
        {"startcode-v1", &startCode1, MakeWithVariant(1), 1.0, 3.0, 0},
        {"random/startcode", &noHeads, MakeWithVariant(0), 0.5, 0.5, 0.5},
        {"random/dhav", &noHeads, Make<NAVO_STREAM::DhStdStream>(), 0.5, 0.5, 0.5},
        {"random/jfav", &noHeads, Make<NAVO_STREAM::StdStream>(), 0.5, 0.5, 0.5},
        {"random/avi", &noHeads, MakeAvi(avi), 0.5, 0.5, 0.5},
        {"dense/startcode", &denseStartCode, MakeWithVariant(0), 0.5, 0.5, 0.5},
        {"dense/dhav", &denseDhav, Make<NAVO_STREAM::DhStdStream>(), 0.5, 0.5, 0.5},
        {"dense/jfav", &denseJfav, Make<NAVO_STREAM::StdStream>(), 0.5, 0.5, 0.5},
        {"dense/avi", &denseAvi, MakeAvi(avi), 0.5, 0.5, 0.5},
    };
    if (paceRounds > 0) {
        RunPaceRounds(cases, paceChunk, paceRounds);
        return 0;
    }


    // Goals of work still to come, shown in the cold table and not enforced:
    // at 64 KiB chunks against the reused copy, at 1 MiB against the walk.
    constexpr double kGoalOverReusedAt64KiB = 1.05;
    constexpr double kGoalOverWalkAt1MiB = 0.85;

    CacheFlusher flusher;
    const std::string coldTitle = "Cold caches: " + std::to_string(flusher.Bytes() >> 20) +
                                  " MiB read before every pass (last-level cache " +
                                  std::to_string(LastLevelCacheBytes() >> 20) + " MiB)";
    const std::string warmTitle = "Warm: passes back to back";
    std::vector<CaseTarget> targets;
    for (CacheFlusher* flush : {&flusher, static_cast<CacheFlusher*>(nullptr)}) {
        const bool cold = flush != nullptr;
        const std::string mode = cold ? "cold/" : "warm/";
        const std::string& title = cold ? coldTitle : warmTitle;
        for (const StreamCase& c : cases) {
            if (c.workload->layout == HeadLayout::None) continue;
            const std::string walk = mode + "walk/" + c.name;
            benchmark::RegisterBenchmark(walk.c_str(), WalkStream, std::ref(*c.workload), flush)
                ->Unit(benchmark::kMillisecond);
            targets.push_back({walk, title, "", 0});
        }
        for (const uint32_t chunk : kChunkSizes) {
            const std::string reference = mode + "memcpy/chunk:" + ChunkName(chunk);
            const std::string reused = mode + "memcpy-reused/chunk:" + ChunkName(chunk);
            benchmark::RegisterBenchmark(reference.c_str(), CopyStream, std::ref(startCode0), chunk, flush)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(reused.c_str(), CopyIntoReusedBuffer, std::ref(startCode0), chunk, flush)
                ->Unit(benchmark::kMillisecond);
            targets.push_back({reference, title, reference, 0});
            targets.push_back({reused, title, reference, 0, reused});
            for (const StreamCase& c : cases) {
                if (c.workload->layout == HeadLayout::None || chunk < (64u << 10)) continue;
                const std::string gather = mode + "walk+gather/" + c.name + "/chunk:" + ChunkName(chunk);
                benchmark::RegisterBenchmark(gather.c_str(), WalkAndGather, std::ref(*c.workload), chunk, flush)
                    ->Unit(benchmark::kMillisecond);
                targets.push_back({gather, title, "", 0});
            }
            for (const StreamCase& c : cases) {
                const std::string name = mode + "parse/" + c.name + "/chunk:" + ChunkName(chunk);
                benchmark::RegisterBenchmark(name.c_str(), ParseStream, std::ref(*c.workload), c.make, chunk, flush)
                    ->Unit(benchmark::kMillisecond);
                // The targets were set on passes back to back, and hold there.
                const double target = cold                   ? 0
                                      : chunk == (64u << 10) ? c.targetAt64KiB
                                      : chunk == (1u << 20)  ? c.targetAt1MiB
                                                             : c.targetAt1KiB;
                CaseTarget t{name, title, reference, target, reused};
                if (c.workload->layout != HeadLayout::None) {
                    t.walkReference = mode + "walk/" + c.name;
                    if (chunk >= (64u << 10))
                        t.gatherReference = mode + "walk+gather/" + c.name + "/chunk:" + ChunkName(chunk);
                    if (cold && chunk == (64u << 10)) t.goalOverReused = kGoalOverReusedAt64KiB;
                    if (cold && chunk == (1u << 20)) t.goalOverWalk = kGoalOverWalkAt1MiB;
                }
                targets.push_back(t);
            }
        }
    }
    const std::string probe = "warm/probe/no-evidence/chunk:" + ChunkName(kProbeChunk);
    benchmark::RegisterBenchmark(probe.c_str(), ProbeWithoutEvidence, std::ref(noHeads), kProbeChunk)
        ->Unit(benchmark::kMillisecond);
    std::vector<Bytes> recordings;
    for (const char* name : {"camera.dav", "camera-jfav.dav", "camera.avi", "startcode-v0.bin", "startcode-v1.bin"}) {
        Bytes bytes = ReadSample(name);
        if (!bytes.empty()) recordings.push_back(std::move(bytes));
    }
    const std::string probeRecordings = "warm/probe/recordings/chunk:" + ChunkName(kRecordingProbeChunk);
    benchmark::RegisterBenchmark(probeRecordings.c_str(), ProbeRecordings, std::cref(recordings),
                                 kRecordingProbeChunk)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("warm/handle/create-destroy", CreateAndDestroyHandle);
    targets.push_back({probe, warmTitle, "warm/memcpy/chunk:" + ChunkName(kProbeChunk), 0.25});
    targets.push_back({probeRecordings, warmTitle, "warm/memcpy/chunk:" + ChunkName(kRecordingProbeChunk), 0.25,
                       "warm/memcpy-reused/chunk:" + ChunkName(kRecordingProbeChunk)});
    targets.push_back({"warm/handle/create-destroy", warmTitle, "", 0});

    RatioReporter reporter(targets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.AllTargetsMet() ? 0 : 1;
}
