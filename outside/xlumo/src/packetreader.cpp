#include "packetreader.h"

#include <cstring>

namespace xlumo
{
int controlLength(uint8_t kind)
{
    switch (kind)
    {
    case kHello:
    case kClose:
        return 0;
    case kPing:
        return 8;
    case kPong:
        return 16;
    default:
        return -1;
    }
}

uint32_t makeHeader(uint8_t kind, size_t length)
{
    return static_cast<uint32_t>(length << 4) | (kind & 0x0F);
}

void PacketReader::append(const char* bytes, size_t length)
{
    if (m_bad || length == 0)
        return;
    // Drop what was handed out before growing, so the buffer holds at most
    // the unfinished packet and the new bytes.
    if (m_pos > 0)
    {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
    m_buf.insert(m_buf.end(), bytes, bytes + length);
}

PacketReader::Result PacketReader::next(Packet& out)
{
    if (m_bad)
        return kBad;
    size_t avail = m_buf.size() - m_pos;
    if (avail < kHeaderSize)
        return kNeedMore;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_buf.data() + m_pos);
    uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint8_t kind = word & 0x0F;
    size_t length = word >> 4;
    if (kind == kData)
    {
        if (length > m_max)
        {
            m_bad = true;
            return kBad;
        }
    }
    else if (controlLength(kind) < 0 || length != static_cast<size_t>(controlLength(kind)))
    {
        m_bad = true;
        return kBad;
    }
    if (avail - kHeaderSize < length)
        return kNeedMore;
    out.kind = kind;
    out.data = m_buf.data() + m_pos + kHeaderSize;
    out.length = length;
    // The bytes handed out stay valid until the next call: they are only
    // marked as read here, and append compacts.
    m_pos += kHeaderSize + length;
    return kPacket;
}
} // namespace xlumo
