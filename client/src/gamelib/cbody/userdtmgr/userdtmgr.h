#pragma once
// The role and user data managers of a character.
//
// KsUserdtMgr ("UserdtMgr") binds one role's rows of k_g_server.mdb (its
// userscp row, the relations of it, its role_pos_rote row, and the role's
// shared-row record) and answers the state machine's questions through
// userdtmgrinterface: series, scatter and energy counters against a
// threshold, the rate, and the stored position and rotation. Scripts ask it
// for any integer field of the role's rolescp row and for the next or
// previous bullet of the role's bullet list. A missing or unready row gives
// the function's default, never an error.
//
// KsRoledtMgr holds a row reference and can be named; no script name makes
// it. Main thread only.
#include <memory>
#include <string_view>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "item.h"
#include "roledtmgrinterface.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "userdtmgrinterface.h"

class MsgSendInterface;

class KsRoledtMgr : public Item, public roledtmgrinterface
{
    LUMO_SCRIPT_CLASS(KsRoledtMgr, "KsRoledtMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(KsRoledtMgr, Item)

public:
    KsRoledtMgr() = default;
    ~KsRoledtMgr() override = default;

    int QueryInterface2(uint64_t id, void** out) override;
    bool OnDelete() override;

    xref<TBDATA::CDBRow>& Row() { return m_row; }

private:
    xref<TBDATA::CDBRow> m_row;
};

class KsUserdtMgr : public Item, public userdtmgrinterface
{
    LUMO_SCRIPT_CLASS(KsUserdtMgr, "KsUserdtMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(KsUserdtMgr, Item)

public:
    KsUserdtMgr() = default;
    KsUserdtMgr(const KsUserdtMgr&) = delete;
    KsUserdtMgr& operator=(const KsUserdtMgr&) = delete;
    ~KsUserdtMgr() override = default;

    int QueryInterface2(uint64_t id, void** out) override;
    bool OnDelete() override;
    // The item's frame between the trace service's enter and leave marks.
    void update() override;

    // ---- userdtmgrinterface ----
    bool SetRolePos(float x, float y, float z) override;
    bool SetRoleRote(float a, float b, float c) override;
    void SetUser(int roleId) override;
    void Reserved3() override {}
    float GetScpRate() override;
    bool CheckSeriesScope(int min, int max) override;
    bool CheckScatterNum(int n) override;
    bool CheckEnergy(int n) override;
    void Reserved8(int, int) override {}
    void Reserved9(int) override {}
    void MinusScatter(int) override {}
    void MinusSeries(int) override {}

    // The role's shared rows: a record of the manager's own, made with the
    // role_show, rolescp, rolessvp and rolesvp rows of the role (created when
    // missing), or the caller's record (null: none).
    void UseOwnRecord(int roleId);
    void UseRecord(ShareDt* record);
    ShareDt* Record() const { return m_shared; }

    // The integer field of that name of the role's rolescp row; 0 without the
    // row or the field.
    long GetScpValue(const char* field) const;
    // The bullet n (n >= 1, when listed), the next (-1) or previous (-2) of
    // the current one, cyclic; -1 for everything else.
    long SelectBullet(long n) const;

    void SetMsgSender(MsgSendInterface* sender) { m_sender = sender; }
    MsgSendInterface* Sender() const { return m_sender; }
    TBDATA::CDBRow* UserRow() const { return m_userRow.get(); }
    TBDATA::CDBRow* PositionRow() const { return m_posRow.get(); }
    TBDATA::CRelateTable* UserRelations() const { return m_userRelations.get(); }

    // The decimal integers of a ","-separated list, in order.
    static std::vector<long> ParseBullets(std::string_view text);

private:
    // The rolescp row of the record when it is ready, else null.
    const TBDATA::CDBRow* ScpRow() const;

    xref<TBDATA::CDBRow> m_userRow;
    xref<TBDATA::CRelateTable> m_userRelations;
    MsgSendInterface* m_sender = nullptr;
    xref<TBDATA::CDBRow> m_posRow;
    ShareDt* m_shared = nullptr;
    // The record the manager made itself; m_shared points at it then.
    std::unique_ptr<ShareDt> m_ownShared;
};
