// Received blocks are parsed whole and dispatched node by node; outgoing
// stanzas are built as one text each and sent through the connect part,
// which refuses them until the stream key has arrived.
#include "xmpp/xmppuser.h"

#include <cstdlib>
#include <cstring>

#include "ixprobe.h"
#include "tikoconnect.h"
#include "tikotext.h"
#include "xmpp/xmpptextcodec.h"

namespace
{
// The text of the first child element of that name; "" when none.
std::string childText(CXmppNode& node, const char* name)
{
    CXmppNode* child = node.FindChild(name);
    return child ? child->GetText() : std::string();
}

// Works on a copy, so the caller's text is untouched; null counts as empty.
std::string encoded(const char* text)
{
    std::string s = text ? text : "";
    xmpptext::EncodeStanzaText(s);
    return s;
}
} // namespace

// A block that does not start with '<' or fails to parse is answered as fully used, which drops it
// whole. After a good parse the bytes past the frame end stay unused.
uint32_t CXmppUser::OnRecv(const char* data, uint32_t length)
{
    if (length == 0 || !data)
        return 0;
    if (data[0] != '<')
        return length;
    // The tree lives only for this call, so OnParsed must copy whatever it wants to keep.
    CXmppNode root;
    const int32_t result = ParseXmppBlock(root, data, length);
    if (result < 0)
        return length;
    if (result == 0)
        return 0;
    // The answer of OnParsed is ignored: the bytes count as used even when it refuses.
    OnParsed(root, data, static_cast<uint32_t>(result));
    return static_cast<uint32_t>(result);
}

int32_t CXmppUser::OnParsed(CXmppNode&, const char*, uint32_t)
{
    return kTikoRefused;
}

int32_t CXmppUser::SendToSelf(const char* text, uint32_t length)
{
    // text need not end in a NUL, so the copy for the trace stops at length or at an earlier NUL.
    // The trace comes before the checks and so shows refused sends too.
    const std::string shown = text ? std::string(text, strnlen(text, length)) : std::string();
    ixprobe::getInstance()->trace("xmpp_tiko::SendToSelf uid:%s msg:[%s]\n", m_jid.c_str(), shown.c_str());
    ixlumoplug* plug = m_connect ? m_connect->getTransportObject() : nullptr;
    if (!plug || !plug->isAlive() || !text)
        return kTikoRefused;
    plug->send(text, static_cast<int>(length), 0x101);
    return 0;
}

// ---- Dispatch of received stanzas ----

int32_t CXmppUserClient::OnParsed(CXmppNode& root, const char*, uint32_t)
{
    // Nodes are handled in document order, so a key is handed on before the stanzas that follow it
    // in the same block are read.
    for (CXmppNode& node : root.children)
    {
        if (node.type == CXmppNode::kText)
        {
            // Text between top-level elements is reported like an unknown element, with the text
            // itself as the record's name.
            ReadOther(node);
            continue;
        }
        const std::string& name = node.name;
        if (name == "iq")
        {
            // An iq with a query that ReadRoster turns down is dropped; it does not fall back to
            // ReadIqResult.
            if (node.FindChild("query"))
                ReadRoster(node);
            else
                ReadIqResult(node);
        }
        else if (name == "stream:quituid")
        {
            // strtol gives 0 for a missing or non-numeric text, so QuitToLogin is called with 0
            // then.
            if (m_communicate)
                m_communicate->QuitToLogin(static_cast<int32_t>(std::strtol(node.GetText().c_str(), nullptr, 10)));
        }
        else if (name == "stream:key")
        {
            if (m_connectPart)
            {
                // The key is passed on undecoded and ends at its first NUL byte. The pointer is
                // not a copy and must not be kept beyond the tree's life.
                const char* key = node.GetText().c_str();
                m_connectPart->SetKey(reinterpret_cast<const unsigned char*>(key),
                                      static_cast<uint32_t>(std::strlen(key)));
            }
        }
        else if (name == "presence")
            ReadPresence(node);
        else if (name == "message" || name == "message2")
            ReadMessage(node);
        else
            ReadOther(node);
    }
    return 0;
}

// Only the element's own text is decoded; the other fields are passed on as received. Anything
// missing arrives as an empty string.
void CXmppUserClient::ReadPresence(CXmppNode& node)
{
    XmppFriendsParam param;
    param.type = node.GetAttr("type");
    param.text = node.GetText();
    UnEncodeInPlace(param.text);
    param.from = node.GetAttr("from");
    param.group = childText(node, "group");
    param.status = childText(node, "status");
    if (CXmppNode* nk = node.FindPath("nkname"))
        param.nkname = nk->GetText();
    if (m_communicate)
        m_communicate->DisposeXmppFriendsPart(param);
}

