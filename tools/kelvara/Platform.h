// The few places where the tool meets the operating system differently on
// Linux and Windows.
#pragma once

#include <cstdio>

namespace kelvara_tool {

// True when standard error is a terminal (the progress line is for people).
bool StderrIsTerminal();

// Standard input carries binary streams: no newline translation.
void UseBinaryStdin();

}  // namespace kelvara_tool
