// The tool's one way of reading a recording: open the input, read it through
// the engine's frame reader, describe every record, keep the frames of one channel if asked,
// and say how the input ended. Every subcommand reads through here, so that
// all of them see the same frames with the same facts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ChannelList.h"
#include "Digest.h"
#include "FrameFacts.h"
#include "StreamReader.h"
#include "Summary.h"
#include "TimeWindow.h"

namespace kelvara_tool {

struct RecordingOptions {
    ReadOptions read;
    // Keeps the frames of this channel alone; a format without channel
    // numbers has channel 0 only.
    std::optional<int32_t> channel;
    // Without `channel`, a recording that holds several cameras is turned
    // down (the subcommands that write one stream of one camera ask for
    // this): once a second channel shows, no frame more is handed on and the
    // reading goes on only to list the channels there are.
    bool oneCamera = false;
    // Digests the whole input as it is read (the reading reads on to the
    // end where it stopped early).
    std::optional<DigestKind> inputDigest;
    // The kind of time that the time window is given in, when one is: a
    // recording that counts the other kind is refused as soon as its format
    // is known, before any of its frames is handed on. `windowOptions` is how
    // the refusal names the options that give the window.
    std::optional<TimeBase> windowBase;
    std::string windowOptions = "--from and --to";
};

struct Recording {
    ReadResult read;
    std::optional<IncompleteTail> tail;
    std::optional<uint32_t> aviHandler;
    // The first video frames came out malformed in a format whose codes
    // differ by variant, read as variant 0: the input may be variant 1.
    bool variantHint = false;
    // The channels of the described frames, kept or not (a format without
    // channel numbers has channel 0).
    ChannelSet channels;
    // The reading was turned down for its channels: several cameras where
    // one was wanted, or no frame of the channel asked for.
    bool channelRefused = false;
    // The whole input's digest, where one was asked for and the input was
    // read to its end, and the bytes it covers.
    std::optional<std::string> inputDigest;
    uint64_t digestedBytes = 0;
};

using FrameSink = std::function<void(const FrameFacts& facts, int32_t streamType)>;

// Reads the input `name` ("-" for standard input); false with `error`, a
// short reason ("cannot open: No such file or directory", "empty input"),
// when it cannot be read or holds no stream, or when it counts another kind
// of time than the window is given in (read.status Refused; the reason says
// what the input takes).
bool ReadRecording(const std::string& name, const RecordingOptions& options, const FrameSink& sink,
                   Recording& recording, std::string& error);
// The same for an input that is open already (a file, or bytes in memory).
bool ReadRecording(Input& input, const RecordingOptions& options, const FrameSink& sink, Recording& recording,
                   std::string& error);

// The exit status of a reading that failed: kExitUsage where the command
// line asked what the input cannot take (a time window of the other kind, a
// channel it does not hold, one camera of several without --channel),
// kExitFailure where the input could not be read.
int FailureExitStatus(const Recording& recording);

// Adds the frames of one input to `summary` (made with the jump threshold
// wanted) and finishes it, as `kelvara info` shows it.
bool SummarizeRecording(const std::string& name, const RecordingOptions& options, Summary& summary,
                        Recording& recording, std::string& error);

// The input's digest as a document shows it: null where there is none.
nlohmann::ordered_json DigestOrNull(const Recording& recording);

// Tells on standard error the hint that the reading of `name` gives: an
// input that may be of the other start-code variant.
void TellHints(const std::string& name, const Recording& recording);

}  // namespace kelvara_tool
