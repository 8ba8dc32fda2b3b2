// Random byte streams, cut at random places, into the "tcp://" packet reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "packetreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the limit, the second the piece size.
    size_t max = size_t(data[0]) * 37;
    size_t piece = size_t(data[1] % 64) + 1;
    data += 2;
    size -= 2;
    xlumo::PacketReader reader(max);
    for (size_t at = 0; at < size; at += piece)
    {
        size_t n = size - at < piece ? size - at : piece;
        reader.append(reinterpret_cast<const char*>(data + at), n);
        xlumo::PacketReader::Packet p;
        for (;;)
        {
            auto r = reader.next(p);
            if (r == xlumo::PacketReader::kNeedMore)
                break;
            if (r == xlumo::PacketReader::kBad)
                return 0;
            int control = xlumo::controlLength(p.kind);
            if (p.kind == xlumo::kData ? p.length > max : control < 0 || p.length != size_t(control))
                std::abort();
            // Every byte handed out lies inside what was given.
            volatile char sink = 0;
            for (size_t i = 0; i < p.length; ++i)
                sink = sink ^ p.data[i];
        }
        // Nothing is held beyond an unfinished packet (data up to the limit,
        // control packets up to 16 bytes) and one piece.
        size_t largest = max > 16 ? max : 16;
        if (reader.buffered() > xlumo::kHeaderSize + largest + piece)
            std::abort();
    }
    return 0;
}
