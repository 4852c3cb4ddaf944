// One subcommand of `kelvara`: its name and what it does, for the help, and
// the function that declares its options on its own part of the command line
// and returns what runs it once the command line has been read. Each
// subcommand is one source file that defines one of these; `main` only lists
// them and runs the one that was named.
#pragma once

#include <functional>
#include <memory>

#include <CLI/CLI.hpp>

#include "Messages.h"

namespace kelvara_tool {

// Runs the subcommand with the options as parsed; returns the exit status.
using RunSubcommand = std::function<int()>;

struct Subcommand {
    const char* name;
    const char* description;
    RunSubcommand (*declare)(CLI::App& command);
};

// What runs a subcommand whose options are kept in `state`, the shared ones
// in `state->options`: those are resolved first, and one that is refused
// ends the run with kExitUsage before anything is read or written.
template <typename State>
RunSubcommand ResolveThenRun(std::shared_ptr<State> state, int (*run)(const State&)) {
    return [state, run] { return state->options.Resolve() ? run(*state) : kExitUsage; };
}

extern const Subcommand kFramesCommand;
extern const Subcommand kInfoCommand;
extern const Subcommand kExtractCommand;
extern const Subcommand kReportCommand;
extern const Subcommand kConvertCommand;
extern const Subcommand kCarveCommand;

}  // namespace kelvara_tool
