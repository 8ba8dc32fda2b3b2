// The assertion boxes of the pointer checks.
#include <string>
#include <string_view>

#include "codepage.h"
#include "qfxassert.h"
#include "qfxformat.h"
#include "winmsgbox.h"

namespace
{
// %Id takes a pointer-width signed value, which is why lines go through Shown before either format
// sees them.
constexpr char kFormatA[] = "Assert Error At:\nfile:%s\nline:%Id\nSelect Yes to debug";
constexpr char16_t kFormatW[] = u"Assert Error At:\nfile:%s\nline:%Id\nSelect Yes to debug";
constexpr char kTitleA[] = "OrvaneCore Error";
constexpr char16_t kTitleW[] = u"OrvaneCore Error";
// Yes/No, error icon, system-modal, topmost.
constexpr UINT kStyle = MB_YESNO | MB_ICONERROR | MB_SYSTEMMODAL | MB_TOPMOST;
// Pins the combined flags: 0x4 + 0x10 + 0x1000 + 0x40000 = 0x41014.
static_assert(kStyle == 0x41014);
// The message, terminator included, fits this many characters; a longer
// file name is cut to make room.
constexpr size_t kMessageChars = 1024;

// Lines are shown signed, as the message always showed them.
ptrdiff_t Shown(uint32_t line)
{
    // The step through int32_t makes values above 0x7FFFFFFF negative: 0xFFFFFFFF shows as -1.
    return ptrdiff_t(int32_t(line));
}

std::string MessageA(const char* file, uint32_t line)
{
    std::string_view name(file ? file : "");
    const size_t fixed = _qfxFormatStringA(kFormatA, "", Shown(line)).size();
    const size_t room = kMessageChars - 1 - fixed;
    if (name.size() > room)
        name = name.substr(0, codepage::CharStart(name, room));
    return _qfxFormatStringA(kFormatA, std::string(name).c_str(), Shown(line));
}

std::u16string MessageW(const char16_t* file, uint32_t line)
{
    std::u16string_view name(file ? file : u"");
    const size_t fixed = _qfxFormatStringW(kFormatW, u"", Shown(line)).size();
    const size_t room = kMessageChars - 1 - fixed;
    if (name.size() > room)
    {
        // A surrogate pair is not split.
        size_t cut = room;
        // A high surrogate in the last kept place would lose its low half to the cut, so it is
        // dropped too and the name ends one unit shorter.
        if (name[cut - 1] >= 0xD800 && name[cut - 1] < 0xDC00)
            --cut;
        name = name.substr(0, cut);
    }
    return _qfxFormatStringW(kFormatW, std::u16string(name).c_str(), Shown(line));
}

// A non-null pointer returns 0 before any text is built. A null one blocks the calling thread
// until the box is answered; only Yes gives 1, and any other result, a box that could not be shown
// included, gives 0.
int Check(const void* p, const char* file, uint32_t line)
{
    if (p)
        return 0;
    return MessageBoxA(nullptr, MessageA(file, line).c_str(), kTitleA, kStyle) == IDYES ? 1 : 0;
}

int Check(const void* p, const char16_t* file, uint32_t line)
{
    if (p)
        return 0;
    return MessageBoxW(nullptr, MessageW(file, line).c_str(), kTitleW, kStyle) == IDYES ? 1 : 0;
}
} // namespace

int _qfxAssertValid(const void* p, const char* file, uint32_t line)
{
    return Check(p, file, line);
}

int _qfxAssertValid(const void* p, const char16_t* file, uint32_t line)
{
    return Check(p, file, line);
}

// Runs the same Check as _qfxAssertValid, so the box does not tell which of the two was called.
int _qfxAssertThis(const void* p, const char* file, uint32_t line)
{
    return Check(p, file, line);
}

int _qfxAssertThis(const void* p, const char16_t* file, uint32_t line)
{
    return Check(p, file, line);
}
