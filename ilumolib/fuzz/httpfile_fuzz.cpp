// Feeds arbitrary bytes to the HTTP client's head reader, chunk decoder,
// SplitUrl and request writer, and checks what each promises: answers lie
// inside the bytes given, and a request line never carries a raw blank,
// control byte or non-ASCII byte from its path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httpfile.h"
#include "httphead.h"
#include "qfxurl.h"

namespace
{
// Unlike assert, this still fires when NDEBUG is defined, and the abort is what the fuzzer records
// as a failing input.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Head(const char* data, int size)
{
    const int length = size < httphead::kHeadLimit ? size : httphead::kHeadLimit;
    const int end = httphead::FindHeadEnd(data, length);
    Check(end == -1 || (end >= 2 && end <= length));
    // Without an end the whole clamped input counts as the head, so the field readers below also
    // meet heads that break off anywhere.
    const int head = end < 0 ? length : end;
    const int status = httphead::Status(data, head);
    Check(status >= -1 && status <= 999);
    for (const char* name : {"Content-Length", "Location", "Transfer-Encoding"})
    {
        const char* value = nullptr;
        // The null pointer and -1 make a reader that answers true without filling both outputs
        // fail the check.
        int n = -1;
        if (httphead::HeaderValue(data, head, name, &value, &n))
            Check(value >= data && n >= 0 && value + n <= data + head);
    }
    Check(httphead::ContentLength(data, head) >= -1);
    (void)httphead::IsChunked(data, head);
}

void Chunks(const char* data, int size)
{
    // Small pieces and a small output buffer exercise every resumption point.
    httphead::ChunkDecoder decoder;
    // Pieces run up to 13 bytes, so a 7-byte output can fill first and leave input unread; the
    // loop then offers the rest again from the new position.
    char out[7];
    int at = 0;
    int64_t produced = 0;
    while (at < size && !decoder.Done() && !decoder.Bad())
    {
        // The size comes from the data itself, so a failing input replays with the same cuts: byte
        // 65 gives 1 + 65 % 13 = 1, byte 64 gives 13.
        const int piece = 1 + static_cast<unsigned char>(data[at]) % 13;
        const int n = piece < size - at ? piece : size - at;
        int used = -1;
        const int got = decoder.Decode(data + at, n, out, sizeof out, &used);
        Check(got >= 0 && got <= static_cast<int>(sizeof out) && used >= 0 && used <= n);
        // A call that neither reads, writes nor ends would repeat forever here, so it counts as a
        // failure.
        Check(used > 0 || got > 0 || decoder.Done() || decoder.Bad());
        at += used;
        produced += got;
    }
    // Chunk framing only adds bytes, so the decoded body can't outgrow the input.
    Check(produced <= size);
}

std::string XStringLower(const qfx_singlebyte::XString& s)
{
    std::string out(s, static_cast<size_t>(s.GetLength()));
    // Only A to Z are folded, whatever the locale; bytes from 0x80 up stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void Url(const std::string& text)
{
    qfx_singlebyte::XString host, user, password, folder, file;
    int port = 80;
    if (SplitUrl(text.c_str(), host, port, user, password, folder, file))
    {
        Check(port >= 1 && port <= 65535 && !host.IsEmpty());
        Check(host.GetLength() + folder.GetLength() + file.GetLength() <= static_cast<int>(text.size()));
        // The host connected to is the host the trust check reads.
        const auto parsed = qfx::url::ParseWebAddress(text);
        Check(parsed && parsed->host.size() == static_cast<size_t>(host.GetLength()) &&
              XStringLower(host) == parsed->host);
    }
}

void Request(const std::string& path)
{
    char request[httphead::kRequestBuffer];
    const int length = httphead::BuildRequest(request, sizeof request, path.c_str(), "host", 12345);
    if (length < 0)
        return;
    Check(length < static_cast<int>(sizeof request) && request[length] == '\0');
    const char* line = std::strchr(request, '\n');
    Check(line && std::memcmp(line - 9, " HTTP/1.1", 9) == 0);
    // The blank itself (0x20) and DEL (0x7F) fail too, since both bounds are strict.
    for (const char* p = request + 4; p < line - 9; ++p)
        Check(static_cast<unsigned char>(*p) > 0x20 && static_cast<unsigned char>(*p) < 0x7F);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The shift binds first, so 65536 bytes still pass; the limit also keeps the cast to int
    // exact.
    if (size > 1 << 16)
        return 0;
    const char* data = reinterpret_cast<const char*>(bytes);
    const int n = static_cast<int>(size);
    Head(data, n);
    Chunks(data, n);
    // Cut at the first zero byte, because SplitUrl and BuildRequest take C strings while
    // ParseWebAddress takes the whole std::string; otherwise they would judge different texts.
    const std::string text(data, strnlen(data, size));
    Url(text);
    Request(text);
    Check(httphead::UrlForTrace(text.c_str()).size() <= text.size() + 3);
    return 0;
}
