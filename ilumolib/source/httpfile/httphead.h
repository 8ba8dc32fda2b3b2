#pragma once
// The text side of the HTTP client, free of sockets: the request it writes,
// the response head it reads and the chunked body framing it removes.
//
// Everything here works on counted bytes that come from a server, so no
// function reads past the count it is given, and none relies on a zero byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumo2_api.h"

namespace httphead
{
// The request block, terminator included; a request must fit it whole.
constexpr int kRequestBuffer = 1025;
// A response head must end within this many received bytes.
constexpr int kHeadLimit = 1024;

// Writes the request for path (escaped) on host, with a range line when
// offset is above 0, zero-terminated. Its length, or -1 when it does not
// fit the capacity (the buffer is then unspecified).
int BuildRequest(char* out, int capacity, const char* path, const char* host, int64_t offset);

// The byte count where the body starts: after the first "\r\n\r\n" or
// "\n\n" of the data, whichever ends first; -1 when the head has not ended.
int FindHeadEnd(const char* data, int length);

// The status number after "HTTP/" and a space on the first line; -1 when
// the head has none.
int Status(const char* head, int length);

// The value of the first header line whose name matches (ASCII letters
// alike in either case), leading blanks skipped, up to the line end without
// its carriage return. False when no line has that name.
bool HeaderValue(const char* head, int length, const char* name, const char** value, int* valueLength);

// The Content-Length of the head: the count, or -1 when the head has none
// or its digits do not make a count that fits 63 bits.
int64_t ContentLength(const char* head, int length);

// Whether Transfer-Encoding names chunked as its last coding.
bool IsChunked(const char* head, int length);

// The address as traces show it: user and password become "***", so a
// password never reaches the log.
LUMO2_API std::string UrlForTrace(const char* url);

// Removes the chunked framing of a body fed to it in pieces of any size.
class LUMO2_API ChunkDecoder
{
public:
    // Decodes from in into out; *used tells how many input bytes were taken.
    // Returns the body bytes written. Stops at the end of the body, on bad
    // framing, or when out is full.
    int Decode(const char* in, int inLength, char* out, int outCapacity, int* used);
    bool Done() const { return m_state == State::Done; }
    bool Bad() const { return m_state == State::Bad; }

private:
    enum class State
    {
        Size,
        Extension,
        SizeLineFeed,
        Data,
        DataReturn,
        DataLineFeed,
        TrailerStart,
        Trailer,
        TrailerLineFeed,
        Done,
        Bad,
    };
    void EndSizeLine();

    State m_state = State::Size;
    uint64_t m_size = 0;
    int m_digits = 0;
};
} // namespace httphead
