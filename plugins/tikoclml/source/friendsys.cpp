// FriendSys: the objects of an edition, login results and the received
// stanza handlers. The script methods are in friendsysmembers.cpp.
#include "friendsys.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "friendsysfillmdbpart.h"
#include "friendsysfriendpart.h"
#include "friendsysmsgpart.h"
#include "ixprobe.h"
#include "iomsg.h"
#include "tikoconnect.h"

namespace
{
// How deep the chat stream's dispatch and the script methods of the friend
// systems are nested, in the whole process (every friend system runs on the
// main thread). Objects torn down while it is above 0 may still be on the
// stack below.
int g_dispatchDepth = 0;

// The user object of a friend system: counts its dispatches, so that a
// script callback that tears the friend system down cannot free the objects
// the dispatch is still running in.
class FriendSysXmppUser final : public CXmppUserClient
{
public:
    uint32_t OnRecv(const char* data, uint32_t length) override
    {
        ++g_dispatchDepth;
        const uint32_t used = CXmppUserClient::OnRecv(data, length);
        --g_dispatchDepth;
        return used;
    }
};

int32_t atoiRule(const std::string& text)
{
    return static_cast<int32_t>(std::atoi(text.c_str()));
}
} // namespace

// Everything one set-up builds.
struct FriendSysParts
{
    CXmppUserClient* user = nullptr;
    FriendSysConnectPartInterface* connect = nullptr;
    FriendSysReportPart* report = nullptr;
    FriendSysMsgPart* msg = nullptr;
    FriendSysFriendPart* friendPart = nullptr;
    FriendSysPageShowPart* pageShow = nullptr;
    FriendSysFillMdbPart* fill = nullptr;

    // In the order the friend system drops them: the user, the connection,
    // then the parts.
    ~FriendSysParts()
    {
        // The connection forgets the user before the user goes.
        if (connect)
            connect->SetXmppUser(nullptr);
        delete user;
        delete connect;
        delete report;
        delete msg;
        delete friendPart;
        delete pageShow;
        delete fill;
    }
    // Cut off from the friend system: the rest of a block being dispatched
    // reaches nobody, and the connection no longer calls back into it.
    void detach()
    {
        if (user)
            user->SetCommunicate(nullptr);
        if (connect)
            connect->SetOwner(nullptr);
    }
};

namespace
{
// Torn down during a dispatch; deleted once no dispatch runs, at the next
// update or set-up of any friend system.
std::vector<std::unique_ptr<FriendSysParts>>& retiredParts()
{
    static std::vector<std::unique_ptr<FriendSysParts>> parts;
    return parts;
}

// Deletes the parts now, or keeps them until no dispatch runs.
void retire(std::unique_ptr<FriendSysParts> parts)
{
    if (g_dispatchDepth > 0)
    {
        parts->detach();
        retiredParts().push_back(std::move(parts));
    }
}
} // namespace

FriendSys::EntryHold::EntryHold(FriendSys& f) : m_keep(&f)
{
    ++g_dispatchDepth;
}

FriendSys::EntryHold::~EntryHold()
{
    // The item's last reference may go here: its parts must still count as
    // in use, since whoever called the script may be inside one of them.
    m_keep = nullptr;
    --g_dispatchDepth;
}

FriendSysParts* FriendSys::takeParts()
{
    auto* parts = new FriendSysParts;
    parts->user = m_user;
    parts->connect = m_connect;
    parts->report = m_report;
    parts->msg = m_msg;
    parts->friendPart = m_friend;
    parts->pageShow = m_pageShow;
    parts->fill = m_fill;
    m_user = nullptr;
    m_connect = nullptr;
    m_report = nullptr;
    m_msg = nullptr;
    m_friend = nullptr;
    m_pageShow = nullptr;
    m_fill = nullptr;
    return parts;
}

FriendSys::~FriendSys()
{
    // Deleted without OnDelete (a prototype, or a test's object): drop the
    // objects without calling out.
    std::unique_ptr<FriendSysParts> parts(takeParts());
    parts->detach();
    retire(std::move(parts));
    flushRetired();
}