void CXmppUserClient::ReadMessage(CXmppNode& node)
{
    XmppMsgParam param;
    // Texts in the escaped form are decoded; a text that begins with no
    // space was sent as it stands and stays so.
    param.from = node.GetAttr("from");
    UnEncodeInPlace(param.from);
    param.to = node.GetAttr("to");
    param.sendername = node.GetAttr("sendername");
    UnEncodeInPlace(param.sendername);
    param.commtype = node.GetAttr("commtype");
    // A missing and an empty commtype both become "0", so the record always carries a value.
    if (param.commtype.empty())
        param.commtype = "0";
    param.color = node.GetAttr("color");
    UnEncodeInPlace(param.color);
    std::string body = childText(node, "body");
    UnEncodeInPlace(body);
    // The body is decoded twice, in this order: first the escaped form in place, then the percent
    // form into the record.
    DecodePercentText(body.c_str(), param.body);
    CXmppNode* gm = node.FindChild("gm");
    CXmppNode* horn = node.FindChild("horn");
    CXmppNode* present = node.FindChild("present");
    CXmppNode* requestitem = node.FindChild("requestitem");
    param.pg = childText(node, "pg");
    UnEncodeInPlace(param.pg);
    // One marker decides kind even if several are there: present wins over requestitem, then gm,
    // then horn. With none of them kind stays empty.
    if (present)
        param.kind = "present";
    else if (requestitem)
        param.kind = "requestitem";
    else if (gm)
    {
        param.kind = "gm";
        // A gm element with roll='1', as SendChatElement builds for kind 3, gives gmattr "1"; the
        // plain one for kind 2 leaves it empty.
        param.gmattr = gm->GetAttr("roll");
    }
    else if (horn)
    {
        param.kind = "horn";
        param.gmattr = horn->GetAttr("gm");
    }
    if (m_communicate)
        m_communicate->DisposeXmppMessagePart(param);
}

// All fields are copied undecoded. text is the run directly inside the iq, not the text of its
// children.
void CXmppUserClient::ReadIqResult(CXmppNode& node)
{
    XmppIqParam param;
    param.text = node.GetText();
    param.type = node.GetAttr("type");
    param.nkname = childText(node, "nkname");
    param.group = childText(node, "group");
    if (m_communicate)
        m_communicate->DisposeXmppResultPart(param);
}

void CXmppUserClient::ReadRoster(CXmppNode& node)
{
    CXmppNode* query = node.FindChild("query");
    // GetAttr answers "" for a missing attribute, so strcmp never receives null here.
    if (!query || std::strcmp(query->GetAttr("xmlns"), "jabber:iq:roster") != 0)
        return;
    if (std::strcmp(node.GetAttr("type"), "result") != 0)
        return;
    std::vector<CXmppNode*> items;
    query->FindChildren("item", items);
    // Each item with a group makes a call of its own; nothing marks the end of the list, and an
    // empty roster makes no call.
    for (CXmppNode* item : items)
    {
        XmppFriendListParam param;
        param.status = childText(*item, "status");
        CXmppNode* group = item->FindChild("group");
        // An item without a group element is skipped, while one whose group is empty is still
        // reported.
        if (!group)
            continue;
        param.group = group->GetText();
        // The parser does not split names at ':', so the prefix is part of the attribute's name.
        param.jid = item->GetAttr("mailto:jid");
        param.name = item->GetAttr("name");
        if (m_communicate)
            m_communicate->DisposeXmppFriendListPart(param);
    }
}

void CXmppUserClient::ReadOther(CXmppNode& node)
{
    XmppNewFriendParam param;
    param.name = node.name;
    param.type = node.GetAttr("type");
    std::vector<CXmppNode*> ps;
    node.FindChildren("p", ps);
    // An empty p still adds an empty string, so later values keep their positions, as
    // SendTypeMessage expects when it keeps empty parameters before a filled one.
    for (CXmppNode* p : ps)
    {
        std::string value = p->GetText();
        UnEncodeInPlace(value);
        param.values.push_back(std::move(value));
    }
    if (m_communicate)
        m_communicate->DisposeXmppNewFriendPart(param);
}

// ---- Stanza builders ----

void CXmppUserClient::Send(const std::string& stanza)
{
    // Without a connect part the stanza is dropped, and a refusal by the part is not passed back.
    // A builder's 0 therefore means built, not sent.
    if (m_connectPart)
        m_connectPart->SendToSelf(stanza.c_str(), static_cast<int32_t>(stanza.size()));
}

int32_t CXmppUserClient::SendAuthIq(const char* username, const char* nkname, bool del)
{
    if (!username || !nkname)
        return kTikoRefused;
    // Later stanzas use this as their sender, so this call has to come before them.
    m_jid = username;
    // The escaped form is stored, and GetNkName answers that form.
    m_nkname = encoded(nkname);
    std::string s = "<iq id='" + std::to_string(m_nextId++);
    s += del ? "' type='del'><query xmlns='jabber:iq:auth'><username>"
             : "' type='get'><query xmlns='jabber:iq:auth'><username>";
    s += m_jid;
    s += "</username><nkname>";
    s += m_nkname;
    s += "</nkname></query></iq>";
    Send(s);
    return 0;
}

