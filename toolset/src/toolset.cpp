/*
 * Backs the static Toolset helpers and LM2Sprintf. Path helpers start from the program's own path,
 * cut it at the last separator and append a name; GetIniPath and Log both go through GetModePath.
 * The time helpers read the local clock and leave the calendar arithmetic to toolsettime, with
 * GetTimeStamp keeping its last result in static members. Base conversion runs in two steps,
 * readValue to a 64-bit number and writeValue back to digits. Failures come back as false, zero or
 * an unchanged value, and a few also leave a trace.
 */
#include "toolset.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "item.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "system.h"
#include "toolsettime.h"

char Toolset::DDBName[16] = "KestrinDB";
char Toolset::NUMTOCHRBUF[128] = {};
const char Toolset::SPL_DT = ':';
uint32_t Toolset::m_dwTmStampBuf = 0;
int64_t Toolset::m_t8TmStampLast = 0;
const uint32_t Toolset::m_uiTmStampInt = 1000;

namespace
{
// The forms that fill an XString copy this constant, while GetUserDDBName without one returns the
// writable DDBName, so a change to that array shows only there.
const char kDDBName[] = "KestrinDB";

// The program's file path in the system's (GBK) form.
std::string programPath()
{
    const std::string disk = qfxGetProgramPath();
    std::string gbk;
    if (!disk.empty() && qfx::disk::FromDiskForm(disk, gbk))
        return gbk;
    return disk;
}

// Position of the last path separator, never the trail byte of a
// double-byte character; npos when there is none.
size_t lastSeparator(const std::string& path)
{
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // In GBK the second byte of a pair can be 0x5C, the backslash: for D5 5C the extra step
        // passes over both bytes, so the folder is not cut inside a character.
        if (codepage::IsDBCSLeadByte(c) && i + 1 < path.size())
            ++i;
        else if (c == '\\' || c == '/')
            found = i;
    }
    return found;
}
} // namespace

bool Toolset::StrToComAndParam(XString text, XString& command, XString& param, char separator)
{
    const int at = text.Find(separator);
    if (at < 0)
        return false;
    command = text.Left(at);
    // The separator itself goes to neither part: "a:b:c" is found at 1, giving "a" and the last 5
    // - 1 - 1 = 3 characters, "b:c".
    param = text.Right(text.GetLength() - at - 1);
    return true;
}

const char* Toolset::GetModePath(XString& out, const char* name)
{
    std::string path = programPath();
    const size_t cut = lastSeparator(path);
    if (cut != std::string::npos)
        path.resize(cut);
    if (name)
    {
        path += '\\';
        path += name;
    }
    out = path.c_str();
    return out;
}

bool Toolset::GetIniPath(const char* name, XString& out)
{
    if (!name)
    {
        ixprobe::getInstance()->trace("Toolset::GetIniPath is err so param is null!");
        return false;
    }
    if (!std::strstr(name, ".ini"))
        return false;
    // A drive letter, or a leading slash on this system, makes the name
    // absolute; anything else lives beside the program.
    if (std::strchr(name, ':') || name[0] == '/')
        out = name;
    else
        GetModePath(out, name);
    return true;
}

void Toolset::GetDDBName(XString& out)
{
    out = kDDBName;
}

int Toolset::GetDDBNum()
{
    return 1;
}

int Toolset::GetUserDDBIndex(uint32_t)
{
    return 0;
}

const char* Toolset::GetUserDDBName(uint32_t)
{
    return DDBName;
}

const char* Toolset::GetUserDDBName(XString& out, uint32_t)
{
    out = kDDBName;
    return out;
}

const char* Toolset::_ITOA_(int value)
{
    // Each call overwrites the text that earlier calls returned, so copy the result before
    // converting another number.
    std::snprintf(NUMTOCHRBUF, sizeof(NUMTOCHRBUF), "%d", value);
    return NUMTOCHRBUF;
}

long Toolset::ToGameFun(Item*, const char*, const char*, const char*)
{
    return 1;
}

long Toolset::RunGameScriptFun(Item* item, const char* text)
{
    if (!item || !text)
        return 0;
    VREF result = item->lml(text, nullptr, true);
    if (!result)
        return 0;
    return static_cast<long>(result->to_long());
}

int Toolset::GetDtInitSta(int flags, int bit)
{
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, hence the range
    // check before the shift.
    if (bit < 0 || bit > 31)
        return 0;
    return static_cast<int>((static_cast<uint32_t>(flags) >> bit) & 1u);
}

int Toolset::SetDtInitSta(int flags, int bit)
{
    if (bit < 0 || bit > 31)
        return flags;
    return static_cast<int>(static_cast<uint32_t>(flags) | (1u << bit));
}

uint32_t Toolset::GetTimeStamp()
{
    const int64_t now = System::currentTimeMillis();
    // With a last stamp at 5000, a call at 5999 returns the stored value and one at 6000
    // recomputes. A clock set back gives a negative difference, which also keeps the stored value.
    if (m_t8TmStampLast != 0 && now - m_t8TmStampLast < static_cast<int64_t>(m_uiTmStampInt))
        return m_dwTmStampBuf;
    m_t8TmStampLast = now;
    m_dwTmStampBuf = 0;
    std::tm local{};
    if (toolsettime::LocalNow(local))
        m_dwTmStampBuf = toolsettime::StampOf(local);
    return m_dwTmStampBuf;
}

unsigned Toolset::GetWeek()
{
    std::tm local{};
    if (!toolsettime::LocalNow(local))
        return 0;
    return local.tm_wday == 0 ? 7u : static_cast<unsigned>(local.tm_wday);
}