void FriendSys::flushRetired()
{
    if (g_dispatchDepth > 0)
        return;
    // Deleting closes connections; take the list first.
    std::vector<std::unique_ptr<FriendSysParts>> doomed;
    doomed.swap(retiredParts());
}

void FriendSys::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, __func__);
    Item::update();
    probe->markEnd(__FILE__, __LINE__, __func__);
}

void FriendSys::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    flushRetired();
}

bool FriendSys::OnDelete()
{
    ClearSubPart();
    // The receivers are held counted; a deleted item lets them go.
    m_jidCollector = nullptr;
    m_groupResultReceiver = nullptr;
    m_scriptReceiver = nullptr;
    return Item::OnDelete();
}

void FriendSys::Init()
{
    ClearSubPart();
    flushRetired();
    if (m_edition != 1 && m_edition != 2)
        return;
    m_user = new FriendSysXmppUser;
    m_user->SetCommunicate(this);
    auto* notice = new TikoConnectNotice;
    m_connect = notice;
    m_connect->SetXmppUser(m_user);
    m_connect->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
    m_connect->SetOwner(this);
    m_user->SetConnectPart(m_connect);
    if (m_edition != 2)
        return;
    m_report = new FriendSysReportPart;
    m_report->SetOwner(this);
    m_report->SetXmppUser(m_user);
    m_friend = new FriendSysFriendPart;
    m_friend->SetJidCollector(m_jidCollector.get());
    m_friend->SetReportPart(m_report);
    m_friend->SetXmppUser(m_user);
    m_msg = new FriendSysMsgPart;
    m_msg->SetJidCollector(m_jidCollector.get());
    m_msg->SetOwner(this);
    m_msg->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
    m_pageShow = new FriendSysPageShowPart;
    m_pageShow->SetPageNum(9);
    m_pageShow->SetShowInterface(this);
    m_fill = new FriendSysFillMdbPart;
    m_fill->SetFriendPart(m_friend);
    m_fill->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
    m_fill->SetFriendSys(this);
}

void FriendSys::ClearSubPart()
{
    OffLine();
    // Inside a callback of the chat stream the objects wait for the next
    // update.
    retire(std::unique_ptr<FriendSysParts>(takeParts()));
}

void FriendSys::ClearData()
{
    if (m_friend)
        m_friend->ClearData();
    if (m_fill)
        m_fill->ClearData();
    if (m_msg)
        m_msg->ClearData();
}

void FriendSys::OffLine()
{
    if (m_user)
        m_user->SendQuit();
    ClearData();
    if (m_connect)
        m_connect->EnableLogin(false);
}

void FriendSys::OffLineU(int)
{
    if (!m_connect)
        return;
    m_connect->EnableLoginU(false);
    static const char quit[] = "<stream:quituid/>";
    m_connect->SendToSelf(quit, static_cast<int32_t>(sizeof quit - 1));
}

void FriendSys::SetJidAndNkName(const char* jid, const char* nick)
{
    if (!jid || !nick)
        return;
    m_jid = jid;
    m_nkname = nick;
    if (m_connect)
        m_connect->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
    if (m_msg)
        m_msg->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
    if (m_fill)
        m_fill->SetJidAndNkName(m_jid.c_str(), m_nkname.c_str());
}

void FriendSys::setEdition(int32_t edition)
{
    m_edition = edition;
    Init();
}

void FriendSys::setJidCollector(Item* collector)
{
    m_jidCollector = collector;
    if (m_friend)
        m_friend->SetJidCollector(collector);
    if (m_msg)
        m_msg->SetJidCollector(collector);
}

void FriendSys::SendMsgForGM(const char* to, const char* sendername, const char* body, int kind)
{
    if (!to || !sendername || !body || !m_user)
        return;
    m_user->SendChatMessage(to, sendername, body, kind, 0, nullptr, nullptr, nullptr, nullptr);
}

