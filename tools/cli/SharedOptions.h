// The options that more than one subcommand takes, each declared and checked
// in this one place: the inputs, the reading options that every subcommand
// takes, and the time window, zone, jump threshold and --force of those that
// take them. A subcommand adds the groups it takes, in the order its help
// lists them, and resolves them once the command line has been parsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Recording.h"
#include "TimeWindow.h"
#include "TimeZone.h"

namespace kelvara_tool {

class SharedOptions {
public:
    // The positional input ("-" for standard input), or several of them.
    void AddInput(CLI::App& command);
    void AddInputs(CLI::App& command);
    // --from and --to; `fromNote` ends the help of --from.
    void AddTimeWindow(CLI::App& command, const std::string& fromNote = "");
    // --tz, the zone of the recorder's clock.
    void AddZone(CLI::App& command);
    // --jump, the recording-time jump that is a finding.
    void AddJump(CLI::App& command);
    // --force, to replace an output that exists.
    void AddForce(CLI::App& command);
    // --chunk, --reading, --startcode, --variant, --channel and --no-progress.
    void AddReading(CLI::App& command);

    // Turns what was given into the values below; false when an option is
    // refused, which has been said on standard error. The reading options are
    // judged first, then the time window, then the zone.
    bool Resolve();

    std::string input;
    std::vector<std::string> inputs;
    RecordingOptions recording;
    std::optional<TimePoint> from, to;
    TimeZone zone = TimeZone::Utc();
    double jumpSeconds = 3.0;
    bool force = false;

private:
    std::string chunk_ = "64K";
    CLI::Option* chunkOption_ = nullptr;  // to tell a chunk size asked for from the default
    std::string reading_ = "complete";
    bool startCode_ = false;
    int32_t variant_ = 0;
    std::optional<int32_t> channel_;
    bool noProgress_ = false;
    std::string fromText_, toText_;
    std::string zoneText_ = "UTC";
};

}  // namespace kelvara_tool
