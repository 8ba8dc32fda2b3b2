// The position frame readers (see the header).
#include "kschatframes.h"

#include <cstring>

#include "d3dx9math.h"

namespace chatframes
{
bool ReadChatInitHead(const char* data, size_t size, ChatInitHead& out)
{
    if (!data || size < 1)
        return false;
    out.mapType = uint8_t(data[0]);
    out.shareAt = 1 + 16 + (out.mapType == kInburstMapType ? 1 : 0);
    if (size < out.shareAt + sizeof(int32_t))
        return false;
    for (int i = 0; i < 2; ++i)
    {
        const char* at = data + 1 + 8 * i;
        std::memcpy(out.address[i], at, 4);
        out.port[i] = detail::u16(at + 4);
        out.number[i] = detail::u16(at + 6);
    }
    out.inburst = out.mapType == kInburstMapType ? uint8_t(data[17]) : 0;
    std::memcpy(&out.userId, data + out.shareAt, sizeof out.userId);
    return true;
}

bool TakeSerial(uint16_t& expected, uint16_t serial)
{
    if (expected == 0)
        expected = serial;
    if (serial != expected)
        return false;
    // 16-bit wrap: after 65535 the expected serial is 0 again, which takes
    // the next frame as a new start.
    expected = uint16_t(serial + 1);
    return true;
}
} // namespace chatframes
