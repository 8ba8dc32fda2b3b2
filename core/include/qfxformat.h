#pragma once
// The printf front-end. The system's format strings use the Windows C
// runtime's forms (%I64d, %I64u, %Id, %Iu, %I32d, wide %s in wide formats);
// nothing passes such a format to the C library's printf directly.
#include <cstdarg>
#include <cstddef>
#include <string>

#include "orvanecore_api.h"

// Formats into buf (at most size units, always terminated when size > 0).
// Returns the length the whole result needs, without the terminator, so a
// call with a null buffer and size 0 is the counting pass. Negative on a
// malformed format.
ORVANECORE_API int _qfxVFormatA(char* buf, size_t size, const char* fmt, va_list args);
ORVANECORE_API int _qfxFormatA(char* buf, size_t size, const char* fmt, ...);
// Wide form: char16_t text; %s and %c take wide arguments, %hs and %hc narrow
// ones, %S and %C the opposite width, as the Windows C runtime does.
ORVANECORE_API int _qfxVFormatW(char16_t* buf, size_t size, const char16_t* fmt, va_list args);
ORVANECORE_API int _qfxFormatW(char16_t* buf, size_t size, const char16_t* fmt, ...);

ORVANECORE_API std::string _qfxVFormatStringA(const char* fmt, va_list args);
ORVANECORE_API std::string _qfxFormatStringA(const char* fmt, ...);
ORVANECORE_API std::u16string _qfxVFormatStringW(const char16_t* fmt, va_list args);
ORVANECORE_API std::u16string _qfxFormatStringW(const char16_t* fmt, ...);
