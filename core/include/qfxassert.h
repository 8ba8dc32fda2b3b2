#pragma once
// Pointer checks for debugging code. A pointer that fails its check shows a
// modal error box naming the source position and asking whether to debug;
// the answer comes back so that the caller can stop in the debugger. The
// checks themselves never stop, break or throw.
//
// Linux has no safe way to probe whether memory is readable or writable, so
// both checks test the pointer for null only.
#include <cstdint>

#include "orvanecore_api.h"

// 0 when the pointer passes (no box) or the answer is No, 1 when it is Yes.
// The headless box answers its default button, Yes: a caller that stops on
// 1 checks IsDebuggerPresent first.
ORVANECORE_API int _qfxAssertValid(const void* p, const char* file, uint32_t line);
ORVANECORE_API int _qfxAssertValid(const void* p, const char16_t* file, uint32_t line);
// The object a member function runs on.
ORVANECORE_API int _qfxAssertThis(const void* p, const char* file, uint32_t line);
ORVANECORE_API int _qfxAssertThis(const void* p, const char16_t* file, uint32_t line);
