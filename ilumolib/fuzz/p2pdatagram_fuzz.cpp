// Received peer-to-peer datagrams on arbitrary bytes: the first byte picks
// the sender (the relay server, a peer's listed address, a stranger), the
// rest is the datagram, copied into a block of exactly its length.
//
// Checks: nothing crashes or reads outside the datagram; data handed on lies
// inside it; every packet sent back is a well-formed packet of the engine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "xp2p.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The bounds of the current datagram, kept as globals so that OnData can reach them; they must be
// set before onDatagram runs.
const char* g_begin = nullptr;
const char* g_end = nullptr;

// A socket without a network: it receives nothing, and its sendTo checks each outgoing packet. It
// starts with one reference, owned by whoever called createUdp, and deletes itself at zero, so it
// must live on the heap.
class Udp : public ixudp
{
public:
    int AddRef() override { return ++refs; }
    int Release(const char*, int, const char*) override
    {
        if (--refs > 0)
            return refs;
        delete this;
        return 0;
    }
    bool connect(const char*, int) override { return true; }
    XLUMOIPADDRESS getServerAddress() override { return XLUMOIPADDRESS{{127, 0, 0, 1}, 9}; }
    int getLocalPort() override { return 4000; }
    int sendTo(const char* data, int length, const XLUMOIPADDRESS*) override
    {
        // Comes first, so that a packet too short for a header fails before its first word is
        // read.
        Check(length >= xp2p::kHeader);
        // The length sits in bits 4 to 29 of the first word and must equal the bytes sent: 0x640
        // >> 4 is 100, for a packet of 100 bytes.
        Check(static_cast<int>((xp2p::readU32(data) >> 4) & 0x3FFFFFF) == length);
        return length;
    }
    bool isOpen() override { return true; }
    int recvFrom(char*, int, XLUMOIPADDRESS*) override { return 0; }
    int refs = 1;
};

class Ctr : public xlumoctr
{
public:
    ixlumoslot* listen(const char*, xsocketscallback*) override { return nullptr; }
    ixlumoplug* adopt(ixlumoslot*, uintptr_t, unsigned char, xlumoplugcallback*) override { return nullptr; }
    ixlumoplug* connect(const char*, xlumoplugcallback*) override { return nullptr; }
    ixudp* createUdp() override { return new Udp(); }
    int pump() override { return 0; }
    void wait(int) override {}
    void setClock(Clock, void*) override {}
    void setMaxPacketSize(size_t) override {}
    void setMaxPerAddress(size_t) override {}
    size_t getMaxPacketSize() override { return kDefaultMaxPacket; }
};

class Engine : public xp2p
{
public:
    explicit Engine(xlumoctr* c) : xp2p(c) {}
    void OnData(uint64_t, const char* data, int length, const XLUMOIPADDRESS&) override
    {
        // An empty piece may point right at the end of the block; one byte more fails.
        Check(length >= 0 && data >= g_begin && data + length <= g_end);
    }

protected:
    void trace(const char*) override {}
    // A fixed clock makes a failing input replay the same way.
    int64_t currentTime() override { return 100000; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    // Holds no state, so runs can share it; the engine is built anew each time, and no peer or
    // packet carries over.
    static Ctr ctr;
    Engine engine(&ctr);
    engine.setId(1);
    engine.connectTo("127.0.0.1", 9);
    const XLUMOIPADDRESS peerAddress{{127, 0, 0, 1}, 5009};
    engine.addPeer(9, peerAddress, peerAddress);
    engine.addPeer(8, XLUMOIPADDRESS{{127, 0, 0, 1}, 5008}, XLUMOIPADDRESS{{10, 0, 0, 8}, 5008});
    engine.Broadcast("\x10\x86\x01\0\0\0\0\0", 8, xp2p::PING, true);

    XLUMOIPADDRESS from{};
    switch (data[0] % 3)
    {
    case 0:
        from = engine.getServerAddress();
        break;
    case 1:
        from = peerAddress;
        break;
    default:
        // Matches neither the server nor an address listed above, so the engine sees an unknown
        // sender.
        from = XLUMOIPADDRESS{{127, 0, 0, 2}, 7777};
        break;
    }
    const size_t length = size - 1;
    // The exact size lets a memory checker catch a read past the datagram. An empty one still gets
    // a block of one byte, but g_end then equals g_begin, so handing on even one byte fails.
    std::unique_ptr<char[]> block(new char[length ? length : 1]);
    std::memcpy(block.get(), data + 1, length);
    g_begin = block.get();
    g_end = block.get() + length;
    engine.onDatagram(block.get(), static_cast<int>(length), from);
    return 0;
}
