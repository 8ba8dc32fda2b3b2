/*
 * Formats a printf-style message, cuts it to a byte limit on a character boundary and shows it in
 * a modal box, so the caller waits until the user closes it.
 */
#include "notebox.h"

#include <cstdarg>
#include <cstdio>

#include "codepage.h"
#include "winmsgbox.h"

namespace
{
constexpr size_t kNoteBytes = 1023;
}

std::string CutNoteText(std::string text)
{
    if (text.size() <= kNoteBytes)
        return text;
    // Walk whole characters so a lead byte is never left without its trail.
    size_t end = 0;
    while (end < kNoteBytes)
    {
        size_t step = codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        // With end at 1022 and a lead byte there, 1022 + 2 exceeds 1023, so the text stops at 1022
        // bytes.
        if (end + step > kNoteBytes)
            break;
        end += step;
    }
    text.resize(end);
    return text;
}

int NoteBox(const char* format, ...)
{
    if (!format)
        format = "";
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args fresh for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0)
    {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    text = CutNoteText(std::move(text));
    return MessageBoxA(nullptr, text.c_str(), "Note", MB_OK);
}
