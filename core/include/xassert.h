#pragma once
// The assertion hook of the shared headers.
//
// The mode is decided once per process, on the first call: 1 when a file
// "xassert.txt" is found from the current directory, -1 otherwise.
//   mode -1: a false condition is traced (expression, file, line) to the debug
//            output and the caller goes on; only an attached debugger is
//            stopped in.
//   mode 1:  a false condition shows the assertion report box; Abort ends the
//            process (non-zero), Retry stops in an attached debugger, Ignore
//            (the headless default) goes on.
#include "orvanecore_api.h"

// Answers the mode; a true condition does nothing else.
ORVANECORE_API int xassert(bool condition, const char* expression, const char* file, int line);

#define XASSERT(e) xassert(static_cast<bool>(e), #e, __FILE__, __LINE__)
