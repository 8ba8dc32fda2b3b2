#pragma once
// CheckMonster ("CheckMonster", item name "gamingcheckmonster"): keeps a
// page item, the company, told about the monsters of the player's area. It
// follows rolescp of k_g_server.mdb; a role whose NPC definition (npcdeftb
// of npcdef.mdb, column 23) is marked is reported with "SetMonsterInfo"
// while it is in the current area and "DelMonster" once elsewhere;
// "ChangeArea" clears the company's list ("DelAll") and reports again.
//
// The company is held counted and read through the item tree's destroyed
// test: a deleted company reads as none and is told nothing.
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class CheckMonster : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(CheckMonster, "CheckMonster", Item, Item)
    SCRIVO_MEMBER_TABLE(CheckMonster, Item)

public:
    CheckMonster() = default;
    ~CheckMonster() override = default;

    void OnCreated() override;
    bool OnDelete() override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;

    // A null item keeps the company; the table is opened again and every
    // role reported.
    void SetCompany(Item* item);
    void ChangeArea(long area);
    void SetMonsterByRow(TBDATA::CDBRow* row);
    Item* company() const { return m_company && !m_company->isDestroyed() ? m_company.get() : nullptr; }
    int32_t area() const { return m_area; }

private:
    // The row handles of one report's lookups. The item keeps one set from
    // report to report and lets its rows go at the end of each, where
    // handles made for the report would go; a report run from inside
    // another's event makes its own.
    enum Lookup
    {
        kRolessvp,
        kNpcdeftb,
        kRolesvp,
        kLookups
    };
    struct Lookups
    {
        xref<TBDATA::CDBRow> handles[kLookups];
    };
    class LentLookups;

    void Fire(const char* event, const script::ARGS& args);

    int32_t m_area = -1;
    script::VREFT<Item> m_company;
    xref<TBDATA::CDBTable> m_table;
    Lookups m_lookups;
    bool m_lookupsLent = false;
};
