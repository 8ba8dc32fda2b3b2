#pragma once
// The user object between the chat connection and the friend system: it
// parses each received block of whole stanzas, hands what it read to the
// friend system as parameter records, and builds the stanzas the client
// sends.
#include "xmpp/tikochat_api.h"
#include <cstdint>
#include <string>
#include <vector>

#include "tikoconnectpart.h"
#include "xmpp/xmppnode.h"

class TikoConnect;

// One received "presence".
struct XmppFriendsParam
{
    std::string type, text, from, group, status, nkname;
};

// One received "message" or "message2".
struct XmppMsgParam
{
    std::string from, to, sendername, commtype, color, body, kind, gmattr, pg;
};

// One received "iq" without a "query" child.
struct XmppIqParam
{
    std::string text, type, nkname, group;
};

// One "item" of a received roster.
struct XmppFriendListParam
{
    std::string jid, name, group, status;
};

// Any other received top-level node.
struct XmppNewFriendParam
{
    std::string name, type;
    std::vector<std::string> values;
};

// What the friend system is told of received stanzas.
class TIKOCHAT_API TikoXmppCommunicateInterface
{
public:
    virtual ~TikoXmppCommunicateInterface() = default;
    virtual void DisposeXmppFriendsPart(XmppFriendsParam& param) = 0;
    virtual void DisposeXmppMessagePart(XmppMsgParam& param) = 0;
    virtual void DisposeXmppResultPart(XmppIqParam& param) = 0;
    virtual void DisposeXmppFriendListPart(XmppFriendListParam& param) = 0;
    virtual void DisposeXmppNewFriendPart(XmppNewFriendParam& param) = 0;
    virtual void QuitToLogin(int32_t code) = 0;
};

class TIKOCHAT_API CXmppUser
{
public:
    CXmppUser() = default;
    CXmppUser(const CXmppUser&) = delete;
    CXmppUser& operator=(const CXmppUser&) = delete;
    virtual ~CXmppUser() = default;

    // A block of whole stanzas: answers the bytes used (the length for a
    // dropped block, 0 when nothing whole is in it).
    virtual uint32_t OnRecv(const char* data, uint32_t length);
    // What to do with a parsed block; nothing here (answers refused).
    virtual int32_t OnParsed(CXmppNode& root, const char* data, uint32_t used);
    // Sends text straight through the connection's open plug.
    virtual int32_t SendToSelf(const char* text, uint32_t length);

    void SetConnect(TikoConnect* connect) { m_connect = connect; }
    TikoConnect* GetConnect() const { return m_connect; }
    const std::string& GetJid() const { return m_jid; }

protected:
    TikoConnect* m_connect = nullptr;
    std::string m_jid;
};

class TIKOCHAT_API CXmppUserClient : public CXmppUser
{
public:
    int32_t OnParsed(CXmppNode& root, const char* data, uint32_t used) override;

    void SetCommunicate(TikoXmppCommunicateInterface* communicate) { m_communicate = communicate; }
    void SetConnectPart(FriendSysConnectPartInterface* part) { m_connectPart = part; }

    // Stanza builders: 0 done, 0x80004005 refused (SendSelfInfo: 1 refused).
    int32_t SendAuthIq(const char* username, const char* nkname, bool del);
    void SendChatMessage(const char* to, const char* sendername, const char* body, int32_t kind, int32_t commtype,
                         const char* color = nullptr, const char* from = nullptr, const char* pg = nullptr,
                         const char* extra = nullptr);
    void SendChatMessage2(const char* to, const char* sendername, const char* body, int32_t kind, int32_t commtype,
                          const char* color = nullptr, const char* from = nullptr, const char* pg = nullptr,
                          const char* extra = nullptr);
    void SendQuit();
    int32_t RequestFriendInfo(const char* to, const char* text);
    int32_t SendSelfInfo(const char* to, const char* text);
    void SendAddFriend(const char* jid, int32_t group);
    void SendDelFriend(const char* jid, int32_t group);
    void SendModifyGroupName(int32_t group, const char* name);
    void SendTypeMessage(const char* element, const char* type, const char* p1 = nullptr, const char* p2 = nullptr,
                         const char* p3 = nullptr, const char* p4 = nullptr, const char* p5 = nullptr);

    const std::string& GetNkName() const { return m_nkname; }
    int32_t GetNextMessageId() const { return m_nextId; }

private:
    void SendChatElement(const char* element, const char* to, const char* sendername, const char* body, int32_t kind,
                         int32_t commtype, const char* color, const char* from, const char* pg, const char* extra);
    void Send(const std::string& stanza);

    void ReadPresence(CXmppNode& node);
    void ReadMessage(CXmppNode& node);
    void ReadIqResult(CXmppNode& node);
    void ReadRoster(CXmppNode& node);
    void ReadOther(CXmppNode& node);

    std::string m_nkname;
    int32_t m_nextId = 1;
    TikoXmppCommunicateInterface* m_communicate = nullptr;
    FriendSysConnectPartInterface* m_connectPart = nullptr;
};
