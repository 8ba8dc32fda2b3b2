#pragma once
// The connection format of the runtime, for the runtime's own connections
// and for programs that speak it from the other side (the loopback test game
// server). One definition of the bytes:
//
//  - a frame: a 32-bit little-endian word whose bits 4-29 give the body
//    length, then the body;
//  - a body: one message, or "s" followed by records of one length byte
//    (1-249) and that many message bytes;
//  - a named call message: "r", the target name (or "."), ",", the 4-byte
//    function id (FNV-1a of the name, little-endian), the argument bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lumo2_api.h"

namespace ioframe
{
// The frame's length word for a body of length bytes.
LUMO2_API void PutHeader(char out[4], uint32_t length);
// The body length of the frame at buf; false while fewer than 4 bytes are
// there.
LUMO2_API bool ReadHeader(const char* buf, size_t avail, uint32_t& length);

// A call message into out. length -1 with a non-empty text carries the text
// and its zero; a null or empty text carries nothing. length becomes the
// message size.
LUMO2_API void BuildCall(std::string& out, const char* name, const char* function, const void* data,
                         int& length);

// A call message held where it is built: messages of up to kInline bytes
// (nearly all) in the object itself, longer ones on the heap.
class CallText
{
public:
    static constexpr size_t kInline = 240;
    CallText() = default;
    CallText(const CallText&) = delete;
    CallText& operator=(const CallText&) = delete;
    const char* data() const { return m_large.empty() ? m_inline : m_large.data(); }
    // Room for n bytes, the old ones dropped.
    char* reserve(size_t n);

private:
    char m_inline[kInline];
    std::string m_large;
};
LUMO2_API void BuildCall(CallText& out, const char* name, const char* function, const void* data,
                         int& length);

// The parts of a named call message ("r", "e" or "w"), pointing into it.
struct Call
{
    const char* name = nullptr; // target name (not terminated)
    size_t nameLength = 0;
    uint32_t id = 0;
    const char* data = nullptr; // null when there are no argument bytes
    int length = 0;
};
// False when the message is no named call or does not hold its parts.
LUMO2_API bool ParseCall(const char* msg, int len, Call& out);

// Calls visit with each message of a body in order (the body itself, or the
// records of a batch); visit answers false to stop. Answers false when a
// record claims more bytes than are left (the walk stops there).
LUMO2_API bool ForEachMessage(const char* body, int len, const std::function<bool(const char*, int)>& visit);
} // namespace ioframe
