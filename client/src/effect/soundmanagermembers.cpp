// The script members of SoundManager and its body set-up from the role
// tables.
#include <cstdio>
#include <string>

#include "effect/effectgroup.h"
#include "effect/effectmanager.h"
#include "effect/soundmanager.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "lm3drenderable.h"
#include "screen.h"
#include "soundmgr.h"
#include "window.h"
#include "winmsgbox.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<SoundManager>;

// Maps script calls onto a SoundManager and fills one from the role tables. A scripted call finds
// its lambda in the member table; where arguments are needed, their count is checked first, then
// they are converted and handed to the manager's own method or field. SETBODYID is the larger
// path: the role row gives a definition id, and that id picks monster set-up or human set-up with
// sex, weapon, default parts and a watched appearance row. The volume methods go past the manager
// to the process-wide g_SoundMgr, so they affect more than one body.
constexpr const char* kGameDb = "game.mdb";
// NPC chat sounds sit this high above the role's own height.
constexpr float kChatAbove = 1.5f;
// The default appearance parts of the role's pack script.
constexpr long kWaistPart = 5;
constexpr long kLegsPart = 6;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

int Int(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The default appearance id of a part from the pack script, when it answers
// one.
bool DefaultPart(Item* pack, int roleId, bool female, long part, int& out)
{
    // The script function receives role id, sex as 1 or 0, then part, in that order.
    script::ARGS args{long(roleId)};
    args.add(long(female ? 1 : 0));
    args.add(part);
    script::CFUNRESULT r = pack->scriptprc("GetDefRoleParts", args);
    // Without a call or a returned value, out keeps what it held, so a caller's earlier default
    // survives a pack that gives no answer.
    if (!r.IsCall() || !r.hasValue())
        return false;
    out = int(r.value()->to_long());
    return true;
}

// Shared by the method and the setter called name, so both store the name and register the manager
// as a parent variable. The setter turns the Ret into a bool.
Ret NameMethod(SoundManager& m, MemberArgs& a)
{
    // With no argument nothing is touched: neither the name nor the parent variable changes.
    if (a.count() < 1)
        return Ret::err();
    m.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&m, 41);
    return Ret::ok();
}

// The process-wide sound manager with the item's window as its device's
// window, or null.
C3DSoundMgr* SoundDevice(SoundManager& m)
{
    // Without a sound manager the callers skip their volume change and still answer ok to the
    // script.
    if (!g_SoundMgr)
        return nullptr;
    Window* window = m.getWindow();
    // The parameter block belongs to the shared manager, so each call overwrites the window left
    // by the previous caller. An item without a window stores a null handle.
    g_SoundMgr->GetSndParam()->hWnd = window ? window->getHWnd() : nullptr;
    return g_SoundMgr;
}

// Sets an item argument's source to the text; other arguments are left.
void SetSrcOf(MemberArgs& a, int i, const std::string& text)
{
    script::ScriptObject* o = a.object(i);
    // A null argument or an object that doesn't answer to Item is skipped, so a script can pass a
    // filler in a position it doesn't want written.
    if (!o || !o->QueryInterface("Item"))
        return;
    if (auto* item = dynamic_cast<Item*>(o))
        item->setSrc(text.c_str());
}

std::string Decimal(long v)
{
    return std::to_string(v);
}
std::string Fixed(float v)
{
    char text[64];
    // %f writes six decimals, so 0.5 becomes "0.500000". The largest float has 39 digits before
    // the point; with sign, point, decimals and terminator that is 48 characters, which fits the
    // 64.
    std::snprintf(text, sizeof text, "%f", double(v));
    return text;
}

// Takes the setter as a member pointer, so SetBags, SetShoe and SetSubWeapon share one argument
// check and one conversion to a terminated string.
Ret Folder(SoundManager& m, MemberArgs& a, bool (SoundManager::*set)(const char*))
{
    if (a.count() < 1)
        return Ret::err();
    (m.*set)(std::string(a.text(0)).c_str());
    // The setter's bool is not passed on; a script sees ERR here just for a missing argument.
    return Ret::ok();
}
} // namespace

