#pragma once
// _qfxVFormatA for the trace service: it also tells whether the result is
// known to be plain terminal text (ASCII without '\r'), so the line needs no
// second scan before it reaches the terminal.
#include <cstdarg>
#include <cstddef>

#include "orvanecore_api.h"

// As _qfxVFormatA. *plain is set to 1 when the result is plain terminal
// text, 0 when it is not or was not worked out (the caller then checks).
ORVANECORE_API int _qfxVFormatPlainA(char* buf, size_t size, const char* fmt, va_list args, int* plain);
