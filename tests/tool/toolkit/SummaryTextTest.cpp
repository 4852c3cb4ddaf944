// The text that `kelvara info` prints is rendered from the summary document
// alone: each part of the document has its line, an empty part its dash, and
// findings their own lines, whatever recording the document came from.
#include <gtest/gtest.h>

#include <string>

#include "Writer.h"

namespace kelvara_tool_test {
namespace {

struct SummaryTextCase {
    const char* what;
    // JSON held in a raw string literal and parsed only when the test runs, so a slip in it shows
    // up as a test failure and not at compile time. Line breaks and indentation between its tokens
    // carry no meaning and may be moved, but a break inside a quoted value would make the JSON
    // invalid.
    const char* document;
    // Compared as a whole, spacing and last newline included. Below the file name, each label is
    // indented by two spaces and padded to 20 characters, so the values line up: "key-frame
    // interval" has 18 characters and takes two spaces, "audio" has five and takes 15.
    const char* text;
};

// Several lists in the first row pair entries that differ in what is null or absent. Drop #3 has
// equal first and last indexes and a null offset, so neither a range nor an offset is printed, and
// its null time_before becomes a dash; drops 7 to 8 print the range, the count and offset 4096. A
// null channel leaves the word out, and a codec without a name is its number alone. Seconds get
// three decimals, and a jump its sign too: 12:30:50.000 to 12:30:45.960 is -4.04, printed as
// -4.040.
const SummaryTextCase kCases[] = {
    {"two cameras with every kind of finding",
     R"({"file":"cam.dav","stream_type":8,"stream_type_name":"DHAV","bytes_read":1000,"records":12,
         "records_by_kind":{"I":2,"P":6,"audio":3,"unknown":1},"dropped":3,
         "dropped_by_reason":{"bad-tail":1,"checksum":2},
         "video_codecs":[{"codec":2,"name":"H.264","frames":5},{"codec":9,"frames":1}],
         "picture_sizes":[{"width":352,"height":288,"frames":5},{"width":704,"height":576,"frames":1}],
         "frame_rates":[{"frame_rate":12,"frames":1},{"frame_rate":25,"frames":5}],
         "key_frame_interval":{"min":3,"mean":3.5,"max":4},
         "audio":[{"codec":14,"name":"G.711 A-law","channels":1,"bits_per_sample":8,"sample_rate":8000,"frames":2},
                  {"codec":7,"channels":2,"bits_per_sample":16,"sample_rate":16000,"frames":1}],
         "channels":[{"channel":0,"frames":6,"video_frames":4,"first_time":null,"last_time":null},
                     {"channel":3,"frames":3,"video_frames":2,"first_time":null,"last_time":null}],
         "time_base":"recording clock","first_time":"2024-05-10T12:30:45.000","last_time":"2024-05-10T12:31:10.960",
         "span_seconds":25.96,"duration_seconds":26.0,"integrity":"findings",
         "dropped_frames":[
           {"first_index":3,"last_index":3,"count":1,"offset":null,"reasons":{"checksum":1},
            "time_before":null,"time_after":"2024-05-10T12:30:46.000"},
           {"first_index":7,"last_index":8,"count":2,"offset":4096,"reasons":{"bad-tail":1,"checksum":1},
            "time_before":"2024-05-10T12:30:47.000","time_after":"2024-05-10T12:30:48.040"}],
         "sequence_breaks":[{"index":5,"channel":3,"from":10,"to":14},
                            {"index":9,"channel":null,"from":4294967295,"to":3}],
         "time_jumps":[{"index":10,"channel":0,"from":"2024-05-10T12:30:50.000","to":"2024-05-10T12:30:45.960",
                        "seconds":-4.04},
                       {"index":11,"channel":null,"from":"2024-05-10T12:30:46.000","to":"2024-05-10T12:31:10.960",
                        "seconds":24.96}],
         "bad_times":[{"index":4,"channel":0,"stated_time":"2024-05-09T12:30:45.080",
                       "time":"2024-05-10T12:30:45.080"}],
         "incomplete_tail":{"offset":900,"bytes":100}})",
     "cam.dav\n"
     "  stream type         DHAV (8)\n"
     "  bytes read          1000\n"
     "  records             12 (2 I, 6 P, 3 audio, 1 unknown)\n"
     "  dropped             3 (1 bad-tail, 2 checksum)\n"
     "  video codec         2 (H.264), 9\n"
     "  picture size        352x288, 704x576\n"
     "  frame rate          12, 25\n"
     "  key-frame interval  min 3, mean 3.5, max 4 frames\n"
     "  audio               codec 14 (G.711 A-law), 1 channel, 8 bits, 8000 Hz; codec 7, 2 channels, 16 bits, 16000 "
     "Hz\n"
     "  channels            0 (6 frames), 3 (3 frames)\n"
     "  recording time      2024-05-10T12:30:45.000 to 2024-05-10T12:31:10.960 (span 25.960 s)\n"
     "  duration            26.000 s\n"
     "  dropped frames      #3 (1 checksum) between - and 2024-05-10T12:30:46.000\n"
     "  dropped frames      #7 to #8 (2 records) at offset 4096 (1 bad-tail, 1 checksum) between "
     "2024-05-10T12:30:47.000 and 2024-05-10T12:30:48.040\n"
     "  sequence break      #5 channel 3: 10 then 14\n"
     "  sequence break      #9: 4294967295 then 3\n"
     "  time jump           #10 channel 0: 2024-05-10T12:30:50.000 then 2024-05-10T12:30:45.960 (-4.040 s)\n"
     "  time jump           #11: 2024-05-10T12:30:46.000 then 2024-05-10T12:31:10.960 (+24.960 s)\n"
     "  bad time            #4 channel 0: stated 2024-05-09T12:30:45.080, timed 2024-05-10T12:30:45.080 from the "
     "frames around it\n"
     "  incomplete tail     100 bytes at offset 900: the input ends inside a frame\n"},
    {"an AVI file timed from its start, with its handler code",
     R"({"file":"cam.avi","stream_type":16,"stream_type_name":"AVI","bytes_read":500,"records":3,
         "records_by_kind":{"I":1,"P":2},"dropped":0,"dropped_by_reason":{},
         "video_codecs":[{"codec":2,"name":"H.264","handler":"H264","frames":3}],
         "picture_sizes":[{"width":352,"height":288,"frames":3}],"frame_rates":[{"frame_rate":25,"frames":3}],
         "key_frame_interval":null,"audio":[],"channels":[],"time_base":"offset from start",
         "first_time":"00:00:00.000","last_time":"00:00:00.080","span_seconds":0.08,"duration_seconds":0.12,
         "integrity":"no dropped frames, sequence breaks or time jumps",
         "dropped_frames":[],"sequence_breaks":[],"time_jumps":[],"incomplete_tail":null})",
     "cam.avi\n"
     "  stream type         AVI (16)\n"
     "  bytes read          500\n"
     "  records             3 (1 I, 2 P)\n"
     "  dropped             0\n"
     "  video codec         2 (H.264) handler \"H264\"\n"
     "  picture size        352x288\n"
     "  frame rate          25\n"
     "  key-frame interval  -\n"
     "  audio               -\n"
     "  time from start     00:00:00.000 to 00:00:00.080 (span 0.080 s)\n"
     "  duration            0.120 s\n"
     "  integrity           no dropped frames, sequence breaks or time jumps\n"},
    {"a recording without frames",
     R"({"file":"-","stream_type":4,"stream_type_name":"start-code","bytes_read":70000,"records":0,
         "records_by_kind":{},"dropped":0,"dropped_by_reason":{},"video_codecs":[],"picture_sizes":[],
         "frame_rates":[],"key_frame_interval":null,"audio":[],"channels":[],"time_base":"recording clock",
         "first_time":null,"last_time":null,"span_seconds":null,"duration_seconds":null,
         "integrity":"no frames found","dropped_frames":[],"sequence_breaks":[],"time_jumps":[],
         "incomplete_tail":null})",
     "-\n"
     "  stream type         start-code (4)\n"
     "  bytes read          70000\n"
     "  records             0\n"
     "  dropped             0\n"
     "  video codec         -\n"
     "  picture size        -\n"
     "  frame rate          -\n"
     "  key-frame interval  -\n"
     "  audio               -\n"
     "  recording time      -\n"
     "  duration            -\n"
     "  integrity           no frames found\n"},
};

// The rows without findings settle what an empty part turns into. An empty list of codecs, sizes,
// rates or audio and a null interval or time give a dash, while empty counts by kind or reason
// drop only their parentheses, and an empty channel list drops its line. The integrity line
// appears in these rows but not in the first, where the finding lines stand instead. The time
// label follows time_base: "offset from start" gives "time from start". These rows also have no
// bad_times key, so its absence has to be accepted like an empty list.
TEST(SummaryText, EveryPartOfTheDocumentHasItsLine) {
    for (const SummaryTextCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // ordered_json keeps object keys in the order they are written, which is the order the
        // counts by kind and by reason have in the expected text. EXPECT_EQ lets later rows run
        // after a mismatch, but parse throws on malformed JSON and ends the test there.
        EXPECT_EQ(kelvara_tool::SummaryText(nlohmann::ordered_json::parse(c.document)), c.text);
    }
}

}  // namespace
}  // namespace kelvara_tool_test