void FriendSys::SendTypeMessage(const char* element, const char* type, const char* p1, const char* p2,
                                const char* p3, const char* p4, const char* p5)
{
    if (m_user)
        m_user->SendTypeMessage(element, type, p1, p2, p3, p4, p5);
}

void FriendSys::SendGetFriendInfo(const char* id, const char* name)
{
    if (m_user)
        m_user->RequestFriendInfo(id, name);
}

void FriendSys::OnTikoLoginOK()
{
    scriptprc("LoginOK");
}

void FriendSys::OnTikoLoginErr(int code)
{
    if (code == -10003)
        print("%s", "LoginErr 登陆重复，被t \n");
    scriptprc("LoginErr");
}

void FriendSys::QuitToLogin(int32_t code)
{
    script::VREFT<FriendSys> keep(this);
    scriptprc("QuitToLogin", script::ARGS(static_cast<long>(code)));
}

Item* FriendSys::itemOf(script::ScriptObject* object)
{
    if (!object)
        return nullptr;
    VREF item = object->QueryInterface("Item");
    return dynamic_cast<Item*>(item.get());
}

void FriendSys::raise(Item* item, const char* name, const std::vector<std::string>& texts)
{
    if (!item)
        return;
    script::ARGS args;
    for (const std::string& text : texts)
        args.add(text.c_str());
    item->scriptprc(name, args);
}

void FriendSys::DisposeXmppFriendsPart(XmppFriendsParam& p)
{
    script::VREFT<FriendSys> keep(this);
    if (p.type != "expansion")
        return;
    if (!p.text.empty())
    {
        scriptprc("scr_ReceiveFriendAllInfo", script::ARGS(p.text.c_str()));
        return;
    }
    const std::string asker = p.from;
    script::CFUNRESULT answer = scriptprc("scr_GetSelfInfo");
    if (!answer.hasValue() || !m_user)
        return;
    const std::string info(answer.value()->to_string());
    m_user->SendSelfInfo(asker.c_str(), info.c_str());
}

void FriendSys::DisposeXmppMessagePart(XmppMsgParam& m)
{
    script::VREFT<FriendSys> keep(this);
    const int32_t commtype = atoiRule(m.commtype);
    if (m.kind == "present")
        return;
    if (m.kind == "requestitem")
    {
        if (m_msg)
            m_msg->ReceiveRequestItem(m.from.c_str(), m.to.c_str(), m.sendername.c_str(), m.body.c_str(),
                                      static_cast<int32_t>(m.body.size()), m.color.c_str());
        return;
    }
    if (m.kind.empty())
    {
        // The part may raise scripts that change the receivers: copy the
        // message first.
        const XmppMsgParam copy = m;
        if (m_msg)
            m_msg->TikoRecvMessage(copy.from.c_str(), copy.to.c_str(), copy.sendername.c_str(), copy.body.c_str(),
                                   static_cast<int32_t>(copy.body.size()), copy.color.c_str(), commtype,
                                   copy.pg.c_str());
        script::VREFT<Item> receiver = m_scriptReceiver;
        if (receiver && !receiver->isDestroyed())
        {
            script::ARGS args;
            args.add(static_cast<long>(commtype));
            args.add(copy.body.c_str());
            args.add(copy.from.c_str());
            args.add(copy.to.c_str());
            args.add(copy.sendername.c_str());
            args.add(copy.color.c_str());
            receiver->scriptprc("OnTikoRecvMessage", args);
        }
        return;
    }
    if (m_msg)
        m_msg->ReceiveGMMsg(m.body.c_str(), m.kind.c_str(), m.gmattr.c_str(), m.sendername.c_str(), m.from.c_str(),
                            m.color.c_str(), commtype);
}

