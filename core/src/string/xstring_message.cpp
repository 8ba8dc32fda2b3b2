// The message formatter behind XString::FormatMessageA: numbered inserts
// %1 .. %99 with optional printf specs, taken from a variable argument list.
#include <cstdint>
#include <string>
#include <vector>

#include "qfxformat.h"
#include "string/xstring_internal.h"

namespace qfx::detail
{
namespace
{
enum class ArgKind
{
    None,
    Int32,
    Int64,
    Pointer, // strings and %p
};

struct Insert
{
    size_t begin = 0;             // position of '%' in the format
    size_t end = 0;               // one past the insert
    int number = 0;               // 1 .. 99
    std::basic_string<char> spec; // printf conversion, narrow: "s", "5d", "I64u"
};

struct Arg
{
    ArgKind kind = ArgKind::None;
    int64_t i = 0;
    const void* p = nullptr;
};

// Classifies a printf conversion: the argument it takes, or None when it is
// not one this formatter accepts (floating point and '*' are refused).
ArgKind KindOf(const std::string& spec)
{
    if (spec.empty() || spec.find('*') != std::string::npos)
        return ArgKind::None;
    // Before the conversion only flags, width, precision and size: anything
    // else (a second '%' above all) would make the spec take more arguments
    // than the one it is given.
    if (spec.find_first_not_of("-+ #0123456789.hlIwz") < spec.size() - 1)
        return ArgKind::None;
    const char conv = spec.back();
    const bool wide64 = spec.find("I64") != std::string::npos || spec.find("ll") != std::string::npos;
    const bool ptrSize =
        !wide64 && (spec.find('I') != std::string::npos || spec.find('z') != std::string::npos);
    switch (conv)
    {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return (wide64 || ptrSize) ? ArgKind::Int64 : ArgKind::Int32;
    case 'c':
    case 'C':
        return ArgKind::Int32;
    case 's':
    case 'S':
    case 'p':
        return ArgKind::Pointer;
    default:
        return ArgKind::None;
    }
}

template <class T> bool Parse(const T* fmt, std::vector<Insert>& inserts)
{
    for (size_t i = 0; fmt[i]; ++i)
    {
        if (fmt[i] != '%')
            continue;
        const T c = fmt[i + 1];
        if (c >= '1' && c <= '9')
        {
            Insert ins;
            ins.begin = i;
            size_t j = i + 1;
            int number = 0;
            while (fmt[j] >= '0' && fmt[j] <= '9' && j < i + 3)
                number = number * 10 + static_cast<int>(fmt[j++] - '0');
            ins.number = number;
            if (fmt[j] == '!')
            {
                size_t k = j + 1;
                while (fmt[k] && fmt[k] != '!')
                {
                    if (fmt[k] > 0x7E)
                        return false;
                    ins.spec.push_back(static_cast<char>(fmt[k]));
                    ++k;
                }
                if (fmt[k] != '!')
                    return false;
                j = k + 1;
            }
            else
            {
                ins.spec = "s";
            }
            ins.end = j;
            inserts.push_back(ins);
            i = j - 1;
        }
        else if (c)
        {
            ++i; // an escape: %0 %n %r %t %% "% " %. %! or any other character
        }
    }
    return true;
}

std::string FormatOne(const std::string& spec, const Arg& a)
{
    const std::string fmt = "%" + spec;
    return a.kind == ArgKind::Pointer ? _qfxFormatStringA(fmt.c_str(), a.p)
           : a.kind == ArgKind::Int64 ? _qfxFormatStringA(fmt.c_str(), a.i)
                                      : _qfxFormatStringA(fmt.c_str(), static_cast<int>(a.i));
}
std::u16string FormatOneW(const std::string& spec, const Arg& a)
{
    std::u16string fmt = u"%";
    for (char ch : spec)
        fmt.push_back(static_cast<char16_t>(ch));
    return a.kind == ArgKind::Pointer ? _qfxFormatStringW(fmt.c_str(), a.p)
           : a.kind == ArgKind::Int64 ? _qfxFormatStringW(fmt.c_str(), a.i)
                                      : _qfxFormatStringW(fmt.c_str(), static_cast<int>(a.i));
}

template <class T> bool Expand(std::basic_string<T>& out, const T* fmt, va_list args)
{
    std::vector<Insert> inserts;
    if (!Parse(fmt, inserts))
        return false;

    // The kind of every argument slot up to the highest insert; a slot that no
    // insert names is taken as a pointer.
    int maxNumber = 0;
    for (const Insert& ins : inserts)
        maxNumber = ins.number > maxNumber ? ins.number : maxNumber;
    std::vector<ArgKind> kinds(static_cast<size_t>(maxNumber) + 1, ArgKind::None);
    for (const Insert& ins : inserts)
    {
        const ArgKind k = KindOf(ins.spec);
        if (k == ArgKind::None)
            return false;
        ArgKind& slot = kinds[static_cast<size_t>(ins.number)];
        if (slot != ArgKind::None && slot != k)
            return false;
        slot = k;
    }
    std::vector<Arg> values(kinds.size());
    va_list ap;
    va_copy(ap, args);
    for (size_t n = 1; n < kinds.size(); ++n)
    {
        Arg& a = values[n];
        a.kind = kinds[n] == ArgKind::None ? ArgKind::Pointer : kinds[n];
        if (a.kind == ArgKind::Int32)
            a.i = va_arg(ap, int);
        else if (a.kind == ArgKind::Int64)
            a.i = va_arg(ap, long long);
        else
            a.p = va_arg(ap, const void*);
    }
    va_end(ap);

    std::basic_string<T> result;
    size_t next = 0;
    for (size_t i = 0; fmt[i];)
    {
        if (next < inserts.size() && inserts[next].begin == i)
        {
            const Insert& ins = inserts[next++];
            const Arg& a = values[static_cast<size_t>(ins.number)];
            if constexpr (std::is_same_v<T, char>)
                result += FormatOne(ins.spec, a);
            else
                result += FormatOneW(ins.spec, a);
            i = ins.end;
            continue;
        }
        if (fmt[i] != '%')
        {
            result.push_back(fmt[i++]);
            continue;
        }
        const T c = fmt[i + 1];
        if (!c)
        {
            result.push_back('%');
            break;
        }
        i += 2;
        switch (c)
        {
        case '0':
            out.swap(result);
            return true;
        case 'n':
            result.push_back('\r');
            result.push_back('\n');
            break;
        case 'r':
            result.push_back('\r');
            break;
        case 't':
            result.push_back('\t');
            break;
        default:
            result.push_back(c);
            break;
        }
    }
    out.swap(result);
    return true;
}
} // namespace

bool FormatMessageText(std::string& out, const char* fmt, va_list args)
{
    return Expand(out, fmt, args);
}

bool FormatMessageText(std::u16string& out, const char16_t* fmt, va_list args)
{
    return Expand(out, fmt, args);
}
} // namespace qfx::detail
