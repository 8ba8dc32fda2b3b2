#pragma once
// The game library's process-wide table pointers and fixed game.mdb getters,
// each with the table it reads: written out here, not taken from the
// library, so that a pointer the library leaves out of what it does with
// all of them shows in the tests.
#include "gamestatic/dbtableptr.h"

namespace dbtablelist
{
struct Named
{
    CDBTablePtr* ptr;
    const char* table;
};
inline const Named kPointers[] = {
    {&CDBTablePtr::eff_environeff, "eff_environeff"},
    {&CDBTablePtr::eff_monstertype, "eff_monstertype"},
    {&CDBTablePtr::eff_pickup_scale, "eff_pickup_scale"},
    {&CDBTablePtr::eff_snd, "eff_snd"},
    {&CDBTablePtr::eff_weapon_dunqi, "eff_weapon_dunqi"},
    {&CDBTablePtr::effect_relation, "effect_relation"},
    {&CDBTablePtr::effectdef, "effectdef"},
    {&CDBTablePtr::subeffect_bind, "subeffect_bind"},
    {&CDBTablePtr::subeffect_main, "subeffect_main"},
    {&CDBTablePtr::subeffect_transform, "subeffect_transform"},
    {&CDBTablePtr::attdef, "attdef"},
    {&CDBTablePtr::parts_resistdef, "parts_resistdef"},
    {&CDBTablePtr::statedef, "statedef"},
    {&CDBTablePtr::SkillLev, "SkillLev"},
};

using FixedGetter = xref<TBDATA::CDBRow>& (*)(xref<TBDATA::CDBRow>&, int, const void*);
struct Fixed
{
    FixedGetter get;
    const char* table;
};
inline const Fixed kFixed[] = {{CDBTablePtr::GetRowPtr_Buff, "buffer"},
                               {CDBTablePtr::GetRowPtr_CountTrigger, "CountTrigger"},
                               {CDBTablePtr::GetRowPtr_CanDoEd, "CanDoEd"},
                               {CDBTablePtr::GetRowPtr_MapInfo, "MapInfo"}};
} // namespace dbtablelist
