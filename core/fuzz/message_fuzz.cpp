// The message formatter on arbitrary formats: numbered inserts %1 .. %99,
// with or without a !spec!, and the escapes, narrow and wide. Every one of
// the 99 arguments is the same text, valid both as a narrow and as a wide
// string, so whatever an insert's spec takes from the list stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "string/xstring_internal.h"

namespace
{
// "ab" as UTF-16 and then zeros: a narrow reader sees "a", a wide one "ab".
alignas(8) const char16_t kText[8] = {u'a', u'b', 0, 0, 0, 0, 0, 0};

#define ARGS10(x) x, x, x, x, x, x, x, x, x, x
#define ARGS99(x) ARGS10(x), ARGS10(x), ARGS10(x), ARGS10(x), ARGS10(x), ARGS10(x), ARGS10(x), ARGS10(x), \
                  ARGS10(x), x, x, x, x, x, x, x, x, x

template <class T> bool Format(std::basic_string<T>& out, const T* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const bool ok = qfx::detail::FormatMessageText(out, fmt, args);
    va_end(args);
    return ok;
}

// Widths and precisions are capped so one insert cannot ask for gigabytes.
bool Reasonable(const uint8_t* data, size_t size)
{
    size_t digits = 0;
    for (size_t i = 0; i < size; ++i)
    {
        digits = (data[i] >= '0' && data[i] <= '9') ? digits + 1 : 0;
        if (digits > 4)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096 || !Reasonable(data, size))
        return 0;
    const void* arg = kText;
    std::string narrow(reinterpret_cast<const char*>(data), size);
    std::string out;
    Format(out, narrow.c_str(), ARGS99(arg));

    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * 2);
    std::u16string wout;
    Format(wout, wide.c_str(), ARGS99(arg));
    return 0;
}
