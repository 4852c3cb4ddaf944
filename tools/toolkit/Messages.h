// How the tool speaks: its exit statuses, how it names inputs and outputs,
// and its one-line messages on standard error. Every subcommand, the
// converter module and the report say what they say through here, so that a
// message reads the same wherever it comes from.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara_tool {

// 1: an input cannot be read, is empty or holds no stream the library
// recognises, or an output cannot be written. 2: a wrong command line (also a
// time window the input cannot take), or an output that would overwrite an
// input.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The exit statuses as `--help` lists them.
extern const char* const kExitStatusHelp;

// How messages name an input and an output: "-" is standard input, or
// standard output; any other name stands as it was given.
std::string InputLabel(const std::string& name);
std::string OutputLabel(const std::string& name);

// The tool's one-line messages: "kelvara: TEXT", and "kelvara: WHAT: WHY".
std::string MessageLine(const std::string& text);
std::string MessageLine(const std::string& what, const std::string& why);

// A count and what it counts, in the singular for one: "1 finding", "2
// findings".
std::string Counted(uint64_t count, const char* one, const char* many);

// The same lines, written on standard error.
void Tell(const std::string& text);
void Tell(const std::string& what, const std::string& why);

}  // namespace kelvara_tool