void FriendSys::DisposeXmppResultPart(XmppIqParam& q)
{
    script::VREFT<FriendSys> keep(this);
    if (q.type != "result")
        return;
    const int32_t code = atoiRule(q.text);
    const std::string nkname = q.nkname;
    const std::string& group = q.group;
    auto report = [&](int32_t reportCode, const char* text)
    {
        if (m_report)
            m_report->Report(reportCode, text);
    };
    auto byGroup = [&](int32_t friends, int32_t blackList)
    {
        if (group == "Friends")
            report(friends, nkname.c_str());
        else if (group == "BlackList")
            report(blackList, nkname.c_str());
    };
    switch (code)
    {
    case 0:
        OnTikoLoginOK();
        break;
    case -10001:
    case -10002:
    case -10003:
        OnTikoLoginErr(code);
        break;
    case -10004:
        if (!m_jid.empty() && m_user)
            m_user->SendAuthIq(m_jid.c_str(), m_nkname.c_str(), false);
        OnTikoLoginErr(-10004);
        break;
    case -10005:
        report(18, "");
        break;
    case -20001:
        byGroup(5, 6);
        break;
    case -20002:
        byGroup(3, 4);
        break;
    case -20003:
        byGroup(1, 2);
        break;
    case -30001:
        ixprobe::getInstance()->trace(" 删除自己 \n");
        break;
    case -30002:
        if (m_friend)
            m_friend->RemoveFriend(nkname);
        report(15, nkname.c_str());
        break;
    case -40001:
        report(17, "");
        break;
    case -40005:
        report(19, "");
        break;
    default:
        break;
    }
}

void FriendSys::DisposeXmppNewFriendPart(XmppNewFriendParam& n)
{
    script::VREFT<FriendSys> keep(this);
    // Scripts raised below may tear the parts down: work on a copy.
    const XmppNewFriendParam p = n;
    std::vector<std::string> all;
    all.push_back(p.name);
    all.push_back(p.type);
    all.insert(all.end(), p.values.begin(), p.values.end());

    if (p.type == "db")
    {
        if (m_fill && !p.values.empty())
            m_fill->FillMdb(p.values[0].c_str());
        raise(this, "MsgReturnProcess", all);
        script::VREFT<Item> receiver = m_scriptReceiver;
        if (receiver && !receiver->isDestroyed())
            raise(receiver.get(), "MsgReturnProcess", all);
        return;
    }
    if (m_edition == 1)
    {
        script::VREFT<Item> group = m_groupResultReceiver;
        if (group && !group->isDestroyed())
        {
            const std::string message = p.name + "_" + p.type;
            std::string data;
            for (const std::string& value : p.values)
                data += value + ",";
            IOMSG header;
            header.name = message.c_str();
            header.data = data.c_str();
            header.length = static_cast<int32_t>(data.size());
            group->netFun(script::ScrivoObject::hascord(message.c_str(), -1), data.c_str(), &header);
        }
        script::VREFT<Item> receiver = m_scriptReceiver;
        if (receiver && !receiver->isDestroyed())
            raise(receiver.get(), "MsgReturnProcess", all);
        return;
    }
    const int32_t code = p.values.empty() ? 0 : atoiRule(p.values[0]);
    if (p.type == "msg" && (code == 1030 || code == 1031))
    {
        if (m_friend && p.values.size() > 1)
            m_friend->ChangeFriendStatus(p.values[1].c_str(), code == 1030 ? 1 : 0);
        return;
    }
    if (p.name == "wt" && p.type == "invite")
    {
        raise(this, "wt_invite", p.values);
        return;
    }
    if (p.name == "wt" && p.type == "info")
    {
        if (code > 0 && m_fill && p.values.size() >= 4)
        {
            m_fill->FillMdb(p.values[3].c_str());
            raise(this, "wt_info", p.values);
        }
        return;
    }
    raise(this, "MsgReturnProcess", all);
    if (m_report)
    {
        std::string text;
        for (size_t i = 1; i < 4 && i < p.values.size(); ++i)
            text += p.values[i] + ",";
        m_report->ReportNew(code, text.c_str());
    }
}
