// Several inputs planned and read as one recording: the fuzz input is cut
// into two to four files in a scratch folder (the join reads named files),
// planned by a glance at each, and read in the plan's order. Every frame
// handed on must come from the input it is said to come from, and none may
// be handed on twice: neither the same bytes of one input, nor the same
// frame (channel, kind, sequence number, time and payload) of two inputs.
//
// Bytes 0-1 are the reading options (ToolInput); byte 2's bits 0-1 give the
// number of files (2 to 4) and bit 2 makes the last file a copy of the
// first (an overlap of two exports); bytes 3-5 say where the cuts lie.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "JoinPlan.h"
#include "JoinedReading.h"
#include "ToolInput.h"

namespace {

namespace fs = std::filesystem;
using kelvara_fuzz::Fail;

struct Part {
    std::string name;
    std::string bytes;
};

void WriteFile(const Part& part) {
    std::ofstream out(part.name, std::ios::binary | std::ios::trunc);
    out.write(part.bytes.data(), std::streamsize(part.bytes.size()));
    if (!out) Fail("a scratch file that cannot be written");
}

// What makes two frames the same frame in an overlap of two inputs.
using SameFrame = std::tuple<int, int32_t, int64_t, int64_t, std::string>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvara_fuzz::ToolInput in;
    if (size < 6 || !kelvara_fuzz::TakeToolInput(data, size, in)) return 0;
    const uint8_t* cuts = in.bytes.get() + 1;
    const uint8_t layout = in.bytes[0];
    const char* stream = reinterpret_cast<const char*>(in.bytes.get()) + 4;
    const size_t streamSize = in.size - 4;
    const size_t files = 2 + (layout & 3) % 3;
    const bool lastIsCopy = layout & 4;

    static const fs::path folder = fs::temp_directory_path() / ("kelvara-fuzz-join-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const size_t cutFiles = lastIsCopy ? files - 1 : files;
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < cutFiles; ++i) at.push_back(streamSize * cuts[i] / 255);
    std::sort(at.begin(), at.end());
    at.insert(at.begin(), 0);
    at.push_back(streamSize);
    std::vector<Part> parts;
    for (size_t i = 0; i < cutFiles; ++i)
        parts.push_back({(folder / ("part" + std::to_string(i) + ".dav")).string(),
                         std::string(stream + at[i], at[i + 1] - at[i])});
    if (lastIsCopy) parts.push_back({(folder / "copy.dav").string(), parts[0].bytes});
    std::vector<std::string> names;
    for (const Part& part : parts) {
        WriteFile(part);
        names.push_back(part.name);
    }
    std::map<std::string, const Part*> byName;
    for (const Part& part : parts) byName[part.name] = &part;

    const kelvara_tool::JoinPlan plan = kelvara_tool::PlanJoin(names, in.options);
    if (plan.order.size() + plan.left.size() != parts.size()) Fail("a plan that loses or adds inputs");
    for (const auto& glance : plan.order)
        if (byName.count(glance.name) == 0) Fail("a plan that names an input not given");

    std::set<std::pair<size_t, uint64_t>> handedOn;
    std::map<SameFrame, size_t> seen;
    std::optional<uint64_t> lastIndex;
    auto sink = [&](const kelvara_tool::FrameFacts& f, int32_t, size_t part) {
        if (part >= plan.order.size()) Fail("a frame from no input of the plan");
        const std::string& bytes = byName.at(plan.order[part].name)->bytes;
        if (lastIndex && f.index <= *lastIndex) Fail("record numbers that do not increase");
        lastIndex = f.index;
        if (!f.offset) return;
        if (*f.offset >= bytes.size()) Fail("a frame whose head lies beyond its input");
        if (!handedOn.insert({part, *f.offset}).second) Fail("the same bytes of an input handed on twice");
        if (f.dropped || f.payload == nullptr || f.dataLen == 0) return;
        const std::string payload(reinterpret_cast<const char*>(f.payload), f.dataLen);
        if (bytes.find(payload) == std::string::npos) Fail("a payload that its input does not hold");
        const SameFrame key{int(f.kind), f.channel.value_or(-1), f.sequence ? int64_t(*f.sequence) : -1,
                            f.time ? int64_t(*f.time) : -1, payload};
        const auto [it, fresh] = seen.emplace(key, part);
        if (!fresh && it->second != part) Fail("the same frame of two inputs handed on twice");
    };
    const kelvara_tool::JoinedResult joined = kelvara_tool::ReadJoined(plan, in.options, sink);
    if (!joined.Refused() && joined.parts.size() != plan.order.size()) Fail("parts that differ from the plan");
    for (const Part& part : parts) fs::remove(part.name);
    return 0;
}
