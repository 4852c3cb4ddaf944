// The speed suite. Every parse case feeds a whole generated stream in chunks
// of one size and drains the frames after each chunk, as a host does; its
// reference copies the same bytes once with memcpy, in chunks of the same
// size, into a buffer as large as the stream. Run it with
//   cmake --preset bench && cmake --build --preset bench && build/bench/bin/kelvara_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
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

std::string ChunkName(uint32_t chunk) {
    return chunk >= (1u << 20) ? std::to_string(chunk >> 20) + "MiB" : std::to_string(chunk >> 10) + "KiB";
}

struct Totals {
    uint64_t frames = 0;
    uint64_t dropped = 0;
    uint64_t payloadBytes = 0;
};

// One pass over the stream; Reset afterwards so every pass starts alike.
Totals ParseOnce(StreamParser& parser, Bytes& stream, uint32_t chunk) {
    Totals t;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const uint32_t n = uint32_t(std::min<size_t>(chunk, stream.size() - at));
        parser.InputData(stream.data() + at, n);
        while (const H264_FRAME_INFO* r = parser.GetNextFrame()) {
            ++t.frames;
            t.dropped += r->nDataLen == 0;
            t.payloadBytes += r->nDataLen;
        }
    }
    parser.Reset(1);
    return t;
}

void ParseStream(benchmark::State& state, Workload& w, const ParserFactory& make, uint32_t chunk) {
    std::vector<uint8_t> work(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<StreamParser> parser = make(work.data());
    // The warm-up pass lets the record pool and the queues reach their size;
    // it also checks that the stream is cut as it was built.
    const Totals warm = ParseOnce(*parser, w.bytes, chunk);
    if (warm.frames - warm.dropped != w.frames || warm.dropped != w.dropped) {
        state.SkipWithError(("cut " + std::to_string(warm.frames) + " records (" + std::to_string(warm.dropped) +
                             " dropped) for " + std::to_string(w.frames) + " frames")
                                .c_str());
        return;
    }
    const uint64_t allocationsBefore = AllocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        const Totals t = ParseOnce(*parser, w.bytes, chunk);
        frames += t.frames;
        benchmark::DoNotOptimize(t.payloadBytes);
    }
    const uint64_t allocations = AllocationCount() - allocationsBefore;
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes.size()));
    if (w.frames > 0) {
        state.counters["frames"] = double(w.frames + w.dropped);
        state.counters["allocs_per_frame"] = double(allocations) / double(frames == 0 ? 1 : frames);
    } else {
        state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    }
}

// The reference: the same bytes copied once, chunk by chunk, into a buffer
// of the stream's size.
void CopyStream(benchmark::State& state, Workload& w, uint32_t chunk) {
    std::vector<uint8_t> copy(w.bytes.size(), 1);
    for (auto _ : state) {
        for (size_t at = 0; at < w.bytes.size(); at += chunk) {
            const size_t n = std::min<size_t>(chunk, w.bytes.size() - at);
            std::memcpy(copy.data() + at, w.bytes.data() + at, n);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy.data());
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
    const H264_FRAME_INFO description =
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

}  // namespace
}  // namespace kelvara_bench

int main(int argc, char** argv) {
    using namespace kelvara_bench;
    benchmark::Initialize(&argc, argv);

    Workload startCode0 = StartCodeRecording(0, kStreamBytes);
    Workload startCode1 = StartCodeRecording(1, kStreamBytes, 2);
    Workload dhav = AvFrameRecording(kelvara_test::kDhavMagic, kStreamBytes);
    Workload jfav = AvFrameRecording(kelvara_test::kJfavMagic, kStreamBytes, 5);
    Workload avi = AviRecording(kStreamBytes);
    Workload noHeads = BytesWithoutHeads(kStreamBytes);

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
    };

    std::vector<CaseTarget> targets;
    for (const uint32_t chunk : kChunkSizes) {
        const std::string reference = "memcpy/chunk:" + ChunkName(chunk);
        benchmark::RegisterBenchmark(reference.c_str(), CopyStream, std::ref(startCode0), chunk)
            ->Unit(benchmark::kMillisecond);
        targets.push_back({reference, reference, 0});
        for (const StreamCase& c : cases) {
            const std::string name = "parse/" + c.name + "/chunk:" + ChunkName(chunk);
            benchmark::RegisterBenchmark(name.c_str(), ParseStream, std::ref(*c.workload), c.make, chunk)
                ->Unit(benchmark::kMillisecond);
            const double target = chunk == (64u << 10) ? c.targetAt64KiB
                                   : chunk == (1u << 20) ? c.targetAt1MiB
                                                         : c.targetAt1KiB;
            targets.push_back({name, reference, target});
        }
    }
    const std::string probe = "probe/no-evidence/chunk:" + ChunkName(kProbeChunk);
    benchmark::RegisterBenchmark(probe.c_str(), ProbeWithoutEvidence, std::ref(noHeads), kProbeChunk)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("handle/create-destroy", CreateAndDestroyHandle);
    targets.push_back({probe, "memcpy/chunk:" + ChunkName(kProbeChunk), 0.25});
    targets.push_back({"handle/create-destroy", "", 0});

    RatioReporter reporter(targets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.AllTargetsMet() ? 0 : 1;
}
