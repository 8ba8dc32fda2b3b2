#pragma once
// The two interfaces between the chat connection, its managing notice, the
// friend system and the user object.
#include "xmpp/tikochat_api.h"
#include <cstdint>
#include <string>

namespace script
{
class ScrivoObject;
}
class CXmppUser;

// What the connection tells its listener.
class TIKOCHAT_API TikoConnectCommunicateInterface
{
public:
    virtual ~TikoConnectCommunicateInterface() = default;
    virtual void OnClose() = 0;
    // The stream key has been installed: the connection carries stanzas.
    virtual void OnConnected() = 0;
    // A block of whole stanzas; answers the bytes handled.
    virtual uint32_t OnRecv(const char* data, uint32_t length) = 0;
};

// The connect-and-login part the friend system and the user object use.
class TIKOCHAT_API FriendSysConnectPartInterface
{
public:
    virtual ~FriendSysConnectPartInterface() = default;
    virtual void SetJidAndNkName(const char* jid, const char* nkname) = 0;
    virtual void SetXmppUser(CXmppUser* user) = 0;
    virtual void SetOwner(script::ScrivoObject* owner) = 0;
    virtual void Login(std::string& address) = 0;
    virtual void LoginU(const char* address, int32_t uid) = 0;
    virtual void SetKey(const unsigned char* key, uint32_t length) = 0;
    // Sends text unchanged to the chat server: 0, or 0x80004005 refused.
    virtual int32_t SendToSelf(const char* text, int32_t length) = 0;
    virtual void EnableLogin(bool on) = 0;
    virtual void EnableLoginU(bool on) = 0;
    virtual bool IsConnect() = 0;
};

constexpr int32_t kTikoRefused = static_cast<int32_t>(0x80004005u);
