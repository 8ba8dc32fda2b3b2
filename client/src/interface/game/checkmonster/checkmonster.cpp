// CheckMonster: the monster list's reports.
#include "checkmonster.h"

#include "interface/itemarg.h"
#include "ixprobe.h"

namespace
{
// Watches a table of roles and tells another item, the company, which monsters stand in the
// player's area. SetCompany opens the table, registers this object as its listener and reports
// each row; ChangeArea clears the company's list and reports the rows again; later changes arrive
// through OnTableDataChang. All three end in SetMonsterByRow, which looks up further rows and
// sends its event through Fire. Handlers of these events may call back into this object or delete
// it, so references are held around the calls.
constexpr char kServerDb[] = "k_g_server.mdb";
} // namespace

// The lookups of one report: the item's kept set, or a set of the report's
// own while the kept one is lent out (a report inside a report's event).
// When the report ends, the rows it opened go in the order the handles
// would be destroyed: rolesvp, npcdeftb, rolessvp.
class CheckMonster::LentLookups
{
public:
    // Members are initialised in the order they are declared, so m_kept and m_own must stay
    // declared before m_rows, which is chosen from them.
    explicit LentLookups(CheckMonster& owner)
        : m_owner(owner), m_kept(!owner.m_lookupsLent), m_rows(m_kept ? owner.m_lookups : m_own)
    {
        if (m_kept)
            m_owner.m_lookupsLent = true;
    }
    ~LentLookups()
    {
        // Handles this report never opened are skipped: a report that ends early may have opened
        // just one of the three.
        for (Lookup which : {kRolesvp, kNpcdeftb, kRolessvp})
        {
            if (!m_opened[which])
                continue;
            xref<TBDATA::CDBRow>& handle = m_rows.handles[which];
            // The kept row object stays for the next report and is only unbound, which saves
            // making a new one each time.
            if (m_kept)
                handle->GetRowInterface()->Open(0u, 0, nullptr, 0); // table 0: bound to no row
            else
                handle = nullptr;
        }
        // A nested report works on its own set and must not clear the flag, as the outer report is
        // still using the kept one.
        if (m_kept)
            m_owner.m_lookupsLent = false;
    }
    LentLookups(const LentLookups&) = delete;
    LentLookups& operator=(const LentLookups&) = delete;

    // Opens the row of key in one of the handles, making it when there is
    // none.
    TBDATA::CDBRow* open(Lookup which, const char* db, const char* table, int32_t key)
    {
        xref<TBDATA::CDBRow>& handle = m_rows.handles[which];
        if (handle)
            handle->Open(db, table, 0, &key, 0);
        else
            handle = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, 0, &key, 0));
        // Marked for the destructor, which releases just the rows opened here.
        m_opened[which] = true;
        return handle.get();
    }

private:
    CheckMonster& m_owner;
    bool m_kept;
    Lookups m_own;
    Lookups& m_rows;
    bool m_opened[kLookups] = {};
};

void CheckMonster::OnCreated()
{
    setName("gamingcheckmonster");
    Item::OnCreated();
}

void CheckMonster::Fire(const char* event, const script::ARGS& args)
{
    // The company is asked for anew at each event, since an earlier handler may have removed it.
    // The reference then holds it while its own handler runs.
    Item* c = company();
    if (!c)
        return;
    script::VREFT<Item> keep(c);
    c->scriptprc(event, args);
}

void CheckMonster::SetCompany(Item* item)
{
    // A null item leaves the earlier company in place, but the table is still opened again and its
    // rows reported.
    if (item)
        m_company = script::VREFT<Item>(item);
    // The listener comes off the old table before that is let go, so one table at a time reports
    // here.
    if (m_table)
    {
        m_table->DelEvent(this);
        m_table = nullptr;
    }
    m_table = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kServerDb, "rolescp", true));
    m_table->AddEvent(this, __FILE__, __LINE__);
    // A handler called during the walk may delete this object; the reference keeps it alive until
    // the loop is done.
    script::VREFT<CheckMonster> keep(this);
    // The table may be let go by a report's handler: walk a reference.
    xref<TBDATA::CDBTable> table = m_table;
    // The row count is read on each turn, so the walk follows a table that changes under it.
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        SetMonsterByRow(row.get());
    }
}

