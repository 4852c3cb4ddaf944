// What the subcommands that join inputs say of the set: the inputs left out
// and why, the name the set goes by, and the help of the option.
#pragma once

#include <optional>
#include <string>

#include "JoinedReading.h"

namespace kelvara_tool {

// The help of --join (info, report).
extern const char* const kJoinHelp;

// Tells each input of the plan that cannot be read, with its reason; true
// when there was one.
bool TellLeftOut(const JoinPlan& plan);
// Tells each input that failed while it was read; true when there was one.
bool TellFailedParts(const JoinedResult& joined);

// "a.dav + b.dav + c.dav": the set as one recording's name.
std::string JoinedName(const JoinedResult& joined);
// The incomplete tail of the last input read, where it ends inside a frame.
std::optional<IncompleteTail> LastTail(const JoinedResult& joined);

}  // namespace kelvara_tool