// Reads the role's row, branches on monster or human, then sets the chat height for both. A false
// return can come after some members have already changed, since nothing is rolled back; the chat
// height is set last and keeps its former value on those paths.
bool SoundManager::SETBODYID(int roleId)
{
    // Stored before the lookup, so the new id stays even when the role row is not found.
    m_iRoleId = roleId;
    // A 32-bit copy whose address serves as the key of both the rolescp and the role_show rows.
    const int32_t key = roleId;
    xref<TBDATA::CDBRow> role(new TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &key, 0));
    if (!role->IsValid())
    {
        probe()->traceLevel(kEffectTraceLevel, "SoundManager::SETBODYID rolescp 没有这个角色 %d\n", roleId);
        return false;
    }
    // Column 5 holds the role definition id, which decides the branch below, the weapon and the
    // position row.
    m_iRoleDefId = role->GetInt(5);
    if (IsMonsterRoleDef(m_iRoleDefId))
    {
        SetMen(1);
        SetMonsterType(unsigned(m_iRoleDefId));
    }
    else
    {
        SetMen(0);
        // The relation is chosen on the row before its relate table is fetched; the selection
        // below uses the same name.
        role->ReSetRelate("rolesvp");
        xref<TBDATA::CRelateTable> related = role->GetRelateTable();
        // A missing relate table ends the set-up, whereas a table without rows just leaves the sex
        // as it was.
        if (!related)
            return false;
        if (related->SelectRelate("rolesvp") && related->GetRowCount() > 0)
            if (xref<TBDATA::CDBRow> first = related->GetDbRow(0))
                SetSex(first->GetInt(2));
        // A negative index means the definition id belongs to no class. It must be stopped here,
        // because the index goes on to the weapon lookup.
        const int roleClass = CGameStatic::ClassIndex(m_iRoleDefId);
        if (roleClass < 0)
        {
            const std::string text = "k_g_server rolesp roledefid 不对，值为" + std::to_string(roleClass);
            MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
            return false;
        }
        SetWeapon(unsigned(WeaponIndexOfRoleClass(roleClass)));
        // No screen or no PACK_FUN item means the default waist and legs are left alone; the
        // set-up carries on.
        Item* pack = Screen::screen ? Screen::screen->find("PACK_FUN", 100) : nullptr;
        if (pack)
        {
            // m_bFemale goes into the query, which is why the sex is read from rolesvp before this
            // step.
            if (DefaultPart(pack, roleId, m_bFemale, kWaistPart, m_iDefaultWaist))
                probe()->traceLevel(kEffectTraceLevel, "SoundManager:: 腰的默认awortid为 %d \n",
                                    m_iDefaultWaist);
            if (DefaultPart(pack, roleId, m_bFemale, kLegsPart, m_iDefaultLegs))
                probe()->traceLevel(kEffectTraceLevel, "SoundManager:: 腿的默认awortid为 %d \n",
                                    m_iDefaultLegs);
        }
        // Called while m_showRow still holds the earlier row; the next line replaces it.
        StopListening();
        m_showRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "role_show", 0, &key, 0));
        if (m_showRow->IsValid())
        {
            // Registers this manager on the row, so it has to be a valid row and has to be kept in
            // the member rather than in a local.
            m_showRow->AddEvent(this, __FILE__, __LINE__);
            // Fields 6 and 7 are pushed through the change handler by hand, so the row's present
            // values are applied by the same code as later changes.
            OnFieldDataChang(m_showRow.get(), 6);
            OnFieldDataChang(m_showRow.get(), 7);
        }
    }
    // Definition ids below 100 are looked up under -1 instead: 250 stays 250, while 99 becomes -1.
    const int32_t posKey = m_iRoleDefId >= 100 ? m_iRoleDefId : -1;
    TBDATA::CDBRow pos(kGameDb, "RoleInfoPos", 0, &posKey, 0);
    // A row with 2.0 in column 1 gives 3.5; without a row the height is 1.5.
    m_fChatHeight = pos.IsValid() ? pos.GetFloat(1) + kChatAbove : kChatAbove;
    return true;
}

