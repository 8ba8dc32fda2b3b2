// What both wires share: blocks and their cipher, the order of delivery,
// control packets and time-outs.
//
// Order: whatever the wire brings (the connected mark, packets, the end) is
// handed to the user in arrival order, during the pump, once the connection
// is started; what comes before that waits in the inbox. A data packet is
// deciphered only when its turn comes, so a key the user installs while
// handling one packet applies from the very next one even when both came in
// one read. Nothing the user calls (send, close) runs a callback itself.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xlumoimp.h"

namespace xlumo
{
namespace
{
constexpr int64_t kPingInterval = 5000;
// The farthest a server's clock may stand from ours (2^62 ms, some 146
// million years).
constexpr int64_t kClockOffsetLimit = int64_t(1) << 62;
constexpr size_t kCipherPart = 0xFFFF;

void putClock(char* out, int64_t v)
{
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(u >> (8 * i));
}

int64_t getClock(const char* in)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return static_cast<int64_t>(u);
}
} // namespace

Plug::Plug(Controller& ctr, xlumoplugcallback* callback, size_t maxPacket, bool client)
    : m_ctr(ctr), m_client(client), m_cb(callback), m_max(maxPacket)
{
    if (m_cb)
        m_cb->setTransportObject(this);
}

Plug::~Plug() = default;

int Plug::AddRef()
{
    return ++m_ref;
}
int Plug::GetRef()
{
    return m_ref;
}

int Plug::Release(const char* file, int line, const char* func)
{
    if (m_ref <= 0)
        return xclass_detail::reportOverRelease(file, line, func);
    if (--m_ref > 0)
        return m_ref;
    if (!m_closed)
        close(0);
    m_userGone = true;
    m_ctr.reapSoon();
    return 0;
}

void Plug::start(int)
{
    m_started = true;
}

void Plug::close(int mode)
{
    if (m_closed)
        return;
    m_closed = true;
    if (!m_ended)
        wireClose(mode != 0);
    m_inbox.clear();
    m_inboxBytes = 0;
    m_pending.clear();
    m_block.clear();
    // Dispatch holds its own reference while a callback runs.
    m_cb = nullptr;
}

int64_t Plug::getServerTime()
{
    if (!m_haveTime)
        return 0;
    const __int128 time = __int128(m_ctr.pingClock()) + m_clockOffset;
    return time > INT64_MAX ? INT64_MAX : time < INT64_MIN ? INT64_MIN : static_cast<int64_t>(time);
}

// A block the connection cannot send whole (over the limit, or refused by
// the cipher) ends the connection as close(15) would: the parts before it may
// already have moved the cipher stream on, so nothing after it could be read
// by the peer.
int Plug::send(const char* data, int length, int flags)
{
    if (!isAlive() || length < 0 || (length > 0 && !data))
        return -1;
    if ((flags & 1) && m_blockOpen)
        finishBlock();
    m_blockOpen = true;
    // Each part is enciphered in place as it is handed over, so the cipher
    // stream follows the order of the calls.
    xref<xlumoplugcallback> cb(m_cb);
    for (int done = 0; done < length && !m_blockBad;)
    {
        size_t part = std::min<size_t>(kCipherPart, static_cast<size_t>(length - done));
        done += static_cast<int>(part);
        if (m_block.size() + part > m_max)
        {
            m_blockBad = true;
            break;
        }
        size_t at = m_block.size();
        m_block.insert(m_block.end(), data + done - part, data + done);
        uint16_t size = static_cast<uint16_t>(part);
        char* out = cb ? cb->encryptOut(0, m_block.data() + at, &size) : m_block.data() + at;
        if (!out || !isAlive())
            m_blockBad = true;
        else if (out != m_block.data() + at || size != part)
        {
            m_scratch.assign(out, out + size);
            m_block.resize(at);
            if (at + size > m_max)
                m_blockBad = true;
            else
                m_block.insert(m_block.end(), m_scratch.begin(), m_scratch.end());
        }
    }
    bool bad = m_blockBad;
    if (bad && isAlive())
    {
        // What was accepted before still goes out; onDisconnect follows in
        // the pump, never inside this call.
        wireClose(true);
        queueEnd();
    }
    if (flags & 0x100)
        finishBlock();
    return bad ? -1 : length;
}

