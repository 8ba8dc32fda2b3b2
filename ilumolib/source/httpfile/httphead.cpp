// The request text, the response head and chunked framing of the HTTP
// client. The request keeps the runtime's old byte layout (LF line ends, the
// old User-Agent line, "Range:bytes=" without a blank) because servers that
// serve the game's pages have always seen exactly that.
#include "httphead.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "qfxurl.h"

namespace httphead
{
namespace
{
// Overflow is remembered, not reported at once: a caller appends its pieces unchecked, and Finish
// alone tells whether all of them fitted.
class Writer
{
public:
    Writer(char* out, int capacity) : m_out(out), m_capacity(capacity) {}

    void Text(const char* text)
    {
        for (; *text; ++text)
            Byte(*text);
    }
    // With a capacity of 1025 at most 1024 characters are stored. Once one is dropped, m_full
    // stays set, so a text with a gap can't pass as complete.
    void Byte(char c)
    {
        // One byte stays free for the terminator.
        if (m_length + 1 >= m_capacity)
            m_full = true;
        else
            m_out[m_length++] = c;
    }
    // Every byte that is not printable ASCII other than the space becomes
    // %XX, so nothing in a path can end the request line or add a header.
    void EscapedPath(const char* path)
    {
        static const char hex[] = "0123456789ABCDEF";
        for (; *path; ++path)
        {
            // A plain char may be signed, and a byte such as 0xE9 would then give a negative index
            // into hex; unsigned, it becomes "%E9". A '%' itself passes unchanged, so a path that
            // is already escaped isn't escaped twice.
            const auto b = static_cast<unsigned char>(*path);
            if (b <= 0x20 || b >= 0x7F)
            {
                Byte('%');
                Byte(hex[b >> 4]);
                Byte(hex[b & 15]);
            }
            else
                Byte(static_cast<char>(b));
        }
    }
    int Finish()
    {
        // The capacity is tested as well because m_full is set only by Byte: with no room and
        // nothing appended, the terminator would be written outside the buffer.
        if (m_full || m_capacity <= 0)
            return -1;
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    char* m_out;
    int m_capacity;
    int m_length = 0;
    bool m_full = false;
};

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Gives -1 for anything but a hex digit, which is how the chunk decoder notices the end of a size.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

int BuildRequest(char* out, int capacity, const char* path, const char* host, int64_t offset)
{
    Writer w(out, capacity);
    w.Text("GET ");
    w.EscapedPath(path ? path : "");
    w.Text(" HTTP/1.1\nHost: ");
    w.Text(host ? host : "");
    w.Text("\nAccept: */*\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\n");
    if (offset > 0)
    {
        // The longest line is 12 characters of name, 19 digits, "-\n" and the terminator, 34 bytes
        // in all, so it is never cut.
        char range[48];
        std::snprintf(range, sizeof range, "Range:bytes=%" PRId64 "-\n", offset);
        w.Text(range);
    }
    // The second line feed makes the empty line that ends the request head.
    w.Text("Connection: close\n\n");
    return w.Finish();
}

// Each line feed is tested as the end of the last head line. For "a\r\n\r\n" the one at index 2 is
// followed by "\r\n" and preceded by '\r', so the result is 5. A mixed "\n\r\n" without that
// earlier '\r' doesn't end the head.
int FindHeadEnd(const char* data, int length)
{
    for (int i = 0; i + 1 < length; ++i)
    {
        if (data[i] != '\n')
            continue;
        if (data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < length && data[i + 1] == '\r' && data[i + 2] == '\n' && i > 0 && data[i - 1] == '\r')
            return i + 3;
    }
    return -1;
}

int Status(const char* head, int length)
{
    if (length < 5 || std::memcmp(head, "HTTP/", 5) != 0)
        return -1;
    int i = 5;
    // The version is skipped unchecked. Stopping at the line feed keeps a first line without a
    // space from taking its number from a later line.
    while (i < length && head[i] != ' ' && head[i] != '\n')
        ++i;
    if (i >= length || head[i] != ' ')
        return -1;
    while (i < length && head[i] == ' ')
        ++i;
    int status = 0;
    int digits = 0;
    // At most three digits are read, so the number can't overflow; fewer than three count as no
    // status.
    for (; i < length && digits < 3 && head[i] >= '0' && head[i] <= '9'; ++i, ++digits)
        status = status * 10 + (head[i] - '0');
    return digits == 3 ? status : -1;
}

bool HeaderValue(const char* head, int length, const char* name, const char** value, int* valueLength)
{
    const int nameLength = static_cast<int>(std::strlen(name));
    // The status line is not a header; each later line starts after a '\n'.
    for (int i = 0; i < length; ++i)
    {
        if (head[i] != '\n')
            continue;
        const int start = i + 1;
        // The length test comes first so that the colon is looked up inside the data. Requiring
        // the colon right behind the name keeps a longer name with the same beginning from
        // matching.
        if (length - start <= nameLength || head[start + nameLength] != ':')
            continue;
        int k = 0;
        while (k < nameLength && Lower(head[start + k]) == Lower(name[k]))
            ++k;
        if (k < nameLength)
            continue;
        int v = start + nameLength + 1;
        while (v < length && IsBlank(head[v]))
            ++v;
        int end = v;
        while (end < length && head[end] != '\n')
            ++end;
        // The value points into head and is not terminated. The end > v test keeps an empty value
        // from stepping back in front of its own start.
        if (end > v && head[end - 1] == '\r')
            --end;
        *value = head + v;
        *valueLength = end - v;
        return true;
    }
    return false;
}

int64_t ContentLength(const char* head, int length)
{
    const char* value;
    int n;
    if (!HeaderValue(head, length, "Content-Length", &value, &n))
        return -1;
    int64_t count = 0;
    int i = 0;
    for (; i < n && value[i] >= '0' && value[i] <= '9'; ++i)
    {
        // Tested before the multiplication: up to this bound, count * 10 + 9 still fits, so the
        // signed count never overflows.
        if (count > (INT64_MAX - 9) / 10)
            return -1;
        count = count * 10 + (value[i] - '0');
    }
    while (i < n && IsBlank(value[i]))
        ++i;
    // Rejects an empty value and whatever follows the digits except blanks: "12 " gives 12, "12a"
    // and "12, 12" give -1.
    return (i > 0 && i == n) ? count : -1;
}

bool IsChunked(const char* head, int length)
{
    const char* value;
    int n;
    if (!HeaderValue(head, length, "Transfer-Encoding", &value, &n))
        return false;
    while (n > 0 && IsBlank(value[n - 1]))
        --n;
    static const char chunked[] = "chunked";
    const int c = static_cast<int>(sizeof chunked - 1);
    if (n < c)
        return false;
    for (int k = 0; k < c; ++k)
        if (Lower(value[n - c + k]) != chunked[k])
            return false;
    // The byte before the word must separate it from an earlier coding: "gzip, chunked" matches,
    // "xchunked" doesn't.
    return n == c || value[n - c - 1] == ',' || IsBlank(value[n - c - 1]);
}

std::string UrlForTrace(const char* url)
{
    std::string text(url ? url : "");
    // User information as the client reads it; an address it refuses has
    // anything before an '@' in its server part hidden.
    if (const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(text))
    {
        if (parsed->hasUserInfo)
            text.replace(parsed->user.at, parsed->hostSpan.at - 1 - parsed->user.at, "***");
        return text;
    }
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    const size_t start = scheme + 3;
    const size_t slash = text.find_first_of("/\\", start);
    // Searching backwards from the first slash finds the last '@' of the server part, so a
    // password that itself contains '@' is hidden whole, while an '@' in the path is ignored.
    const size_t at = text.rfind('@', slash);
    if (at != std::string::npos && at >= start)
        text.replace(start, at - start, "***");
    return text;
}

// A size line without digits is bad framing; size 0 announces the end of the body, with only
// trailer lines to follow.
void ChunkDecoder::EndSizeLine()
{
    if (m_digits == 0)
        m_state = State::Bad;
    else
        m_state = m_size == 0 ? State::TrailerStart : State::Data;
}

// The state lives in the members, so input may be cut anywhere: "1" in one call and "0\r\n" in the
// next make a chunk of 16 bytes. The caller must offer the bytes beyond *used again.
int ChunkDecoder::Decode(const char* in, int inLength, char* out, int outCapacity, int* used)
{
    int i = 0;
    int written = 0;
    while (i < inLength && m_state != State::Done && m_state != State::Bad)
    {
        const char c = in[i];
        switch (m_state)
        {
        case State::Size:
        {
            const int h = HexValue(c);
            if (h >= 0)
            {
                // Sixty bits are far beyond any body this client can store.
                if (++m_digits > 15)
                    m_state = State::Bad;
                // Digits build up in base 16: "1a" gives 1 * 16 + 10 = 26. Leading zeros count
                // towards the digit limit too.
                m_size = m_size * 16 + static_cast<uint64_t>(h);
            }
            else if (c == ';' || IsBlank(c))
                m_state = State::Extension;
            else if (c == '\r')
                m_state = State::SizeLineFeed;
            else if (c == '\n')
                EndSizeLine();
            else
                m_state = State::Bad;
            ++i;
            break;
        }
        case State::Extension:
            if (c == '\n')
                EndSizeLine();
            ++i;
            break;
        case State::SizeLineFeed:
            if (c == '\n')
                EndSizeLine();
            else
                m_state = State::Bad;
            ++i;
            break;
        case State::Data:
        {
            // Only body bytes need room, so framing is still consumed when out is full: with room
            // for 5, "5\r\nhello\r\n0\r\n\r\n" reaches Done in one call.
            if (written == outCapacity)
            {
                *used = i;
                return written;
            }
            // The run is limited by the input left, the chunk left and the room left. All three
            // are above 0 here, so each pass makes progress.
            uint64_t n = static_cast<uint64_t>(inLength - i);
            if (n > m_size)
                n = m_size;
            if (n > static_cast<uint64_t>(outCapacity - written))
                n = static_cast<uint64_t>(outCapacity - written);
            std::memcpy(out + written, in + i, n);
            written += static_cast<int>(n);
            i += static_cast<int>(n);
            m_size -= n;
            if (m_size == 0)
                m_state = State::DataReturn;
            break;
        }
        case State::DataReturn:
            if (c == '\r')
                m_state = State::DataLineFeed;
            else if (c == '\n')
                m_state = State::Size;
            else
                m_state = State::Bad;
            // The next size line needs a fresh digit count; m_size is already 0, because Data is
            // left only when the chunk is used up.
            m_digits = 0;
            ++i;
            break;
        case State::DataLineFeed:
            m_state = c == '\n' ? State::Size : State::Bad;
            ++i;
            break;
        case State::TrailerStart:
            // An empty line ends the body; any other trailer line is skipped up to its line feed,
            // and the test is made again.
            m_state = c == '\n' ? State::Done : c == '\r' ? State::TrailerLineFeed : State::Trailer;
            ++i;
            break;
        case State::Trailer:
            if (c == '\n')
                m_state = State::TrailerStart;
            ++i;
            break;
        case State::TrailerLineFeed:
            m_state = c == '\n' ? State::Done : State::Bad;
            ++i;
            break;
        case State::Done:
        case State::Bad:
            break;
        }
    }
    *used = i;
    // Bytes decoded before bad framing are still returned, so the caller has to ask Bad() as well.
    return written;
}
} // namespace httphead
