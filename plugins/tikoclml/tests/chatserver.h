#pragma once
// A small chat server for the tests, on a listening slot the test opens on
// loopback: each accepted connection sends its key in the clear (at once, or
// when the test says), then enciphers and deciphers with its own two RC4
// states, and keeps every block it received.
#include <string>
#include <vector>

#include "streamencrypt.h"
#include "xlumo.h"

namespace chattest
{
class ServerConn : public xlumoplugcallback
{
public:
    explicit ServerConn(std::string key) : m_key(std::move(key)) {}

    unsigned long onRead(char* buf, unsigned long avail) override
    {
        blocks.emplace_back(buf, avail);
        return avail;
    }
    void onConnected() override
    {
        if (autoKey)
            sendKey();
    }
    void sendKey()
    {
        const std::string hello = "<stream:key>" + m_key + "</stream:key>";
        getTransportObject()->send(hello.data(), static_cast<int>(hello.size()), 0x101);
        const auto* k = reinterpret_cast<const unsigned char*>(m_key.data());
        // A key the stream refuses leaves both sides in the clear, as the
        // client then is.
        m_keyed = CStreamEncrypt_Arc4::CreateCtx(&m_in, k, m_key.size()) != 0 &&
                  CStreamEncrypt_Arc4::CreateCtx(&m_out, k, m_key.size()) != 0;
    }
    bool keyed() const { return m_keyed; }
    void onDisconnect() override { ++disconnects; }
    char* encryptOut(int, char* buf, uint16_t* size) override
    {
        if (m_keyed)
            CStreamEncrypt_Arc4::Encrypt(&m_out, reinterpret_cast<unsigned char*>(buf), *size);
        return buf;
    }
    char* decryptIn(int, char* buf, uint16_t* size) override
    {
        wire.emplace_back(buf, *size);
        if (m_keyed)
            CStreamEncrypt_Arc4::Decrypt(&m_in, reinterpret_cast<unsigned char*>(buf), *size);
        return buf;
    }
    void send(const std::string& text)
    {
        getTransportObject()->send(text.data(), static_cast<int>(text.size()), 0x101);
    }
    bool got(const std::string& block) const
    {
        for (const std::string& b : blocks)
            if (b == block)
                return true;
        return false;
    }

    bool autoKey = true;
    std::vector<std::string> blocks; // deciphered, one per offer
    std::vector<std::string> wire;   // as they came off the wire
    int disconnects = 0;

private:
    std::string m_key;
    Ctx_ARC4_t m_in{}, m_out{};
    bool m_keyed = false;
};

// Whether the chat stream takes key as its cipher's key: a client refuses
// a key outside the stream's lengths and talks in the clear.
inline bool KeyAccepted(const std::string& key)
{
    return key.size() >= CStreamEncrypt_Arc4::kMinKey && key.size() <= CStreamEncrypt_Arc4::kMaxKey;
}

class ChatServer : public xsocketscallback
{
public:
    ChatServer(xlumoctr& ctr, std::string key) : m_ctr(ctr), m_key(std::move(key)) {}
    ~ChatServer() override
    {
        for (ixlumoplug* p : plugs)
        {
            p->close(0);
            p->Release(__FILE__, __LINE__, __func__);
            p->Release(__FILE__, __LINE__, __func__);
        }
    }
    ixlumoplug* onAccept(uintptr_t socket, unsigned char flag) override
    {
        xref<ServerConn> conn(new ServerConn(m_key));
        conn->autoKey = autoKey;
        ixlumoplug* plug = m_ctr.adopt(getTransportObject(), socket, flag, conn);
        if (!plug)
            return nullptr;
        plug->AddRef();
        plug->start(0);
        plugs.push_back(plug);
        conns.push_back(conn);
        return plug;
    }
    std::vector<ixlumoplug*> plugs;
    std::vector<xref<ServerConn>> conns;
    bool autoKey = true; // send the key as soon as a connection is adopted

private:
    xlumoctr& m_ctr;
    std::string m_key;
};
} // namespace chattest
