// The connection format's bytes: frame words, call messages and batches.
// Every length is checked before it is read.
#include "ioframe.h"

#include <cstring>

#include "system.h"

namespace ioframe
{
// Packs length into the upper 28 bits of a little-endian word; the low four bits stay 0. The mask
// keeps 26 bits, so a length of 2^26 or more would lose its top bits. Length 300 (0x12C) becomes
// word 0x12C0, sent as C0 12 00 00. ReadHeader undoes exactly this.
void PutHeader(char out[4], uint32_t length)
{
    const uint32_t word = (length & 0x3FFFFFFu) << 4;
    out[0] = static_cast<char>(word & 0xFF);
    out[1] = static_cast<char>((word >> 8) & 0xFF);
    out[2] = static_cast<char>((word >> 16) & 0xFF);
    out[3] = static_cast<char>((word >> 24) & 0xFF);
}

// Returns false and leaves length alone until four bytes have arrived. The low four bits of the
// word are ignored.
bool ReadHeader(const char* buf, size_t avail, uint32_t& length)
{
    if (avail < 4)
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(buf);
    const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    length = (word >> 4) & 0x3FFFFFFu;
    return true;
}

namespace
{
// Writes the call into the room reserve(size) gives; length becomes its
// size.
template <class Reserve>
void WriteCall(Reserve&& reserve, const char* name, const char* function, const void* data, int& length)
{
    const char* text = static_cast<const char*>(data);
    // An empty text of unmeasured length counts as no data; otherwise its lone terminator would go
    // out as one byte of data.
    if (length < 0 && text && *text == '\0')
        text = nullptr;
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(std::strlen(text)) + 1;
    const uint32_t id = static_cast<uint32_t>(System::hascord(function, -1));
    const char* target = name ? name : ".";
    const size_t targetLength = std::strlen(target);
    // Letter, name, comma, four id bytes, data. For name "box" and text "hi" with length -1 the
    // data is 3 bytes with its terminator, so size is 1 + 3 + 1 + 4 + 3 = 12.
    const size_t size = 1 + targetLength + 1 + 4 + static_cast<size_t>(length);
    char* out = reserve(size);
    *out++ = 'r';
    std::memcpy(out, target, targetLength);
    out += targetLength;
    *out++ = ',';
    for (int i = 0; i < 4; ++i)
        *out++ = static_cast<char>((id >> (8 * i)) & 0xFF);
    if (length > 0)
        std::memcpy(out, text, static_cast<size_t>(length));
    length = static_cast<int>(size);
}
} // namespace

void BuildCall(std::string& out, const char* name, const char* function, const void* data, int& length)
{
    WriteCall(
        [&](size_t n)
        {
            out.resize(n);
            return out.data();
        },
        name, function, data, length);
}

char* CallText::reserve(size_t n)
{
    // A call that fits uses the inline buffer and needs no allocation. The pointer holds until the
    // next reserve.
    if (n <= kInline)
    {
        m_large.clear();
        return m_inline;
    }
    m_large.resize(n);
    return m_large.data();
}

void BuildCall(CallText& out, const char* name, const char* function, const void* data, int& length)
{
    WriteCall([&](size_t n) { return out.reserve(n); }, name, function, data, length);
}

bool ParseCall(const char* msg, int len, Call& out)
{
    if (!msg || len < 2 || (msg[0] != 'r' && msg[0] != 'e' && msg[0] != 'w'))
        return false;
    // The first comma ends the name, so a name cannot contain one; id bytes equal to a comma do no
    // harm, as they come after it.
    const char* comma = static_cast<const char*>(std::memchr(msg + 1, ',', static_cast<size_t>(len - 1)));
    if (!comma)
        return false;
    const int idAt = static_cast<int>(comma - msg) + 1;
    if (len - idAt < 4)
        return false;
    const auto* idBytes = reinterpret_cast<const uint8_t*>(msg + idAt);
    // The results point into msg and the name has no terminator, so msg must outlive out and
    // nameLength must be used.
    out.name = msg + 1;
    out.nameLength = static_cast<size_t>(comma - (msg + 1));
    out.id = static_cast<uint32_t>(idBytes[0]) | static_cast<uint32_t>(idBytes[1]) << 8 |
             static_cast<uint32_t>(idBytes[2]) << 16 | static_cast<uint32_t>(idBytes[3]) << 24;
    const int dataLength = len - idAt - 4;
    out.data = dataLength < 1 ? nullptr : msg + idAt + 4;
    out.length = dataLength < 1 ? 0 : dataLength;
    return true;
}

// Returns false just when a record claims more bytes than remain; the records before it have been
// visited by then. A visitor that stops the walk still gives true. Body 's', 2, 'a', 'b', 5, 'c'
// visits "ab", then fails because 5 is more than the 1 byte left.
bool ForEachMessage(const char* body, int len, const std::function<bool(const char*, int)>& visit)
{
    if (len < 1 || body[0] != 's')
    {
        visit(body, len);
        return true;
    }
    int at = 1;
    while (at < len)
    {
        const int n = static_cast<uint8_t>(body[at]);
        ++at;
        if (n > len - at)
            return false;
        if (!visit(body + at, n))
            return true;
        at += n;
    }
    return true;
}
} // namespace ioframe