void Plug::finishBlock()
{
    if (!m_blockBad && isAlive())
    {
        wireSend(kData, m_block.data(), m_block.size());
        m_lastSent = m_ctr.now();
    }
    m_block.clear();
    m_blockOpen = false;
    m_blockBad = false;
}

void Plug::sendControl(uint8_t kind, const char* data, size_t length)
{
    wireSend(kind, data, length);
    m_lastSent = m_ctr.now();
}

// A connection counts as connected once its program has it: the accepting
// end at adoption, when it greets the peer; the connecting end when that
// greeting (or anything else) arrives, not when the wire is up. So onAccept
// comes before onConnected on both ends, and a peer turned away gives only
// onDisconnect.
void Plug::wireConnected()
{
    if (m_client)
        return;
    m_inbox.push_back(Entry{kConnectedMark, {}});
    sendControl(kHello, nullptr, 0);
}

// Within a pump, a started connection hands over at once what it queued
// before and then this packet; otherwise the packet waits in the inbox,
// where data is held up to one packet limit.
void Plug::wirePacket(uint8_t kind, const char* data, size_t length)
{
    if (m_ended || m_endQueued || m_closed)
        return;
    m_lastRecv = m_ctr.now();
    if (m_client && !m_greeted)
    {
        m_greeted = true;
        m_inbox.push_back(Entry{kConnectedMark, {}});
    }
    if (kind == kHello)
        return;
    if (m_started && m_ctr.inPump())
    {
        deliver(m_lastRecv);
        if (m_closed || m_ended)
            return;
        if (m_inbox.empty())
        {
            handle(kind, data, length);
            return;
        }
    }
    if (kind == kData && m_inboxBytes + length > m_max)
    {
        wireEnded();
        return;
    }
    if (kind == kData)
        m_inboxBytes += length;
    m_inbox.push_back(Entry{kind, std::vector<char>(data, data + length)});
}

void Plug::queueEnd()
{
    if (m_endQueued || m_closed || m_ended)
        return;
    m_endQueued = true;
    m_inbox.push_back(Entry{kEndedMark, {}});
}

void Plug::wireEnded()
{
    if (m_endQueued || m_closed || m_ended)
        return;
    if (m_started && m_ctr.inPump())
    {
        deliver(m_ctr.now());
        if (m_closed || m_ended)
            return;
        if (m_inbox.empty())
        {
            endNow();
            return;
        }
    }
    m_endQueued = true;
    m_inbox.push_back(Entry{kEndedMark, {}});
}

int Plug::pump(int64_t now)
{
    if (!m_closed && !m_ended)
        wirePump(now);
    else if (!wireFinished())
        wirePump(now);
    if (m_closed || m_ended || !m_started)
        return 0;
    int calls = deliver(now);
    if (!m_closed && !m_ended)
        calls += timers(now);
    return calls;
}

// Hands over what waits in the inbox, in order.
int Plug::deliver(int64_t now)
{
    int calls = 0;
    while (!m_inbox.empty() && !m_closed && !m_ended)
    {
        Entry e = std::move(m_inbox.front());
        m_inbox.pop_front();
        if (e.kind == kData)
            m_inboxBytes -= std::min(m_inboxBytes, e.bytes.size());
        if (e.kind == kConnectedMark)
        {
            m_connected = true;
            m_lastRecv = m_lastSent = m_lastCheck = now;
            m_nextPing = now + kPingInterval;
            char clock[8];
            putClock(clock, m_ctr.pingClock());
            sendControl(kPing, clock, 8);
            xref<xlumoplugcallback> cb(m_cb);
            if (cb)
            {
                cb->onConnected();
                ++calls;
            }
        }
        else if (e.kind == kEndedMark)
            calls += endNow();
        else
            calls += handle(e.kind, e.bytes.data(), e.bytes.size());
    }
    return calls;
}