void CheckMonster::ChangeArea(long area)
{
    ixprobe::getInstance()->trace("CheckMonster::ChangeArea %d \n", int(area));
    // Stored even without a company, so that a later SetCompany reports against the right area.
    m_area = int32_t(area);
    if (!company())
        return;
    ixprobe::getInstance()->trace("CheckMonster::ChangeArea DelAll \n");
    script::VREFT<CheckMonster> keep(this);
    // The list is emptied before the walk, so the company starts the new area with nothing left
    // from the old one.
    Fire("DelAll", script::ARGS());
    // Taken after DelAll, whose handler may have let the table go; that case ends here.
    xref<TBDATA::CDBTable> table = m_table;
    if (!table)
        return;
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        SetMonsterByRow(row.get());
    }
}

// Reports one role. Its rolessvp row must exist, and its npcdeftb row must exist with column 23
// set, or nothing is sent. With the player in area 5, a row whose column 9 is 5 sends
// SetMonsterInfo and one with 7 sends DelMonster, even if the company never had that role.
void CheckMonster::SetMonsterByRow(TBDATA::CDBRow* row)
{
    if (!row || !row->IsValid())
        return;
    // The lookups are let go after the events, which may delete this item.
    script::VREFT<CheckMonster> keep(this);
    // Declared after the reference, so it is destroyed first: its destructor still writes to this
    // object, which must be alive then.
    LentLookups lookups(*this);
    const int32_t roleId = row->GetInt(0);
    TBDATA::CDBRow* svp = lookups.open(kRolessvp, kServerDb, "rolessvp", roleId);
    if (!svp->IsValid())
        return;
    const int32_t npcId = row->GetInt(43);
    TBDATA::CDBRow* npc = lookups.open(kNpcdeftb, "npcdef.mdb", "npcdeftb", npcId);
    if (!npc->IsValid() || !npc->GetBOOL(23))
        return;
    if (row->GetInt(9) == m_area)
    {
        TBDATA::CDBRow* vp = lookups.open(kRolesvp, kServerDb, "rolesvp", roleId);
        if (!vp->IsValid())
            return;
        const char* name = vp->GetString(3);
        // Copied into a string of its own, with a null name turned into an empty one for the trace
        // and the event.
        const std::string shown = name ? name : "";
        const int32_t life = row->GetInt(2);
        const int32_t value = svp->GetInt(6);
        if (company())
        {
            ixprobe::getInstance()->trace(
                "CheckMonster::SetMonsterByRow SetMonsterInfo iRoleId %d,pName %s ,iCurLife %d \n",
                int(roleId), shown.c_str(), int(life));
            script::ARGS args;
            args.add(long(roleId));
            args.add(shown.c_str());
            args.add(long(life));
            args.add(long(value));
            args.add(long(npcId));
            Fire("SetMonsterInfo", args);
        }
        else
        {
            ixprobe::getInstance()->trace(
                "CheckMonster::SetMonsterByRow 没有设置合伙人 you can not win alone \n");
        }
        return;
    }
    if (!company())
        return;
    ixprobe::getInstance()->trace("CheckMonster::SetMonsterByRow DelMonster \n");
    Fire("DelMonster", script::ARGS(long(roleId)));
}

void CheckMonster::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind)
{
    // Other kinds of change are ignored; for -1 the whole row is judged again, so a role that left
    // the area is reported as gone.
    if (kind == -1)
        SetMonsterByRow(row);
}

bool CheckMonster::OnDelete()
{
    // The listener is taken off first, so the table cannot report to an object that is being
    // deleted.
    if (m_table)
    {
        m_table->DelEvent(this);
        m_table = nullptr;
    }
    m_company = nullptr;
    return Item::OnDelete();
}

const script::MemberTable& CheckMonster::scriptMemberTable()
{
    using M = script::Members<CheckMonster>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CheckMonster, Item>({
        M::method("SetCompany",
                  [](CheckMonster& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetCompany(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item told SetMonsterInfo, DelMonster and DelAll; reports every role again"),
        M::method("ChangeArea",
                  [](CheckMonster& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.ChangeArea(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(area) the player's area: the company gets DelAll, then the area's monsters"),
    });
    return t;
}
