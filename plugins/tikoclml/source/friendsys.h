#pragma once
// FriendSys ("FriendSys"): the friend system a game page creates and drives
// from script. It owns the chat connection, the user object that parses and
// builds stanzas, and (in the full edition) the report, message, friend,
// page-show and table-filler parts; script methods go to the object that
// does the work, received stanzas to their handlers, which turn them into
// table rows and script callbacks on this item and on the receivers the
// script names.
//
// Editions: 1 chat only (user object and connection), 2 the full friend
// system, anything else nothing. Nothing exists until "SetEdition" runs.
//
// Main thread only: script calls, updates and the connection's callbacks
// run one at a time. A script callback may tear the objects down (a new
// "SetEdition", deleting the item) while the connection or a script method
// is inside one of them (a row update whose table listener runs a script):
// objects torn down then are kept until the next update, so the code that
// called out never returns into freed memory.
#include <cstdint>
#include <string>
#include <vector>

#include "friendsysreportpart.h"
#include "item.h"
#include "scrivomembers.h"
#include "tikoconnectpart.h"
#include "xmpp/xmppuser.h"

#include "tikoclml_api.h"
class FriendSysMsgPart;
class FriendSysFriendPart;
class FriendSysFillMdbPart;
class CXmppUserClient;
// The owned objects of one set-up, deleted together.
struct FriendSysParts;

class TIKOCLML_API FriendSys : public Item, public TikoXmppCommunicateInterface, public TikoDisposePageShowInterface
{
    LUMO_SCRIPT_CLASS(FriendSys, "FriendSys", Item, Item)
    SCRIVO_MEMBER_TABLE(FriendSys, Item)

public:
    FriendSys() = default;
    FriendSys(const FriendSys&) = delete;
    FriendSys& operator=(const FriendSys&) = delete;
    ~FriendSys() override;

    // Raises "LoginErr"; a second login of the same user (-10003) is also
    // printed.
    virtual void OnTikoLoginErr(int code);
    // Raises "LoginOK".
    virtual void OnTikoLoginOK();

    void update() override;
    void OnCreat() override {}
    void OnCreated() override {}
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;

    // TikoXmppCommunicateInterface: the received stanzas.
    void DisposeXmppFriendsPart(XmppFriendsParam& p) override;
    void DisposeXmppMessagePart(XmppMsgParam& m) override;
    void DisposeXmppResultPart(XmppIqParam& q) override;
    void DisposeXmppFriendListPart(XmppFriendListParam&) override {}
    void DisposeXmppNewFriendPart(XmppNewFriendParam& n) override;
    void QuitToLogin(int32_t code) override;

    // TikoDisposePageShowInterface
    void SendGetFriendInfo(const char* id, const char* name) override;

    // A chat message with the horn or GM mark of kind; nothing for a null
    // text.
    void SendMsgForGM(const char* to, const char* sendername, const char* body, int kind);
    void SendTypeMessage(const char* element, const char* type, const char* p1, const char* p2, const char* p3,
                         const char* p4, const char* p5);

    // Held for the length of every script method: the item stays alive and
    // objects torn down meanwhile wait for the next update.
    class EntryHold
    {
    public:
        explicit EntryHold(FriendSys& f);
        ~EntryHold();
        EntryHold(const EntryHold&) = delete;
        EntryHold& operator=(const EntryHold&) = delete;

    private:
        script::VREFT<FriendSys> m_keep;
    };

    // What the tests look at.
    int32_t GetEdition() const { return m_edition; }
    const std::string& GetJid() const { return m_jid; }
    const std::string& GetNkName() const { return m_nkname; }
    FriendSysConnectPartInterface* GetConnectPart() const { return m_connect; }
    CXmppUserClient* GetXmppUser() const { return m_user; }
    FriendSysReportPart* GetReportPart() const { return m_report; }
    FriendSysMsgPart* GetMsgPart() const { return m_msg; }
    FriendSysFriendPart* GetFriendPart() const { return m_friend; }
    FriendSysPageShowPart* GetPageShowPart() const { return m_pageShow; }
    FriendSysFillMdbPart* GetFillMdbPart() const { return m_fill; }
    Item* GetJidCollector() const { return m_jidCollector.get(); }
    Item* GetScriptReceiver() const { return m_scriptReceiver.get(); }
    Item* GetGroupResultReceiver() const { return m_groupResultReceiver.get(); }

protected:
    void Init();
    void ClearSubPart();
    void ClearData();
    void OffLine();
    void OffLineU(int);
    void SetJidAndNkName(const char* jid, const char* nick);

private:
    // Deletes what was torn down during a callback, once no callback runs.
    static void flushRetired();
    // The owned objects, taken out of this item.
    FriendSysParts* takeParts();
    void setEdition(int32_t edition);
    void setJidCollector(Item* collector);
    static Item* itemOf(script::ScriptObject* object);
    // Raises the script function on the item with the texts.
    static void raise(Item* item, const char* name, const std::vector<std::string>& texts);

    FriendSysConnectPartInterface* m_connect = nullptr;
    FriendSysReportPart* m_report = nullptr;
    FriendSysMsgPart* m_msg = nullptr;
    FriendSysFriendPart* m_friend = nullptr;
    FriendSysPageShowPart* m_pageShow = nullptr;
    FriendSysFillMdbPart* m_fill = nullptr;
    CXmppUserClient* m_user = nullptr;
    std::string m_nkname;
    std::string m_jid;
    // Counted, so that a receiver deleted by the script is never called
    // through a dangling pointer; released when this item is deleted.
    script::VREFT<Item> m_jidCollector;
    script::VREFT<Item> m_groupResultReceiver;
    script::VREFT<Item> m_scriptReceiver;
    int32_t m_edition = 2;

};
