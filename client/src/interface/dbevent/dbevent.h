#pragma once
// DbEvent ("DbEvent"): a script item with a table listener. When the
// watched field of a row the listener stands on changes, it runs its own
// "OnFieldDataChang"(tag, new value). Scripts switch it on and off
// ("OpenEvnet", 1 only is on) and pick the watch mode and field
// ("Surve_Role", "Surve_User"). The class binds its listener nowhere: C++
// code registers it on a row (WatchRow); deletion takes it off again.
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class DbEvent : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(DbEvent, "DbEvent", Item, Item)
    SCRIVO_MEMBER_TABLE(DbEvent, Item)

public:
    DbEvent() = default;
    ~DbEvent() override = default;

    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;
    bool OnDelete() override;
    // Registers the listener on the row and keeps it as the watched row.
    void WatchRow(const xref<TBDATA::CDBRow>& row);

    void OpenEvent(long flag) { m_enabled = flag == 1; }
    bool enabled() const { return m_enabled; }
    int32_t mode() const { return m_mode; }
    int32_t field() const { return m_field; }
    // Mode 1 (role) or 2 (user); the field index when one is given.
    void Survey(int32_t mode, const long* field)
    {
        m_mode = mode;
        if (field)
            m_field = int32_t(*field);
    }

private:
    int32_t m_mode = 0;
    int32_t m_field = -1;
    int32_t m_tag = -1;
    bool m_enabled = true;
    xref<TBDATA::CDBRow> m_row;
};
