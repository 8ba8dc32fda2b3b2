// KsFsm's script vocabulary: one table of the machine's own methods (the
// wiring, flow and camera parts together), a second of the long-range
// weapon methods. A call goes to the own table, then the weapon table,
// then the item; an id neither table knows reaches the item's own members.
#include "ksfsm.h"
#include "ksfsmmembers.h"

const script::MemberTable& KsFsm::scriptMemberTable()
{
    static const script::MemberTable t = []
    {
        std::vector<script::MemberEntry> entries = fsmWiringMembers();
        std::vector<script::MemberEntry> flow = fsmFlowMembers();
        entries.insert(entries.end(), flow.begin(), flow.end());
        std::vector<script::MemberEntry> camera = fsmCameraMembers();
        entries.insert(entries.end(), camera.begin(), camera.end());
        return script::MemberTable::make<KsFsm, Item>(std::move(entries));
    }();
    return t;
}

const script::MemberTable& KsFsm::weaponMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<KsFsm, Item>(fsmWeaponMembers());
    return t;
}

const script::MemberTable* KsFsm::script_memberTable()
{
    return &scriptMemberTable();
}

script::CFUNRESULT KsFsm::KSWeapon_script_callfunc(int id, const script::Argument& args,
                                                   script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r;
    if (weaponMemberTable().call(*this, id, args, extra, r))
        return r;
    return script::CFUN_NORUN;
}

script::CFUNRESULT KsFsm::script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r;
    if (scriptMemberTable().call(*this, id, args, extra, r))
        return r;
    r = KSWeapon_script_callfunc(id, args, extra);
    if (r.IsCall())
        return r;
    return Item::script_callfunc(id, args, extra);
}

script::CFUNRESULT KsFsm::script_getvalue(int id)
{
    script::CFUNRESULT r;
    if (scriptMemberTable().get(*this, id, r))
        return r;
    return Item::script_getvalue(id);
}

bool KsFsm::script_setvalue(int id, script::ScriptObject* value, const char* name, script::ScrivoObject* owner)
{
    return scriptMemberTable().set(*this, id, value, name, owner) || Item::script_setvalue(id, value, name, owner);
}
