#pragma once
// The launcher's terminal. Standard error shows what a player or designer
// needs (script print, warnings, errors); standard output is the trace
// stream every library prints its trace to, and goes to the trace file
// beside the program unless the full trace is asked for: the environment
// variable ORVANE_TRACE set (not "0"), or a file "printf.txt" beside the
// program (the system's own switch for its trace console).
#include <string>

namespace gatehouse
{
bool FullTraceAsked();
// The program's path followed by ".trace.log".
std::string TraceFilePath();
// Sends standard output to the trace file (emptied) unless the full trace
// is asked for, and buffers the trace then. False when the file could not be
// opened (standard output then stays where it was, unbuffered).
bool RouteTraceOutput();
} // namespace gatehouse
