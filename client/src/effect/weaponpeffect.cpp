/*
 * Makes, shows and clears the composed effects and trails on a character's weapon models. A weapon
 * change comes in two steps: the prepare call clears the slots and loads their scales and trail
 * switches from the tables, and the completion call makes the effects for the particle id in the
 * role's role_show row. Between the two, requests for effects are dropped. A later change of that
 * id in the watched row takes the same path through CreateParticleFromInfo. The slots hold the
 * shared state: their scales outlive a change of id, while each slot's own show flag is combined
 * with the flag for all.
 */
#include "effect/weaponpeffect.h"

#include <cmath>
#include <cstdlib>

#include "actioninterface.h"
#include "d3dx9math.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "k3dbladestrip.h"
#include "lm3dblade.h"
#include "lm3drenderable.h"
#include "lm3dskinmodel.h"
#include "screen.h"

namespace
{
constexpr char kGameDb[] = "game.mdb";
constexpr int kParticleColumn = 24;
constexpr char kTrailBoneA[] = "hezi01";
constexpr char kTrailBoneB[] = "hezi02";

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// Opens the row whose field keyField equals key. A missing record shows in IsValid, so callers
// test that and not the reference.
xref<TBDATA::CDBRow> OpenRow(const char* db, const char* table, int keyField, int32_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyField, &key, 0));
}

// The first row of a select, or null.
xref<TBDATA::CDBRow> FirstRow(const char* db, const std::string& select)
{
    TBDATA::CDBTable table;
    table.Select(db, select.c_str());
    if (table.GetRowCount() < 1)
        return {};
    // Both a null row and an invalid one become an empty reference, so here the caller needs only
    // the one test.
    xref<TBDATA::CDBRow> row = table.GetRow(0);
    return row && row->IsValid() ? row : xref<TBDATA::CDBRow>();
}

// A text column as a std::string; null gives "" (and sets isNull).
std::string Text(const TBDATA::CDBRow& row, int column, bool* isNull = nullptr)
{
    // isNull keeps a null column apart from an empty text, which the returned string alone cannot
    // do.
    const char* s = row.GetString(column);
    if (isNull)
        *isNull = s == nullptr;
    return s ? s : "";
}
} // namespace

Weapon_P_Effect::Weapon_P_Effect() = default;

Weapon_P_Effect::~Weapon_P_Effect()
{
    // OnDelete normally ran; one destroyed without it still lets its
    // effects, trails and row go.
    ClearSlots(true);
    DetachRoleShow();
}

