// DbEvent: the watched field's changes handed to the page.
#include "dbevent.h"

#include <string>

// Passes changes of one watched table field on to the script as an event. WatchRow puts the
// listener on a row, Survey names the field, and OnFieldDataChang lets a change through while
// notices are on and the field matches. The script methods at the end change that same state by
// way of small helper functions. OnDelete takes the listener off the row again.
void DbEvent::OnFieldDataChang(TBDATA::CDBRow* row, int field)
{
    if (!m_enabled || field != m_field || !row)
        return;
    script::ARGS args;
    args.add(long(m_tag));
    args.add(long(row->GetInt(field)));
    // The script's handler may drop the last other reference to this item; this one keeps it alive
    // until the call returns.
    script::VREFT<DbEvent> keep(this);
    scriptprc("OnFieldDataChang", args);
}

void DbEvent::WatchRow(const xref<TBDATA::CDBRow>& row)
{
    // The old row is left before the new one is stored, since DelEvent needs the old pointer.
    // Passing a null row therefore just ends the watch.
    if (m_row)
        m_row->DelEvent(this);
    m_row = row;
    if (m_row)
        m_row->AddEvent(this, __FILE__, __LINE__);
}

bool DbEvent::OnDelete()
{
    // This comes before the base class's deletion: a row that outlives this item must not keep it
    // as a listener.
    if (m_row)
    {
        m_row->DelEvent(this);
        m_row = nullptr;
    }
    return Item::OnDelete();
}

namespace
{
script::Ret survey(DbEvent& e, script::MemberArgs& a, int32_t mode)
{
    // The field counts with exactly one argument. With none or several, Survey gets a null pointer
    // and the earlier field stays, while the mode changes in either case.
    const long field = a.count() == 1 ? a.toLong(0) : 0;
    e.Survey(mode, a.count() == 1 ? &field : nullptr);
    return script::Ret::ok();
}
script::Ret openEvent(DbEvent& e, script::MemberArgs& a)
{
    // Any other number of arguments leaves the switch as it is and still answers ok.
    if (a.count() == 1)
        e.OpenEvent(a.toLong(0));
    return script::Ret::ok();
}
script::Ret nameItem(DbEvent& e, script::MemberArgs& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    e.setName(std::string(a.text(0)).c_str());
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& DbEvent::scriptMemberTable()
{
    using M = script::Members<DbEvent>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<DbEvent, Item>({
        M::method("OpenEvnet", openEvent).doc("(flag) 1 switches the field notices on, anything else off"),
        M::method("name", nameItem),
        M::method("Surveillance", [](DbEvent&, MemberArgs&) { return Ret::ok(); }),
        M::method("Surve_Role", [](DbEvent& e, MemberArgs& a) { return survey(e, a, 1); })
            .doc("([field]) role watch mode; the field index when given"),
        M::method("Surve_User", [](DbEvent& e, MemberArgs& a) { return survey(e, a, 2); })
            .doc("([field]) user watch mode; the field index when given"),
        M::method("SetUserId",
                  [](DbEvent& e, MemberArgs&) { return e.mode() == 2 ? Ret::ok() : Ret::norun(); }),
        M::method("SETBODYID",
                  [](DbEvent& e, MemberArgs&) { return e.mode() == 1 ? Ret::ok() : Ret::norun(); }),
        M::method("GetIndex", [](DbEvent&, MemberArgs&) { return Ret::integer(100); }).doc("() 100"),
        // Assigning "name" or "OpenEvnet" calls the method of that name.
        M::setter("name", [](DbEvent& e, MemberArgs& a) { return nameItem(e, a).kind() != Ret::Err; }),
        M::setter("OpenEvnet", [](DbEvent& e, MemberArgs& a) { return openEvent(e, a), true; }),
        M::event("OnFieldDataChang", "(tag, new value) the watched field of the watched row changed"),
    });
    return t;
}