int Toolset::GetWeekNum(int& timeOfDay)
{
    std::tm local{};
    if (!toolsettime::LocalNow(local))
        return 0;
    // 8 January 1990 00:01 is minute 10081, day 7: one full week times ten plus weekday 1 gives
    // 11, and timeOfDay becomes 1. Without a local time the function has already returned 0 and
    // timeOfDay is untouched.
    return toolsettime::WeekNumOf(toolsettime::MinutesSince1990(local), timeOfDay);
}

int Toolset::GetPastOur(int& minute)
{
    std::tm local{};
    if (!toolsettime::LocalNow(local))
        return 0;
    return toolsettime::PastHoursOf(toolsettime::MinutesSince1990(local), minute);
}

bool Toolset::Log(const char* line, const char* file)
{
    if (!line || !file)
        return false;
    XString path;
    GetModePath(path, file);
    FILE* f = qfx::disk::FOpen(path, "a");
    if (!f)
        return false;
    // One write of the whole line, so a failed write leaves no half line
    // behind the buffer.
    std::string text = line;
    text += '\n';
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fwrite may only fill the stream's buffer, so a full disk can show up first in fflush or
    // fclose. Each result is stored before they are combined, so the file is closed even after a
    // failed write.
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    return written && flushed && closed;
}

namespace
{
int64_t readValue(const char* digits, uint8_t base)
{
    if (base == 10)
        return std::strtoll(digits, nullptr, 10); // saturates instead of overflowing
    double sum = 0;
    double weight = 1;
    for (const char* p = digits; *p; ++p)
    {
        // Digits come least significant first: "H>=" in base 16 is 12 + 2 * 16 + 1 * 256 = 300. In
        // a very long string weight reaches infinity, and a zero digit times infinity is the NaN
        // tested below.
        sum += static_cast<double>(static_cast<signed char>(*p) - 60) * weight;
        weight *= base;
    }
    // Long digit strings outgrow 64 bits: clamp rather than convert an
    // out-of-range double.
    if (std::isnan(sum))
        return 0;
    // As a double this constant rounds up to 2^63, so >= catches the first value that no longer
    // fits.
    if (sum >= 9223372036854775807.0)
        return INT64_MAX;
    if (sum <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(sum);
}

std::string writeValue(int64_t value, uint8_t base)
{
    if (base == 10)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%" PRId64, value);
        return buf;
    }
    std::string out;
    if (base < 2)
        return out; // base 1 never reduces the value: no digits
    while (value != 0)
    {
        // The remainder takes the sign of value, so negative numbers give characters below 60:
        // -123 in base 16 becomes -11 and -7, written "15", which readValue sums back to -123.
        // Zero never enters the loop and yields an empty string.
        out += static_cast<char>(60 + static_cast<int>(value % base));
        value /= base;
    }
    return out;
}
} // namespace

Toolset::XString Toolset::NumTrans(const char* digits, uint8_t fromBase, uint8_t toBase)
{
    if (!digits)
        return XString();
    // This also keeps base 0 away from the division in writeValue. Equal bases return the digits
    // as they stand, so even a number too long for 64 bits is not clamped.
    if (fromBase == 0 || toBase == 0 || fromBase == toBase)
        return XString(digits);
    return XString(writeValue(readValue(digits, fromBase), toBase).c_str());
}

Toolset::XString Toolset::NumTrans(int value, uint8_t toBase)
{
    char decimal[16];
    std::snprintf(decimal, sizeof(decimal), "%d", value);
    return NumTrans(decimal, 10, toBase);
}

void Toolset::SaclOne(int& accumulator, char op, int operand)
{
    // Wrapping arithmetic: the accumulator is a script's number, and an
    // overflow or a division by zero must not take the process down.
    const uint32_t a = static_cast<uint32_t>(accumulator);
    const uint32_t b = static_cast<uint32_t>(operand);
    switch (op)
    {
    case '*':
        accumulator = static_cast<int>(a * b);
        break;
    case '+':
        accumulator = static_cast<int>(a + b);
        break;
    case '-':
        accumulator = static_cast<int>(a - b);
        break;
    case '/':
        // INT32_MIN / -1 does not fit an int and is skipped like a zero divisor; the accumulator
        // stays INT32_MIN, which is also the wrapped quotient.
        if (operand != 0 && !(accumulator == INT32_MIN && operand == -1))
            accumulator /= operand;
        break;
    case '=':
        accumulator = operand;
        break;
    case '<':
        accumulator = accumulator < operand ? 1 : 0;
        break;
    case '>':
        accumulator = accumulator > operand ? 1 : 0;
        break;
    case 'y':
        accumulator = accumulator <= operand ? 1 : 0;
        break;
    case '{':
        accumulator = accumulator >= operand ? 1 : 0;
        break;
    case '?':
        accumulator = (accumulator != 0 || operand != 0) ? 1 : 0;
        break;
    case 'L':
        accumulator = (accumulator != 0 && operand != 0) ? 1 : 0;
        break;
    default:
        break;
    }
}

void LM2Sprintf(char* buffer, int size, const char* format, ...)
{
    if (size < 1 || !buffer)
    {
        ixprobe::getInstance()->trace("sprintf的size参数不对:size=%d\n", size);
        return;
    }
    // With a null format the buffer ends up as an empty text, and needed stays -1, so the trace at
    // the end is written.
    buffer[0] = 0;
    int needed = -1;
    if (format)
    {
        va_list args;
        va_start(args, format);
        needed = _qfxVFormatA(buffer, static_cast<size_t>(size), format, args);
        va_end(args);
    }
    buffer[size - 1] = 0;
    // The terminator needs a place too, so a length equal to size already counts as cut: 123456
    // into size 4 leaves "123".
    if (needed < 0 || needed >= size)
        ixprobe::getInstance()->trace("sprintf 目标buffer空间不足\n");
}