int Weapon_P_Effect::QueryInterface2(uint64_t id, void** out)
{
    if (id == Weapon_P_EffectInterface::kId)
    {
        // The cast matters with several base classes: the void pointer must carry the address of
        // the interface part, since the caller casts it straight back to that interface.
        if (out)
            *out = static_cast<Weapon_P_EffectInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

void Weapon_P_Effect::OnCreat()
{
    Item::OnCreat();
    // Until this has run there are no slots, which is why the slot methods test the vector's size
    // as well as the fixed count.
    m_slots.resize(kSlots);
    ClearSlots(true);
}

bool Weapon_P_Effect::OnDelete()
{
    ClearSlots(true);
    DetachRoleShow();
    return Item::OnDelete();
}

// An action that is still referenced but already destroyed counts as absent, so callers have only
// null to test.
LM3D_RenderAble* Weapon_P_Effect::GetAction() const
{
    LM3D_RenderAble* action = m_pAction.get();
    return action && !action->isDestroyed() ? action : nullptr;
}

void Weapon_P_Effect::SetAction(LM3D_RenderAble* action)
{
    m_pAction = action;
}

void Weapon_P_Effect::SetSndMgr(Item* item)
{
    m_SndMgr = HeldFace<SoundManagerInterface>::Query(item);
}

void Weapon_P_Effect::SetEffMgr(Item* item)
{
    m_EffMgr = HeldFace<EffectManagerInterface>::Query(item);
}

// ---- the model manager's calls ----

void Weapon_P_Effect::PrepareChangeWeapon(int32_t roleId)
{
    probe()->trace("Weapon_P_Effect::PrepareChangeWeapon iRoleId %d\n", roleId);
    m_bChangingWeapon = 1;
    if (EffectManagerInterface* eff = m_EffMgr.get())
        eff->PrepareChangeWeapon();
    if (SoundManagerInterface* snd = m_SndMgr.get())
        snd->PrepareChangeWeapon();
    // The watch on the row stays in place while the role is the same. For a new role the old row
    // is detached first, because DetachRoleShow works on the reference that the next assignment
    // replaces.
    if (roleId != m_iRoleId)
    {
        m_iRoleId = roleId;
        DetachRoleShow();
        m_roleShow = OpenRow(CGameStatic::kServerDb, "role_show", 0, roleId);
        if (m_roleShow)
            m_roleShow->AddEvent(this, __FILE__, __LINE__);
    }
    xref<TBDATA::CDBRow> role = OpenRow(CGameStatic::kServerDb, "rolescp", 0, roleId);
    if (role->IsValid())
        ResetWeaponInfoByRDefId(role->GetInt(5));
    else
        probe()->traceLevel(302, "Weapon_P_Effect初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
}

void Weapon_P_Effect::ChangeWeaponOk(int32_t goodsId)
{
    probe()->trace("Weapon_P_Effect::ChangeWeaponOk iGoodsId %d\n", goodsId);
    // Must be cleared before the effects are requested below, since CreateParticleFromInfo drops
    // every request while it is set.
    m_bChangingWeapon = 0;
    if (Item* parent = getParent())
        parent->scriptprc("ChangeWeaponOk_SelectRole", script::ARGS());
    xref<TBDATA::CDBRow> show = OpenRow(CGameStatic::kServerDb, "role_show", 0, m_iRoleId);
    if (show->IsValid())
        CreateParticleFromInfo(show->GetInt(kParticleColumn));
}

void Weapon_P_Effect::SetWeaponPartShow(int32_t position, int32_t shown)
{
    if (position < 0 || position >= kSlots || size_t(position) >= m_slots.size())
        return;
    // The wish is stored even while everything is hidden. With shown 1 and m_bAllShow 0 the slot
    // stays hidden now, and a later SetAllShow(1) brings it up.
    m_slots[size_t(position)].iShow = shown;
    ShowSlot(position, shown && m_bAllShow);
}

void Weapon_P_Effect::OnFieldDataChang(TBDATA::CDBRow* row, int field)
{
    if (!row || field != kParticleColumn)
        return;
    const int id = row->GetInt(kParticleColumn);
    // During a weapon change this makes nothing; ChangeWeaponOk reads the same column again once
    // the change is over.
    CreateParticleFromInfo(id);
    probe()->trace("Weapon_P_Effect::OnFieldDataChang iEffId %d\n", id);
}

// ---- weapon tables ----

void Weapon_P_Effect::ResetWeaponInfoByRDefId(int roleDefId)
{
    // Clearing comes before the table lookups, so a weapon without an index row is left with zero
    // scales and therefore gets no effects or trails.
    ClearSlots(true);
    m_iWeaponIndex = CGameStatic::ClassIndex(roleDefId);
    xref<TBDATA::CDBRow> index = OpenRow(kGameDb, "weapon_p_index", 0, m_iWeaponIndex);
    if (!index->IsValid())
        return;
    xref<TBDATA::CDBRow> scales;
    xref<TBDATA::CDBRow> show = OpenRow(CGameStatic::kServerDb, "role_show", 0, m_iRoleId);
    if (show->IsValid())
    {
        std::string select = "SELECT * FROM ItemDisplay WHERE ";
        // Columns 8 to 13 of the role_show row are matched with AwtorId0 to AwtorId5. Values 5 and
        // 7 in the first two begin the condition as "AwtorId0=5 AND AwtorId1=7".
        for (int i = 0; i < 6; ++i)
            select += (i ? " AND AwtorId" : "AwtorId") + std::to_string(i) + "=" +
                      std::to_string(show->GetInt(8 + i));
        if (xref<TBDATA::CDBRow> display = FirstRow(CGameStatic::kGoodsDb, select))
        {
            // The chain runs from the display row's key to the goods item that uses it (ItemExtend
            // field 8), and from that item's own key to its row of scales. If a link is missing,
            // the scales of the index row are used.
            xref<TBDATA::CDBRow> extend = OpenRow(CGameStatic::kGoodsDb, "ItemExtend", 8, display->GetInt(0));
            if (extend->IsValid())
            {
                const int entry = extend->GetInt(0);
                probe()->trace("Weapon_P_Effect::ResetWeaponInfoByRDefId 武器的entryid %d \n", entry);
                scales = OpenRow(kGameDb, "weapon_p_scale", 0, entry);
                if (scales->IsValid())
                    probe()->trace("Weapon_P_Effect::ResetWeaponInfoByRDefId 应用entryid 的缩放 \n");
            }
        }
    }
    // Column p + 1 belongs to position p, as column 0 is the key. Positions from kIndexedSlots on
    // keep the scale 0 from the clearing above and so are passed over when effects are made.
    for (int p = 0; p < kIndexedSlots && size_t(p) < m_slots.size(); ++p)
    {
        WeaponEffectSlot& slot = m_slots[size_t(p)];
        const WeaponIndexValue v = weaponp::DecodeIndexValue(index->GetFloat(p + 1));
        slot.iBlade = v.iBlade;
        // The index row decides whether a position is used at all; the item's own row can only
        // replace the scale of a position already in use. A replacement of 0.05 or less still
        // switches the position off later.
        if (v.fScale > kMinScale)
            slot.fScale = scales && scales->IsValid() ? scales->GetFloat(p + 1) : v.fScale;
    }
}

// ---- making the effects ----

Item* Weapon_P_Effect::WeaponModel(int position) const
{
    LM3D_RenderAble* action = GetAction();
    void* out = nullptr;
    if (!action || !action->QueryInterface2(ActionInterface::kId, &out) || !out)
        return nullptr;
    Item* model = static_cast<ActionInterface*>(out)->GetPartValue(position);
    return model && !model->isDestroyed() ? model : nullptr;
}

// Splits the id into group and variant, so 123 gives group 12 and variant 3, then fills each slot
// that has a scale and a loaded model. The scales must already have been set by
// ResetWeaponInfoByRDefId.
void Weapon_P_Effect::CreateParticleFromInfo(int particleId)
{
    // Set before the early returns, so the manager hears of the id even for a repeat or during a
    // weapon change: id 0 passes 1, id 123 passes 0.
    if (EffectManagerInterface* eff = m_EffMgr.get())
        eff->SetBladeOn(particleId < 1 ? 1 : 0);
    if (m_bChangingWeapon || particleId == m_iCurEffId)
        return;
    // The scales stay, since they belong to the weapon and not to the particle id. The id is
    // stored only afterwards because ClearSlots resets it to -1.
    ClearSlots(false);
    m_iCurEffId = particleId;
    if (particleId == 0)
        return;
    const int group = particleId / 10;
    const int variant = particleId % 10;
    if (!GetAction())
        return;
    xref<TBDATA::CDBRow> groupRow = OpenRow(kGameDb, "weapon_p_group", 0, group);
    if (!groupRow->IsValid())
        return;
    // The nearest effect group and the files, the same for every position.
    EffectGroup* effectGroup = EffectGroup::FindForItem(this);
    ReadEffectFiles(*groupRow, variant);
    for (int p = 0; p < int(m_slots.size()); ++p)
    {
        WeaponEffectSlot& slot = m_slots[size_t(p)];
        if (!(slot.fScale > kMinScale))
            continue;
        Item* model = WeaponModel(p);
        if (!model)
        {
            probe()->trace("Weapon_P_Effect::ChangeWeaponOk 找不到武器的对象，武器id为 %d index为 %d\n",
                           m_iWeaponIndex, p);
            continue;
        }
        if (slot.iBlade)
            MakeTrail(slot, model, group, variant);
        MakeEffects(slot, p, model, effectGroup);
        // Composed effects start visible: only a hidden position has its
        // new effects hidden. The trail is shown or hidden either way.
        const bool shown = slot.iShow && m_bAllShow;
        if (!shown)
            ShowEffects(slot, false);
        ShowTrail(slot, shown);
    }
}

// Every table and bone check comes before a blade is taken from the pool, so a weapon that cannot
// carry a trail borrows nothing.
void Weapon_P_Effect::MakeTrail(WeaponEffectSlot& slot, Item* model, int group, int variant)
{
    if (slot.pBlade)
    {
        EffectGroup::ItemOutOfWork(slot.pBlade.get());
        slot.pBlade = nullptr;
    }
    // Groups a hundred apart share a trail row: groups 12 and 112 both read row 12.
    xref<TBDATA::CDBRow> row = OpenRow(kGameDb, "weapon_p_blade", 0, group % 100);
    if (!row->IsValid())
        return;
    bool noTexture = false, noShader = false, noColour = false;
    const std::string texture = Text(*row, 1, &noTexture);
    const std::string shader = Text(*row, 2, &noShader);
    auto* skin = dynamic_cast<LM3D_SkinModel*>(model);
    if (noTexture || !skin || skin->FindBoneByName(kTrailBoneA) == -1 ||
        skin->FindBoneByName(kTrailBoneB) == -1)
        return;
    auto* blade = dynamic_cast<KSBlade*>(EffectGroup::GetBlade(this));
    if (!blade)
        return;
    slot.pBlade = blade;
    EffectGroup::ItemOnWork(blade);
    const std::string colour = Text(*row, 2 + variant, &noColour);
    // The colour is hexadecimal text, so "FF8000" becomes 0xFF8000. A null column leaves the
    // blade's colour as it is.
    if (!noColour)
        blade->set_CustomColor(uint32_t(std::strtoul(colour.c_str(), nullptr, 16)));
    blade->set_GroupType(8);
    blade->SetSkeletonSampler(skin, kTrailBoneB, kTrailBoneA);
    if (!noShader)
        blade->LM3D_Blade::SetShader(qfx_singlebyte::XString(shader.c_str()), 0);
    blade->setSrc((m_sResPath + texture).c_str());
}

// Each effect takes a pair of columns, the offset file first: effect 0 reads columns 2 and 3,
// effect 6 reads 14 and 15. In debug mode the names are used as given, without the variant.
void Weapon_P_Effect::ReadEffectFiles(TBDATA::CDBRow& groupRow, int variant)
{
    const bool debug = m_bDebug && !m_sDebugIni[0].empty();
    for (int i = 0; i < WeaponEffectSlot::kEffects; ++i)
    {
        EffectFiles& files = m_files[size_t(i)];
        if (debug)
        {
            files.sOffset = m_sDebugIni[size_t(i)];
            files.sComposed = m_sDebugCom[size_t(i)];
        }
        else
        {
            weaponp::MakeIniName(variant, groupRow.GetString(2 + 2 * i), files.sOffset);
            weaponp::MakeIniName(variant, groupRow.GetString(3 + 2 * i), files.sComposed);
        }
        // The name may have changed, so an offset read for an earlier request must not be used
        // again.
        files.bOffsetRead = false;
    }
}

// Reads the file on first use and then serves every position from the same copy. The reference
// points into files and shows new values after the next read.
const WeaponOffsetIni& Weapon_P_Effect::EffectOffset(EffectFiles& files)
{
    if (!files.bOffsetRead)
    {
        m_sOffsetPath.assign(m_sResPath).append("weapon_p_ini/").append(files.sOffset);
        files.offset = ReadOffsetIni(m_sOffsetPath.c_str());
        files.bOffsetRead = true;
    }
    return files.offset;
}

void Weapon_P_Effect::MakeEffects(WeaponEffectSlot& slot, int position, Item* model, EffectGroup* group)
{
    auto* target = dynamic_cast<LM3D_SkinModel*>(model);
    SubEffBindInfo bind;
    bind.iType = 3;
    bind.bEnable = 1;
    for (int i = 0; i < WeaponEffectSlot::kEffects; ++i)
    {
        EffectFiles& files = m_files[size_t(i)];
        if (files.sComposed.empty())
            continue;
        // Without an offset file the effect sits unscaled at its bone, because the slot's scale
        // enters only through Placement.
        K3Matrix4 placement = K3Matrix4::IDENTITY;
        const std::string* bone = nullptr;
        if (!files.sOffset.empty())
        {
            const WeaponOffsetIni& offset = EffectOffset(files);
            placement = weaponp::Placement(offset, slot.fScale);
            bone = &offset.sBone;
        }
        // The old effect goes even when there is no group to make a new one in, and the pointer is
        // nulled so that ClearSlots cannot delete it twice.
        delete slot.pEffects[size_t(i)];
        slot.pEffects[size_t(i)] = nullptr;
        if (group)
        {
            auto* composed = new ComposeEff(group, this);
            slot.pEffects[size_t(i)] = composed;
            // The binding is the same for most effects of a weapon: it is
            // written only when the bone changes.
            const std::string_view wanted = bone && !bone->empty() ? std::string_view(*bone) : kTrailBoneA;
            if (bind.sBone != wanted)
                bind.sBone.assign(wanted.data(), wanted.size());
            composed->Init(files.sComposed.c_str(), m_sResPath.c_str(), nullptr, &bind, target, &placement,
                           0);
        }
        probe()->trace(
            "Weapon_P_Effect::CreateParticleFromInfo index %d , i %d , strOffsetIni %s , strComIni %s\n",
            position, i, files.sOffset.c_str(), files.sComposed.c_str());
    }
}

void Weapon_P_Effect::ShowSlot(int position, int shown)
{
    if (position < 0 || size_t(position) >= m_slots.size())
        return;
    WeaponEffectSlot& slot = m_slots[size_t(position)];
    ShowEffects(slot, shown != 0);
    ShowTrail(slot, shown != 0);
}

void Weapon_P_Effect::ShowEffects(WeaponEffectSlot& slot, bool shown)
{
    for (ComposeEff* effect : slot.pEffects)
        if (effect)
            effect->SetVisible(shown);
}

void Weapon_P_Effect::ShowTrail(WeaponEffectSlot& slot, bool shown)
{
    if (KSBlade* blade = slot.pBlade.get())
    {
        blade->setVisible(shown);
        // No streak from where the weapon was while hidden.
        if (shown)
            if (k3d::_BladeStrip* strip = blade->get_Strip())
                strip->impl.Reset_Pos_Velocity();
    }
}

void Weapon_P_Effect::SetAllShow(int flag)
{
    m_bAllShow = flag;
    // Each slot's own flag is only read here, so positions hidden singly stay hidden when
    // everything is shown again.
    for (int p = 0; p < int(m_slots.size()); ++p)
        ShowSlot(p, m_slots[size_t(p)].iShow && m_bAllShow);
}

// Resetting the current id lets the same id be made again afterwards instead of being taken for a
// repeat. Trail switches and show flags are left alone in both modes.
void Weapon_P_Effect::ClearSlots(bool withScales)
{
    m_iCurEffId = -1;
    for (WeaponEffectSlot& slot : m_slots)
    {
        for (ComposeEff*& effect : slot.pEffects)
        {
            delete effect;
            effect = nullptr;
        }
        if (withScales)
            slot.fScale = 0.0f;
        if (slot.pBlade)
        {
            // The blade goes back to the pool while the slot still holds its reference, which is
            // dropped only after that.
            EffectGroup::ItemOutOfWork(slot.pBlade.get());
            slot.pBlade = nullptr;
        }
    }
}

// Unregisters before letting go of the row, so that its changes no longer reach this object.
// Calling it again does nothing.
void Weapon_P_Effect::DetachRoleShow()
{
    if (!m_roleShow)
        return;
    m_roleShow->DelEvent(this);
    m_roleShow = nullptr;
}

// ---- the developer tool ----

std::string Weapon_P_Effect_Tool::SetAwtorInfo(int entryId, int& roleShowKey)
{
    // Stays -1 only when the goods item has no ItemExtend row. If a later row is missing, the
    // caller still gets the key along with the message.
    roleShowKey = -1;
    std::string text = "武器序号是" + std::to_string(entryId) + " ";
    xref<TBDATA::CDBRow> extend = OpenRow(CGameStatic::kGoodsDb, "ItemExtend", 0, entryId);
    if (!extend->IsValid())
        return text + "itemextend表没有相应的记录";
    const int displayId = extend->GetInt(8);
    roleShowKey = extend->GetInt(1);
    xref<TBDATA::CDBRow> display = OpenRow(CGameStatic::kGoodsDb, "ItemDisplay", 0, displayId);
    xref<TBDATA::CDBRow> show = OpenRow(CGameStatic::kServerDb, "role_show", 0, roleShowKey);
    if (!display->IsValid() || !show->IsValid())
        return text + "ITEMDISPLAY或ROLE_SHOW表没有相应的记录";
    // Display columns 1 to 6 go to role_show columns 8 to 13, the same ones
    // ResetWeaponInfoByRDefId reads to find the display row again.
    for (int i = 0; i < 6; ++i)
        show->SetInt(8 + i, display->GetInt(1 + i));
    text += "武器类别为";
    if (Screen* screen = Screen::screen)
    {
        script::CFUNRESULT r =
            screen->scriptprc("TranslateRDefIdToWeaponName", script::ARGS(long(roleShowKey)));
        // The name is optional: if the script function is absent or returns no text, the
        // description simply ends after the label.
        if (r.IsCall() && r.hasValue())
            if (const char* name = r.value()->to_string())
                text += name;
    }
    return text;
}
