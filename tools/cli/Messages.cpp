/*
 * Prints one-line messages on standard error and chooses the hints that follow from what a read
 * found. GiveHints only words a hint; Complain does the printing.
 */
#include <cstdio>

#include "Commands.h"

namespace kelvara_tool {

void Complain(const std::string& what, const std::string& why) {
    // The message is an argument, not the format, so a percent sign in a file name prints as it
    // stands.
    std::fprintf(stderr, "%s\n", MessageLine(what, why).c_str());
}

// The two hints are independent and both can appear; a null window skips the second.
void GiveHints(const std::string& name, const Recording& recording, const TimeWindow* window) {
    if (recording.variantHint)
        Complain(InputLabel(name),
                 "the first key frames came out malformed; if this is a variant-1 stream, "
                 "read it with --variant 1");
    if (window != nullptr && window->Mismatched())
        Complain(InputLabel(name), recording.read.streamType == STREAM_TYPE_AVI
                                       ? "AVI times count from the start: give --from and --to as an offset "
                                         "(90, 1:30, 00:01:30.5)"
                                       : "this recording has calendar times: give --from and --to as a date and "
                                         "time (2024-05-10T12:30:45)");
}

}  // namespace kelvara_tool
