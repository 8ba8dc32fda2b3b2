#pragma once
// The packets of a "tcp://" connection: a 32-bit little-endian word, then
// the packet bytes. Bits 0-3 of the word are the packet's kind, bits 4-31
// its length. Everything here reads bytes from the peer, so every length is
// checked against the connection's limit before a byte of it is kept.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xlumo
{
enum PacketKind : uint8_t
{
    kData = 0,
    kHello = 1, // nothing to say, still here
    kPing = 2,  // the sender's clock (8 bytes)
    kPong = 3,  // the ping's clock, then the answerer's clock (16 bytes)
    kClose = 4, // the sender closes; nothing follows
};

constexpr size_t kHeaderSize = 4;
constexpr size_t kMaxLength = 0x0FFFFFFF;

// The length a control packet must have; -1 for data and unknown kinds.
int controlLength(uint8_t kind);
uint32_t makeHeader(uint8_t kind, size_t length);

class PacketReader
{
public:
    enum Result
    {
        kPacket,   // one whole packet: kind, data, length
        kNeedMore, // the next packet is not all here yet
        kBad,      // an unknown kind, a control packet of the wrong length or a
                   // packet over the limit: the connection must end
    };
    struct Packet
    {
        uint8_t kind;
        const char* data; // valid until the next call
        size_t length;
    };

    explicit PacketReader(size_t maxPacket) : m_max(maxPacket) {}

    // Bytes from the socket, in order.
    void append(const char* bytes, size_t length);
    Result next(Packet& out);
    // Bytes held that are not yet a whole packet.
    size_t buffered() const { return m_buf.size() - m_pos; }

private:
    size_t m_max;
    std::vector<char> m_buf;
    size_t m_pos = 0;
    bool m_bad = false;
};
} // namespace xlumo