const script::MemberTable& SoundManager::scriptMemberTable()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays good. The lambdas capture nothing and get their manager as an argument, which lets all
    // managers share one table.
    static const script::MemberTable t = script::MemberTable::make<SoundManager, Item>({
        M::method("PlayNpcChat",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.PlayNpcChat(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(kind) an NPC greeting (0) or farewell (other), once the last one has ended"),
        M::method("SetEnvironment",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A negative number wraps when made unsigned: -1 arrives as 4294967295, far
                      // outside 0-7.
                      m.SetEnvironment(unsigned(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(ground 0-7) the ground letter of the footstep sounds; others are refused"),
        M::method("PrepareChangeWeapon",
                  [](SoundManager& m, MemberArgs&)
                  {
                      m.PrepareChangeWeapon();
                      return Ret::ok();
                  })
            .doc("() sounds bound to the weapon drop their link before it is exchanged"),
        M::method("GetFx_Param",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 13)
                          return Ret::err();
                      const DSFXI3DL2Reverb& p = m.GetReverb().param;
                      // The order matches SetFx_Param's arguments 0 to 11, so values read here can
                      // be handed back in the same positions. Entry 12, the reverb id, has no
                      // counterpart there.
                      const std::string texts[13] = {
                          Decimal(p.lRoom),          Decimal(p.lRoomHF),           Fixed(p.flRoomRolloffFactor),
                          Fixed(p.flDecayTime),      Fixed(p.flDecayHFRatio),      Decimal(p.lReflections),
                          Fixed(p.flReflectionsDelay), Decimal(p.lReverb),         Fixed(p.flReverbDelay),
                          Fixed(p.flDiffusion),      Fixed(p.flDensity),           Fixed(p.flHFReference),
                          Decimal(m.GetLastReverbId())};
                      for (int i = 0; i < 13; ++i)
                          SetSrcOf(a, i, texts[i]);
                      return Ret::ok();
                  })
            .doc("(13 items) the twelve reverb values and the last reverb id as the items' sources"),
        M::method("SetFx_Param",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 12)
                          return Ret::err();
                      // Reverb() gives a reference into the manager, so the assignment below
                      // changes its stored values directly.
                      DSFXI3DL2Reverb& p = m.Reverb().param;
                      auto f = [&](int i) { return float(a.toDouble(i)); };
                      auto l = [&](int i) { return LONG(a.toLong(i)); };
                      // Positions 0, 1, 5 and 7 are whole numbers and the rest floats, following
                      // the structure's field order. Moving one would shift a value into a field
                      // of another meaning.
                      p = DSFXI3DL2Reverb{l(0), l(1), f(2), f(3), f(4), l(5), f(6), l(7), f(8), f(9), f(10), f(11)};
                      return Ret::ok();
                  })
            .doc("(12 numbers) the twelve reverb values; the preset stays"),
        M::method("ShouldCreate",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_bCreate = Int(a, 0);
                      return Ret::ok();
                  })
            .doc("(on) nothing plays while it is 0"),
        M::method("SetEffMgr",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An argument that yields no item leaves the current effect manager in
                      // place, and the script still gets ok.
                      if (Item* item = ksc::ItemArgument(a, 0))
                          m.SetEffMgr(item);
                      return Ret::ok();
                  })
            .doc("(effect manager item) told the scene of the player's own character"),
        M::method("SetFXEnable",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_bReverbOn = Int(a, 0);
                      return Ret::ok();
                  })
            .doc("(on) whether new sounds get the reverb"),
        M::method("SetEnvironFX",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetFX(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(reverb id) a preset up to 999, else the snd_fx row's values"),
        M::method("DelSound",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.DelSound(Int(a, 0), std::string(a.text(1)).c_str());
                      return Ret::ok();
                  })
            .doc("(id, name) accepted; no effect"),
        M::method("SetTest",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_iTest = Int(a, 0);
                      return Ret::ok();
                  })
            .doc("(value) kept and given back only"),
        M::method("SetScene",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetScene(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(scene id) the scene's reverb; the player's own character also changes the music"),
        M::method("SetMusicVolume",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The second argument of SetMaxVolume picks the group: 0 here for music, 1
                      // in SetSndVolume for effects.
                      if (C3DSoundMgr* device = SoundDevice(m))
                          device->SetMaxVolume(float(a.toDouble(0)), 0);
                      return Ret::ok();
                  })
            .doc("(volume 0-1) of the music, for the whole process"),
        M::method("SetSndVolume",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (C3DSoundMgr* device = SoundDevice(m))
                          device->SetMaxVolume(float(a.toDouble(0)), 1);
                      return Ret::ok();
                  })
            .doc("(volume 0-1) of the sound effects, for the whole process"),
        M::method("SETBODYID",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A failed set-up is reported to the script as ERR, though members changed
                      // before the failure keep their new values.
                      return m.SETBODYID(Int(a, 0)) ? Ret::ok() : Ret::err();
                  })
            .doc("(role id) sets the sounds up from the role's tables; ERR without its rows"),
        M::method("SetBindObj",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      // The cast is made on the interface the object returns, not on the object
                      // itself. If either step gives null, the present binding is kept.
                      VREF renderable = o ? o->QueryInterface("LM3D_RenderAble") : VREF();
                      if (auto* object = dynamic_cast<LM3D_RenderAble*>(renderable.get()))
                          m.SetBindObj(object);
                      return Ret::ok();
                  })
            .doc("(model item) the body the sounds follow"),
        M::method("PlaySound",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const std::string name(a.text(1));
                      // Optional arguments are filled by position, so giving a later one means
                      // giving those before it. Two arguments alone mean no bone, part -1,
                      // following on and offset 0, 0, 0; a sixth sets x and leaves y and z at 0.
                      const std::string bone = a.count() >= 3 ? std::string(a.text(2)) : std::string();
                      const int part = a.count() >= 4 ? Int(a, 3) : -1;
                      const bool follow = a.count() >= 5 ? a.toLong(4) != 0 : true;
                      const float x = a.count() >= 6 ? float(a.toDouble(5)) : 0.0f;
                      const float y = a.count() >= 7 ? float(a.toDouble(6)) : 0.0f;
                      const float z = a.count() >= 8 ? float(a.toDouble(7)) : 0.0f;
                      m.PlaySound(Int(a, 0), name.c_str(), bone.c_str(), part, follow, x, y, z);
                      return Ret::ok();
                  })
            .doc("(kind, name[, bone, part, follow, x, y, z]) a sound of that kind on the body"),
        M::method("SetSoundPath",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Stored as given; no separator is added here.
                      m.m_sSoundPath = a.text(0);
                      return Ret::ok();
                  })
            .doc("(folder) the root of every sound path"),
        M::method("SetMen",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetMen(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(monster) whether the body is a monster; a human takes the human distances"),
        M::method("SetMonsterType",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetMonsterType(unsigned(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(monster role definition id) the monster's sound folder and distances"),
        M::method("SetWeapon",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The script passes a role class, while the manager's own SetWeapon takes a
                      // weapon index, hence the conversion. SETBODYID does the same with the class
                      // it derives.
                      m.SetWeapon(unsigned(WeaponIndexOfRoleClass(Int(a, 0))));
                      return Ret::ok();
                  })
            .doc("(role class) the weapon folder of the class"),
        M::method("SetSex",
                  [](SoundManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetSex(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(female) voice folder women/ or men/"),
        M::method("SetBags", [](SoundManager& m, MemberArgs& a) { return Folder(m, a, &SoundManager::SetBags); })
            .doc("(folder) the waist gear's sounds; empty for silence"),
        M::method("SetShoe", [](SoundManager& m, MemberArgs& a) { return Folder(m, a, &SoundManager::SetShoe); })
            .doc("(folder) the shoe gear's sounds; empty for silence"),
        M::method("SetSubWeapon",
                  [](SoundManager& m, MemberArgs& a) { return Folder(m, a, &SoundManager::SetSubWeapon); })
            .doc("(folder) the second folder of weapon sounds"),
        M::method("name", NameMethod).doc("(text) names the manager and makes it the body's variable, child 41"),
        M::setter("name", [](SoundManager& m, MemberArgs& a) { return NameMethod(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}
