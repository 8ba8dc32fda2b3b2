// The chat connection runs on the main thread only: the transport's
// callbacks, the script calls and the dispatch of received stanzas all come
// one at a time from the frame pump, so nothing here is locked.
//
// Secrets: the stream key arrives inside a received block; traces of
// received blocks show "***" in its place.
#include "tikoconnect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ixprobe.h"
#include "scrivoobject.h"
#include "toolset.h"
#include "winmsgbox.h"
#include "winprofile.h"
#include "xmpp/xmppnode.h"
#include "xmpp/xmppuser.h"

namespace
{
TikoConnectNotice::IniPathResolver& iniResolver()
{
    static TikoConnectNotice::IniPathResolver resolver;
    return resolver;
}

// The block with the text of every literal "<stream:key>" element replaced
// by "***".
std::string literalKeysMasked(const std::string& block)
{
    static const std::string open = "<stream:key>";
    static const std::string close = "</stream:key>";
    std::string out;
    size_t at = 0;
    for (;;)
    {
        size_t start = block.find(open, at);
        if (start == std::string::npos)
            break;
        start += open.size();
        size_t end = block.find(close, start);
        out.append(block, at, start - at);
        out += "***";
        if (end == std::string::npos)
            return out;
        at = end;
    }
    out.append(block, at, std::string::npos);
    return out;
}

// Every place of the key's bytes in text replaced by "***".
void maskKey(std::string& text, const std::string& key)
{
    if (key.empty())
        return;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
        text.replace(at, key.size(), "***");
}

// The block as it may be traced: the key of every "stream:key" element
// replaced by "***".
std::string traceable(const std::string& block)
{
    std::string out = literalKeysMasked(block);
    // The tag may carry attributes or blanks, which the literal search
    // misses: mask whatever text the dispatch would install as the key.
    if (block.find("stream:key") == std::string::npos)
        return out;
    CXmppNode root;
    ParseXmppBlock(root, block.data(), static_cast<uint32_t>(block.size()));
    for (const CXmppNode& node : root.children)
        if (node.type != CXmppNode::kText && node.name == "stream:key")
            maskKey(out, node.GetText());
    return out;
}
} // namespace

// ---- TikoConnect ----

TikoConnect::TikoConnect()
{
    m_recv.reserve(64);
}

TikoConnect::~TikoConnect()
{
    ixprobe::getInstance()->trace("~TikoConnect\r\n");
}

uint32_t TikoConnect::OnRecv(const char* data, uint32_t length)
{
    if (length < 1 || !data)
        return 0;
    if (length > kMaxBlock)
        return length;
    if (FindXmppFrameEnd(data, static_cast<int32_t>(length)) != length)
        return length;
    m_recv.assign(data, length);
    ixprobe::getInstance()->trace("xmpp_tiko::B#%s\n", traceable(m_recv).c_str());
    if (!m_notice)
        return 0;
    // The listener may replace this connection while it handles the block.
    xref<TikoConnect> self(this);
    return m_notice->OnRecv(m_recv.c_str(), length);
}

void TikoConnect::OnClose()
{
    ixprobe::getInstance()->trace("xmpp onclose \n");
    // Keys go first: a reconnect started by the listener must wait for the
    // new connection's own key.
    DeleteKey();
    if (m_notice)
        m_notice->OnClose();
}

void TikoConnect::OnKeyReady()
{
    if (m_notice)
        m_notice->OnConnected();
}

void TikoConnect::Connect(const char* host, int32_t port)
{
    DropPlug("TikoConnect::Connect");
    char url[125];
    std::snprintf(url, sizeof url, "udp://%s:%d", host ? host : "", port);
    xlumoctr* ctr = xlumoctr::getInstance();
    if (!ctr)
        return;
    ixlumoplug* plug = ctr->connect(url, this);
    if (!plug)
    {
        // An address the transport cannot read: there is no plug and so no
        // close to answer; the next Login starts again.
        setTransportObject(nullptr);
        return;
    }
    plug->start(0);
    plug->AddRef();
    m_open = plug;
}

void TikoConnect::Close()
{
    std::fputs("tiko connect close\n", stdout);
}

void TikoConnect::DropPlug(const char* func)
{
    ixlumoplug* plug = m_open;
    if (!plug)
        return;
    m_open = nullptr;
    if (getTransportObject() == plug)
        setTransportObject(nullptr);
    // What was handed over still goes out (the quit stanza sent just before
    // a friend system goes): the transport delivers it within its linger
    // time while the frame pump runs, then lets the connection go.
    plug->close(15);
    plug->Release(__FILE__, __LINE__, func);
    plug->Release(__FILE__, __LINE__, func);
}

// ---- TikoConnectNotice ----

void TikoConnectNotice::SetIniPathResolver(IniPathResolver resolver)
{
    iniResolver() = std::move(resolver);
}

TikoConnectNotice::~TikoConnectNotice()
{
    DelConnect();
}

