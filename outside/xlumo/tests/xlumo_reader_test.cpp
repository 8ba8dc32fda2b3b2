// The "tcp://" packet reader: every length from the wire is checked first.
#include <gtest/gtest.h>

#include <string>

#include "packetreader.h"

using xlumo::PacketReader;

namespace
{
std::string packet(uint8_t kind, const std::string& body, size_t announced = std::string::npos)
{
    uint32_t w = xlumo::makeHeader(kind, announced == std::string::npos ? body.size() : announced);
    return std::string{char(w), char(w >> 8), char(w >> 16), char(w >> 24)} + body;
}

// Packets taken out before a bad header stay listed, so a test can check both.
struct Outcome
{
    std::vector<std::pair<int, std::string>> packets;
    bool bad = false;
};

// Feeds the stream in pieces of the given size.
Outcome read(const std::string& stream, size_t piece, size_t max = 100)
{
    PacketReader reader(max);
    Outcome out;
    for (size_t at = 0; at < stream.size() && !out.bad; at += piece)
    {
        std::string part = stream.substr(at, piece);
        reader.append(part.data(), part.size());
        PacketReader::Packet p;
        // One append may complete several packets, so the reader is asked until it needs more.
        for (;;)
        {
            auto r = reader.next(p);
            if (r == PacketReader::kNeedMore)
                break;
            if (r == PacketReader::kBad)
            {
                out.bad = true;
                break;
            }
            // Copied out, because the reader is gone once this function returns.
            out.packets.emplace_back(p.kind, std::string(p.data, p.length));
        }
    }
    return out;
}
} // namespace

TEST(XlumoReader, PacketsComeWholeHoweverTheStreamIsCut)
{
    std::string ping(8, '\1'), pong(16, '\2');
    std::string stream = packet(xlumo::kData, "first") + packet(xlumo::kHello, "") +
                         packet(xlumo::kData, "") + packet(xlumo::kPing, ping) + packet(xlumo::kPong, pong) +
                         packet(xlumo::kData, std::string(100, 'm')) + packet(xlumo::kClose, "");
    // The stream is 157 bytes long. Pieces of 1 and 3 split headers, 4 ends exactly after the
    // first header, 7 cuts into the first body, and 1000 delivers everything in one append.
    for (size_t piece : {1u, 3u, 4u, 7u, 1000u})
    {
        SCOPED_TRACE(piece);
        Outcome o = read(stream, piece);
        EXPECT_FALSE(o.bad);
        // Three of the seven have no body and must still come out as packets.
        ASSERT_EQ(o.packets.size(), 7u);
        EXPECT_EQ(o.packets[0], std::make_pair(0, std::string("first")));
        EXPECT_EQ(o.packets[1], std::make_pair(1, std::string()));
        EXPECT_EQ(o.packets[2], std::make_pair(0, std::string()));
        EXPECT_EQ(o.packets[3], std::make_pair(2, ping));
        EXPECT_EQ(o.packets[4], std::make_pair(3, pong));
        EXPECT_EQ(o.packets[5].second.size(), 100u);
        EXPECT_EQ(o.packets[6].first, 4);
    }
}

TEST(XlumoReader, BadHeadersEndTheStreamBeforeAnyBodyIsKept)
{
    struct Case
    {
        const char* what;
        std::string stream;
    };
    // The first two send only a header. Waiting for 101 bytes would leave bad false, since just
    // the 9 bytes of the "after" packet follow, so the length must be refused on sight.
    const Case cases[] = {
        {"data over the limit", packet(xlumo::kData, "", 101)},
        {"the largest length a word can announce", packet(xlumo::kData, "", xlumo::kMaxLength)},
        {"a hello with a body", packet(xlumo::kHello, "x")},
        {"a ping of 7 bytes", packet(xlumo::kPing, std::string(7, 'p'))},
        {"a pong of 8 bytes", packet(xlumo::kPong, std::string(8, 'p'))},
        {"a close with a body", packet(xlumo::kClose, "x")},
        {"an unknown kind", packet(9, "")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All three packets arrive in one append: the one before the bad header must be delivered,
        // the one after it must not.
        Outcome o = read(packet(xlumo::kData, "ok") + c.stream + packet(xlumo::kData, "after"), 1000);
        EXPECT_TRUE(o.bad);
        ASSERT_EQ(o.packets.size(), 1u);
        EXPECT_EQ(o.packets[0].second, "ok");
    }
    // A packet of exactly the limit is fine; a half-sent one waits.
    Outcome exact = read(packet(xlumo::kData, std::string(100, 'e')), 1000);
    EXPECT_FALSE(exact.bad);
    EXPECT_EQ(exact.packets.size(), 1u);
    PacketReader reader(100);
    // The whole packet is 54 bytes; 30 of them are the header and 26 of the 50 body bytes.
    std::string half = packet(xlumo::kData, std::string(50, 'h')).substr(0, 30);
    reader.append(half.data(), half.size());
    PacketReader::Packet p;
    EXPECT_EQ(reader.next(p), PacketReader::kNeedMore);
    // The header still counts as buffered while its body is incomplete.
    EXPECT_EQ(reader.buffered(), 30u);
}