// The order is fixed: attributes, body, marker, extra, pg. A null element, to, sendername or body
// sends nothing and uses up no id; empty strings are accepted.
void CXmppUserClient::SendChatElement(const char* element, const char* to, const char* sendername, const char* body,
                                      int32_t kind, int32_t commtype, const char* color, const char* from,
                                      const char* pg, const char* extra)
{
    if (!element || !to || !sendername || !body)
        return;
    std::string s = "<";
    s += element;
    s += " id='" + std::to_string(m_nextId++) + "' ";
    s += "commtype='" + std::to_string(commtype) + "' ";
    // Every text a script hands over is escaped, so a quote or '<' in it
    // neither ends the attribute nor starts an element.
    if (color)
    {
        // A null color leaves the attribute out, an empty one writes it with an empty value.
        s += "color='";
        s += encoded(color);
        s += "' ";
    }
    s += "from='";
    s += encoded((from && *from) ? from : m_jid.c_str());
    s += "' sendername='";
    s += encoded(sendername);
    s += "' to='";
    s += encoded(to);
    s += "' xml:lang='en'><body>";
    s += encoded(body);
    s += "</body>";
    // ReadMessage turns the marker back into kind and gmattr: 4 becomes "horn" with "1", 5 becomes
    // "requestitem". Any number not listed adds no marker.
    switch (kind)
    {
    case 1: s += "<horn/>"; break;
    case 2: s += "<gm/>"; break;
    case 3: s += "<gm roll='1' />"; break;
    case 4: s += "<horn gm='1' />"; break;
    case 5: s += "<requestitem/>"; break;
    default: break;
    }
    // Being escaped, extra becomes text directly inside the message and cannot add an element.
    if (extra)
        s += encoded(extra);
    if (pg)
    {
        s += "<pg>";
        s += encoded(pg);
        s += "</pg>";
    }
    s += "</";
    s += element;
    s += ">";
    Send(s);
}

void CXmppUserClient::SendChatMessage(const char* to, const char* sendername, const char* body, int32_t kind,
                                      int32_t commtype, const char* color, const char* from, const char* pg,
                                      const char* extra)
{
    SendChatElement("message", to, sendername, body, kind, commtype, color, from, pg, extra);
}

void CXmppUserClient::SendChatMessage2(const char* to, const char* sendername, const char* body, int32_t kind,
                                       int32_t commtype, const char* color, const char* from, const char* pg,
                                       const char* extra)
{
    SendChatElement("message2", to, sendername, body, kind, commtype, color, from, pg, extra);
}

void CXmppUserClient::SendQuit()
{
    Send("<stream:quit/>");
}

int32_t CXmppUserClient::RequestFriendInfo(const char* to, const char* text)
{
    if (!to || !text)
        return kTikoRefused;
    // This is the presence SendSelfInfo sends, but with nothing inside it.
    Send("<presence from='" + m_jid + "' to='" + to + "' type='expansion'></presence>");
    return 0;
}

int32_t CXmppUserClient::SendSelfInfo(const char* to, const char* text)
{
    // A refusal is 1 here, so a test against kTikoRefused would miss it.
    if (!to || !text)
        return 1;
    Send("<presence from='" + m_jid + "' to='" + to + "' type='expansion'>" + encoded(text) + "</presence>");
    return 0;
}

void CXmppUserClient::SendAddFriend(const char* jid, int32_t group)
{
    if (!jid)
        return;
    // Group 3 goes out as a second p holding "3". The temporary string lives until the call
    // returns, which is long enough because SendTypeMessage copies it.
    SendTypeMessage("fr", "add", jid, std::to_string(group).c_str());
}

void CXmppUserClient::SendDelFriend(const char* jid, int32_t group)
{
    if (!jid)
        return;
    SendTypeMessage("fr", "delfriend", jid, std::to_string(group).c_str());
}

void CXmppUserClient::SendModifyGroupName(int32_t group, const char* name)
{
    // The group number comes first here. A null or empty name is dropped as a last parameter
    // without content, leaving only the number.
    SendTypeMessage("fr", "modifygname", std::to_string(group).c_str(), name);
}

void CXmppUserClient::SendTypeMessage(const char* element, const char* type, const char* p1, const char* p2,
                                      const char* p3, const char* p4, const char* p5)
{
    if (!element || !type)
        return;
    const char* params[5] = {p1, p2, p3, p4, p5};
    // Walking from the last parameter: empty ones at the end are dropped,
    // empty ones before a non-empty one stay; missing ones never count.
    bool keep[5] = {};
    bool metNonEmpty = false;
    for (int i = 4; i >= 0; --i)
    {
        if (!params[i])
            continue;
        // The test sees the text before escaping: one of spaces alone counts as non-empty, yet
        // goes out as an empty p because encoding trims it.
        if (*params[i])
            metNonEmpty = true;
        // For "a", "", "b", "", null the walk drops the last two and keeps three, the empty one
        // included. For "a", null, "b" only two are kept, so b arrives in second place.
        keep[i] = metNonEmpty;
    }
    std::string s = "<";
    s += element;
    // The id is left empty, so these stanzas do not advance the counter.
    s += " id='' type='";
    s += type;
    s += "'>";
    for (int i = 0; i < 5; ++i)
        if (keep[i])
            s += "<p>" + encoded(params[i]) + "</p>";
    s += "</";
    s += element;
    s += ">";
    Send(s);
}