void TikoConnectNotice::SetJidAndNkName(const char* jid, const char* nkname)
{
    if (!jid || !nkname)
        return;
    m_jid = jid;
    m_nkname = nkname;
}

void TikoConnectNotice::Login(std::string& address)
{
    m_loginEnabled = true;
    if (address.empty())
    {
        std::string path;
        Toolset::XString full;
        if (iniResolver())
            path = iniResolver()("DB.ini");
        else if (Toolset::GetIniPath("DB.ini", full))
            path = static_cast<const char*>(full);
        char value[512] = {};
        if (!path.empty() && GetPrivateProfileStringA("GSIp", "FirSvIp", "", value, sizeof value, path.c_str()) > 0)
            address = value;
    }
    if (address.size() < 3)
        MessageBoxA(nullptr, "can not find firip!", "错误", MB_OK);
    ixprobe::getInstance()->trace("xmpp::Login %s \n", address.c_str());
    if (m_connect)
        SendLogin();
    else
        CreateConnectAndConnect(address);
}

void TikoConnectNotice::LoginU(const char* address, int32_t uid)
{
    if (!address)
        return;
    m_uid = uid;
    m_uidLoginEnabled = true;
    if (m_connect)
        SendLogin();
    else
        CreateConnectAndConnect(address);
}

void TikoConnectNotice::CreateConnectAndConnect(const std::string& address)
{
    const size_t slash = address.rfind('/');
    const std::string rest = slash == std::string::npos ? address : address.substr(slash + 1);
    const size_t colon = rest.rfind(':');
    const std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    const char* digits = colon == std::string::npos ? rest.c_str() : rest.c_str() + colon + 1;
    // Leading digits as atoi reads them, kept within the port's range of int.
    const long port = std::strtol(digits, nullptr, 10);

    DelConnect();
    m_connect = new TikoConnect;
    m_connect->AddRef();
    m_connect->SetNotice(this);
    if (m_user)
        m_user->SetConnect(m_connect);
    m_host = host;
    m_port = (port > 0x7FFFFFFF || port < -0x7FFFFFFF) ? 0 : static_cast<int32_t>(port);
    ConnectServer();
}

void TikoConnectNotice::ConnectServer()
{
    if (m_connected || !m_connect)
        return;
    ixprobe::getInstance()->trace("xmpp connect \n");
    m_connect->Connect(m_host.c_str(), m_port);
}

void TikoConnectNotice::OnConnected()
{
    ixprobe::getInstance()->trace("xmpp OnConnected\n");
    m_connected = true;
    SendLogin();
}

void TikoConnectNotice::OnClose()
{
    m_connected = false;
    if (!m_connect)
        return;
    xref<TikoConnect> hold(m_connect);
    ConnectServer();
}

uint32_t TikoConnectNotice::OnRecv(const char* data, uint32_t length)
{
    return m_user ? m_user->OnRecv(data, length) : 0;
}

void TikoConnectNotice::SetKey(const unsigned char* key, uint32_t length)
{
    if (m_connect)
        m_connect->InstallKey(key, length);
}

void TikoConnectNotice::SendLogin()
{
    if (!m_connected)
        return;
    if (m_uidLoginEnabled && m_uid != -1)
    {
        const std::string text = "<iquid>" + std::to_string(m_uid) + "</iquid>";
        SendToSelf(text.c_str(), static_cast<int32_t>(text.size()));
    }
    auto* client = dynamic_cast<CXmppUserClient*>(m_user);
    if (m_loginEnabled && !m_jid.empty() && client)
    {
        ixprobe::getInstance()->trace("xmpp login\n");
        if (m_owner)
        {
            static const int clearData = script::ScrivoObject::hascord("ClearData");
            m_owner->fun(clearData, script::Argument());
        }
        client->SendAuthIq(m_jid.c_str(), m_nkname.c_str(), false);
    }
}

int32_t TikoConnectNotice::SendToSelf(const char* text, int32_t length)
{
    if (!m_connected || !text)
        return kTikoRefused;
    const std::string shown(text, length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0);
    ixprobe::getInstance()->trace("xmpp_tiko SendToSelf  msg:[%s]\n", shown.c_str());
    if (!m_connect)
        return kTikoRefused;
    if (length < 1)
        return 0;
    if (ixlumoplug* plug = m_connect->getTransportObject())
    {
        try
        {
            plug->send(text, length, 0x101);
        }
        catch (const std::exception&)
        {
            ixprobe::getInstance()->trace("B#>err: CXmppUser::SendToSelf buff:%s size:%d\n", shown.c_str(), length);
        }
    }
    return 0;
}

void TikoConnectNotice::DelConnect()
{
    if (m_connect)
    {
        m_connect->SetNotice(nullptr);
        if (m_user && m_user->GetConnect() == m_connect)
            m_user->SetConnect(nullptr);
        m_connect->DropPlug("TikoConnectNotice::DelConnect");
        m_connect->release(__FILE__, __LINE__, "TikoConnectNotice::DelConnect");
    }
    m_connect = nullptr;
    m_connected = false;
}
