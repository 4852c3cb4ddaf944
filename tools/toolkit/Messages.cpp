/*
 * Builds the tool's one-line texts and writes them to standard error. The forms that take WHAT and
 * WHY join the two with a colon and pass the result to the one-argument form, so the prefix is put
 * on in one place and just once.
 */
#include "Messages.h"

#include <cstdio>

namespace kelvara_tool {

const char* const kExitStatusHelp =
    "Exit status: 0 success; 1 an input could not be read, is empty or holds no stream the library recognises "
    "(every other input is still reported), or an output could not be written or exists (without --force); 2 a "
    "wrong command line (also --from or --to in the other kind of time than the input's, a channel the input does "
    "not hold, or several cameras where one is written), or an output that would overwrite an input or is a block "
    "device.";

// Zero takes the plural: 0 with "finding" and "findings" gives "0 findings".
std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string InputLabel(const std::string& name) { return name == "-" ? "standard input" : name; }

std::string OutputLabel(const std::string& name) { return name == "-" ? "standard output" : name; }

std::string MessageLine(const std::string& text) { return "kelvara: " + text; }

std::string MessageLine(const std::string& what, const std::string& why) { return MessageLine(what + ": " + why); }

// The text goes through "%s", so a percent sign in a file name is printed as it stands.
void Tell(const std::string& text) { std::fprintf(stderr, "%s\n", MessageLine(text).c_str()); }

void Tell(const std::string& what, const std::string& why) { Tell(what + ": " + why); }

}  // namespace kelvara_tool