int Plug::handle(uint8_t kind, const char* data, size_t length)
{
    switch (kind)
    {
    case kData:
        return deliverData(data, length);
    case kPing:
        if (length == 8)
        {
            char reply[16];
            std::memcpy(reply, data, 8);
            putClock(reply + 8, m_ctr.pingClock());
            sendControl(kPong, reply, 16);
        }
        return 0;
    case kPong:
        if (length == 16)
        {
            // Both clocks are the peer's bytes: computed wide, and a server
            // clock whose offset from ours is beyond any real clock is not
            // taken.
            const __int128 mine = m_ctr.pingClock();
            const __int128 rtt = mine - getClock(data);
            if (rtt >= 0 && rtt <= 0x7FFFFFFF)
            {
                m_ping = static_cast<int>(rtt);
                const __int128 offset = getClock(data + 8) + rtt / 2 - mine;
                if (offset >= -kClockOffsetLimit && offset <= kClockOffsetLimit)
                {
                    m_clockOffset = static_cast<int64_t>(offset);
                    m_haveTime = true;
                }
            }
        }
        return 0;
    case kClose:
        return endNow();
    default:
        return 0;
    }
}

// Deciphers one packet behind what onRead left, then offers everything not
// yet consumed until the user takes nothing more.
int Plug::deliverData(const char* data, size_t length)
{
    xref<xlumoplugcallback> cb(m_cb);
    if (!cb)
        return 0;
    if (m_pending.size() + length > m_max)
        return endNow();
    // Deciphered in place behind what is pending; a cipher that answers
    // other bytes (or another size) has them copied over its part.
    size_t at = m_pending.size();
    m_pending.insert(m_pending.end(), data, data + length);
    while (at < m_pending.size())
    {
        size_t part = std::min(kCipherPart, m_pending.size() - at);
        uint16_t size = static_cast<uint16_t>(part);
        char* plain = cb->decryptIn(0, m_pending.data() + at, &size);
        if (m_closed || m_ended)
            return 1;
        if (!plain)
            return endNow();
        if (plain != m_pending.data() + at || size != part)
        {
            m_scratchIn.assign(plain, plain + size);
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(at),
                            m_pending.begin() + static_cast<std::ptrdiff_t>(at + part));
            m_pending.insert(m_pending.begin() + static_cast<std::ptrdiff_t>(at), m_scratchIn.begin(),
                             m_scratchIn.end());
            if (m_pending.size() > m_max)
                return endNow();
        }
        at += size;
    }
    int calls = 0;
    while (!m_pending.empty() && !m_closed && !m_ended)
    {
        unsigned long avail = static_cast<unsigned long>(m_pending.size());
        unsigned long used = cb->onRead(m_pending.data(), avail);
        ++calls;
        if (m_closed || m_ended || used == 0)
            break;
        used = std::min(used, avail);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
    return calls;
}

int Plug::endNow()
{
    if (m_ended || m_closed)
        return 0;
    m_ended = true;
    // What send accepted before the end still goes out if the wire can take it.
    wireFlush();
    wireClose(false);
    m_inbox.clear();
    m_inboxBytes = 0;
    m_pending.clear();
    xref<xlumoplugcallback> cb(m_cb);
    if (!cb)
        return 0;
    cb->onDisconnect();
    return 1;
}

int Plug::timers(int64_t now)
{
    if (!m_connected)
        return 0;
    if (m_checkLostDelay <= 0 || now - m_lastCheck >= m_checkLostDelay)
    {
        m_lastCheck = now;
        if (m_recvTimeout > 0 && now - m_lastRecv >= m_recvTimeout)
            return endNow();
    }
    if (now >= m_nextPing)
    {
        m_nextPing = now + kPingInterval;
        char clock[8];
        putClock(clock, m_ctr.pingClock());
        sendControl(kPing, clock, 8);
    }
    if (m_helloDelay > 0 && now - m_lastSent >= m_helloDelay)
        sendControl(kHello, nullptr, 0);
    return 0;
}
} // namespace xlumo
