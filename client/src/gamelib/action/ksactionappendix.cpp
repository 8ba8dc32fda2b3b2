// ksAction's attachments: the five sub-models on bones, taking parts off,
// the visibility of attachments and body skin slots, the fashion matching
// of upper and lower body, part colours and textures.
//
// An attachment shows only when its own flag is set, its slot is shown with
// the body and the body item is visible.
#include <cstring>

#include "ixprobe.h"
#include "k3dmaterial.h"
#include "k3dtexturemgr.h"
#include "ksaction.h"
#include "lm3ddev.h"
#include "lm3dmodellink_bone.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// Gives an empty reference when there is no device or texture manager yet, so callers must be
// ready for a null texture.
REF<k3d::_Texture> loadTexture(const std::string& path)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    return textures ? textures->LoadTexture(path.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)
                    : REF<k3d::_Texture>();
}

// The fashion codes of a skin file's name (what follows its last
// backslash); null when the path has no backslash.
const char* fileName(const char* path)
{
    const char* slash = path ? std::strrchr(path, '\\') : nullptr;
    return slash ? slash + 1 : nullptr;
}

// A plain, case-sensitive search anywhere in the name; the codes need no fixed position.
bool has(const char* name, const char* what)
{
    return std::strstr(name, what) != nullptr;
}

// Sorts upper-body names for MetchCheck: -1 without "P3", 1 with "V2", 2 otherwise.
int upperCode(const char* name)
{
    if (!has(name, "P3"))
        return -1;
    return has(name, "V2") ? 1 : 2;
}

// Sorts lower-body names: -1 without "P4". "V1" is tested before "B", so a name holding both gets
// 2, a code that matches no upper body.
int lowerCode(const char* name)
{
    if (!has(name, "P4"))
        return -1;
    if (has(name, "V1"))
        return 2;
    return has(name, "B") ? 3 : 1;
}

LM3D_RenderAble* renderAble(Item* item)
{
    return dynamic_cast<LM3D_RenderAble*>(item);
}
} // namespace

// Fills an attachment slot with a part and lets Show_Appendix or Show_Appendix2 load it. With
// reuse set, the model already in the slot is loaded again in place; otherwise it is deleted and
// made anew. The part must not be null, and its slot must be 0 to 4.
uint8_t ksAction::CreateAppendix(int32_t partId, const ksaction::PartDef* part, bool reuse)
{
    const int32_t slot = part->slot;
    if (slot < 0 || slot >= kSubModels)
    {
        alert(part->kind == 2 && !reuse ? "数据库定义超过附件最大数目!partsid = %d"
                                        : "数据库定义超过附件最大数目partsid = %d",
              partId);
        return 0;
    }
    if (!reuse && m_aSubModels[slot])
    {
        // The item leaves the tree through del() before the reference is dropped; clearing the
        // reference alone would not ask the tree to remove it.
        m_aSubModels[slot]->del();
        m_aSubModels[slot] = nullptr;
    }
    if (!m_aSubModels[slot])
    {
        Item* made = __NEW(__FILE__, __LINE__, part->kind == 2 ? "skinmodel" : "fmodel", this, false);
        if (!made)
            return 0;
        // The parent is set only if the factory has not done so already.
        if (!made->getParent())
            made->setParent(this, nullptr);
        m_aSubModels[slot] = made;
        // The kind stored here is not the part's own: a skinned attachment is 1 and a static one
        // 2. The act code plays and steps only slots of kind 1.
        m_aSubKinds[slot] = part->kind == 2 ? 1 : 2;
        m_subShown[slot] = 1;
        if (part->kind == 2)
            if (auto* skin = dynamic_cast<LM3D_SkinModel*>(made))
                skin->set_BoneQuality(2);
    }
    Item* sub = m_aSubModels[slot].get();
    auto shader = [&]
    {
        if (!m_sSubShader.empty())
            if (LM3D_RenderAble* r = renderAble(sub))
                r->SetShader(qfx_singlebyte::XString(m_sSubShader.c_str()), m_nSubShaderParam);
    };
    // The cast must fit the part's kind: when a reused slot holds the other class of model, it
    // yields null and the Show call returns 0.
    if (part->kind == 2)
    {
        const uint8_t shown = Show_Appendix(part, partId, dynamic_cast<LM3D_SkinModel*>(sub));
        shader();
        return shown;
    }
    shader();
    return Show_Appendix2(part, partId, dynamic_cast<LM3D_FModel*>(sub));
}

namespace
{
// The slot of the attachment, -1 when none holds it.
int slotOf(const script::VREFT<Item>* subs, const Item* sub)
{
    // Compared by address, so a model that is not an attachment gets -1 and its caller skips the
    // visibility record and the weapon effect.
    for (int i = 0; i < ksAction::kSubModels; ++i)
        if (subs[i].get() == sub)
            return i;
    return -1;
}
} // namespace

// Loads a skinned attachment: skeleton, skin slot 0 with its two textures, default act, then the
// bone link. A missing definition, folder or skeleton returns 0 before the model is touched and
// before the owner hears of a change.
uint8_t ksAction::Show_Appendix(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model)
{
    if (!model || !part)
        return 0;
    const ksaction::ModelDef* def = ksaction::findModelDef(part->modelDef);
    if (!def)
    {
        probe()->trace(" actionmanager 没有找到modeldef的相关记录 partsid = [%d] \n", partId);
        return 0;
    }
    if (def->folder.empty())
        return 0;
    const std::string modelDir = m_sUserRootPath + def->folder + "\\";
    const std::string actDir = m_sActRootPath + def->folder + "\\";
    if (def->skeleton.empty())
    {
        probe()->trace("ActionManager::Show_Appendix read parts 2 err");
        return 0;
    }
    const std::string skeleton = NormalisePath(modelDir + def->skeleton);
    probe()->traceLevel(303, "ActionManager显示部件,设置骨骼文件[%s] \n", skeleton.c_str());
    model->set_Skeleton(skeleton.c_str());
    model->set_SkinCount(kPartSlots);
    model->setVisible(true);
    model->set_Skin(0, NormalisePath(modelDir + part->skin).c_str(), false);
    model->set_Texture(0, 0, 0, loadTexture(NormalisePath(modelDir + part->texture)).get());
    model->set_Texture(0, 0, 1, loadTexture(NormalisePath(modelDir + part->highlight)).get());
    model->set_ActPart(0, NormalisePath(actDir + def->act).c_str());
    // The link names a bone of this body, not of the attachment, so the body's skeleton decides
    // where it hangs. With no bone in the definition the present link stays.
    if (!def->linkBone.empty())
        model->set_Link(new LM3D_ModelLink_Bone(this, def->linkBone.c_str()));
    const int32_t visible = def->visible;
    model->setVisible(visible != 0);
    const int slot = slotOf(m_aSubModels, model);
    if (slot >= 0)
    {
        // The flag from the definition is recorded as the attachment's own wish, even if the body
        // is hidden now.
        m_subVisible[slot] = visible;
        if (m_pWeaponEff)
            m_pWeaponEff->SetWeaponPartShow(slot, visible);
    }
    // A hidden body overrides the definition. This comes after the wish is stored, so m_subVisible
    // still says what to show once the body is visible again.
    if (!isVisible())
        model->setVisible(false);
    // The owner's script is told last, when the model is fully set, and receives the model folder,
    // not the file.
    if (Item* owner = getParent())
        owner->scriptprc("OnChange", script::Argument(modelDir.c_str()));
    return 1;
}

// The static counterpart of Show_Appendix: the part's skin file is the whole model, so there is no
// skeleton or act to set, and the empty test falls on the skin name instead.
uint8_t ksAction::Show_Appendix2(const ksaction::PartDef* part, int32_t partId, LM3D_FModel* model)
{
    if (!model || !part)
        return 0;
    const ksaction::ModelDef* def = ksaction::findModelDef(part->modelDef);
    if (!def)
    {
        probe()->trace(" actionmanager 没有找到modeldef的相关记录 partsid = [%d] \n", partId);
        return 0;
    }
    if (def->folder.empty())
        return 0;
    const std::string modelDir = m_sUserRootPath + def->folder + "\\";
    if (part->skin.empty())
    {
        probe()->trace("ActionManager::Show_Appendix2 read parts 2 err");
        return 0;
    }
    model->setSrc(NormalisePath(modelDir + part->skin).c_str());
    model->set_Texture(0, 0, 0, loadTexture(NormalisePath(modelDir + part->texture)).get());
    model->set_Texture(0, 0, 1, loadTexture(NormalisePath(modelDir + part->highlight)).get());
    if (!def->linkBone.empty())
        model->set_Link(new LM3D_ModelLink_Bone(this, def->linkBone.c_str()));
    const int32_t visible = def->visible;
    model->setVisible(visible != 0);
    const int slot = slotOf(m_aSubModels, model);
    if (slot >= 0)
    {
        m_subVisible[slot] = visible;
        if (m_pWeaponEff)
            m_pWeaponEff->SetWeaponPartShow(slot, visible);
    }
    // As for skinned attachments, the body's visibility wins over the flag without changing the
    // stored wish.
    if (!isVisible())
        model->setVisible(false);
    if (Item* owner = getParent())
        owner->scriptprc("OnChange", script::Argument(modelDir.c_str()));
    return 1;
}

// Undoes a part by its kind: kind 1 empties a skin slot of the body, kinds 2 and 3 delete the
// attachment in the part's slot, whichever part put it there. Removing from an empty attachment
// slot still returns 1.
uint8_t ksAction::RemovePart(int32_t partId)
{
    const ksaction::PartDef* part = ksaction::findPart(partId);
    if (!part)
    {
        probe()->trace("ActionManager ShowParts 没有找到部件ID = [%d] 的部件记录!\n", partId);
        return 0;
    }
    switch (part->kind)
    {
    case 1:
        return ClearSkinPart(part, this);
    case 2:
    case 3:
        if (part->slot < 0 || part->slot >= kSubModels)
        {
            alert(part->kind == 2 ? "数据库定义超过附件最大数目 partsid = %d"
                                  : "数据库定义超过附件最大数目partsid = %d",
                  partId);
            return 0;
        }
        if (m_aSubModels[part->slot])
            m_aSubModels[part->slot]->del();
        m_aSubModels[part->slot] = nullptr;
        return 1;
    default:
        return 0;
    }
}

uint8_t ksAction::ClearSkinPart(const ksaction::PartDef* part, LM3D_SkinModel* model)
{
    if (!model || !part || part->slot < 0 || part->slot >= kPartSlots)
        return 0;
    const unsigned slot = unsigned(part->slot);
    // Skin and both textures are cleared together, so the slot keeps no texture of the part that
    // was taken off.
    model->set_Skin(slot, nullptr, false);
    model->set_Texture(slot, 0, 0, nullptr);
    model->set_Texture(slot, 0, 1, nullptr);
    return 1;
}

// One index covers body and attachments: 0 to 6 are skin slots, whose flag goes straight to
// set_HideSkin, and 7 to 10 are attachment slots 1 to 4, so 8 means slot 2. Attachment slot 0
// can't be reached this way.
void ksAction::ShowPartByIndex(int32_t index, int32_t flag)
{
    if (index <= 6)
    {
        if (index >= 0)
            set_HideSkin(unsigned(index), flag);
        return;
    }
    const int32_t slot = index - 6;
    if (slot < 1 || slot > 4 || !m_aSubModels[slot])
        return;
    // An attachment whose slot isn't shown with the body is forced hidden, and the 0 is also what
    // m_subVisible records. SetAppendixVisible differs: it records the value asked for.
    auto shown = m_subShown.find(slot);
    if (shown == m_subShown.end() || shown->second == 0)
        flag = 0;
    m_aSubModels[slot]->setVisible(flag != 0);
    m_subVisible[slot] = flag;
    if (m_pWeaponEff)
        m_pWeaponEff->SetWeaponPartShow(slot, flag);
}

// Stores the wish first and then applies it as far as it can. The attachment appears only with its
// slot shown and the body visible; otherwise it is hidden and the weapon effect is told 0, while
// m_subVisible keeps the request.
void ksAction::SetAppendixVisible(int32_t slot, int32_t visible)
{
    if (slot < 0 || slot >= kSubModels)
        return;
    Item* sub = m_aSubModels[slot].get();
    if (sub)
        m_subVisible[slot] = visible;
    auto shown = m_subShown.find(slot);
    if (shown != m_subShown.end() && shown->second && isVisible())
    {
        if (sub)
            sub->setVisible(visible != 0);
        if (m_pWeaponEff)
            m_pWeaponEff->SetWeaponPartShow(slot, visible);
        return;
    }
    if (sub)
        sub->setVisible(false);
    if (m_pWeaponEff)
        m_pWeaponEff->SetWeaponPartShow(slot, 0);
}

// Takes a skin slot, or with isSlot clear a part id, which is turned into its slot through the
// record of shown parts. The map is ordered, so the lowest slot holding the id is used.
void ksAction::HidePartSkin(int32_t value, uint8_t hide, uint8_t isSlot)
{
    int32_t slot = value;
    if (!isSlot)
        for (const auto& [s, id] : m_shownSkinParts)
            if (id == value)
            {
                slot = s;
                break;
            }
    // set_HideSkin takes an unsigned slot, so a negative one must stop here or it would wrap to a
    // huge number.
    if (slot >= 0)
        set_HideSkin(unsigned(slot), hide);
}

// Compares the codes in two skin file names and tells how the lower body must change: 1 for the
// next part id, 2 for the previous one, -1 for no change. Both names need an "F" after the last
// backslash.
int32_t ksAction::MetchCheck(const char* upper, const char* lower)
{
    if (!upper || !lower || std::strlen(upper) < 3 || std::strlen(lower) < 3)
    {
        probe()->trace("ksAction::MetchCheck 要比较的数据出错");
        return -1;
    }
    const char* up = fileName(upper);
    const char* low = fileName(lower);
    if (!up || !low || !has(up, "F") || !has(low, "F"))
    {
        probe()->trace("ksAction::MetchCheck 不是时装");
        return -1;
    }
    const int u = upperCode(up), l = lowerCode(low);
    // An upper "F_P3_V2" with a lower "F_P4" has codes 1 and 1 and gives 1; "F_P3" with "F_P4B"
    // has 2 and 3 and gives 2. Other pairs are left as they are.
    if (u == 1 && l == 1)
        return 1;
    if (u == 2 && l == 3)
        return 2;
    return -1;
}

// Finds the part in a body slot: what is actually shown comes first, then the chosen set in
// m_curParts. Returns -1 with out untouched when there is no record, so callers test for an id
// above 0.
int32_t ksAction::GetSlotPart(int32_t slot, ksaction::PartDef* out)
{
    int32_t id = 0;
    auto shown = m_shownSkinParts.find(slot);
    if (shown != m_shownSkinParts.end())
        id = shown->second;
    else if (slot >= 0 && slot < kPartSlots)
        id = m_curParts[slot];
    const ksaction::PartDef* part = ksaction::findPart(id);
    if (!part)
    {
        probe()->trace("ActionManager 没有找到部件ID = [%d] 的部件记录!\n", id);
        return -1;
    }
    if (out)
        *out = *part;
    return id;
}

// Shows a skin part and, under show type 2, keeps upper body (slot 3) and lower body (slot 4)
// matched. It relies on the lower body's variants having neighbouring ids in the parts table.
uint8_t ksAction::ShowSkinPartMatched(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model)
{
    if (!model || !part)
        return 0;
    if (m_nShowType != 2 || (part->slot != 3 && part->slot != 4))
        return ShowSkinPart(part, model, partId);
    if (part->slot == 3)
    {
        // The new upper body goes on first; a failure here leaves the lower body unchanged.
        if (!ShowSkinPart(part, model, partId))
            return 0;
        ksaction::PartDef lower;
        const int32_t lowerId = GetSlotPart(4, &lower);
        if (lowerId > 0)
        {
            const int32_t code = MetchCheck(part->skin.c_str(), lower.skin.c_str());
            if (code == 1 || code == 2)
            {
                // With lower part 501, code 1 asks for 502 and code 2 for 500. If that id has no
                // record, the lower body stays as it was.
                const int32_t adjusted = code == 1 ? lowerId + 1 : lowerId - 1;
                if (const ksaction::PartDef* p = ksaction::findPart(adjusted))
                    ShowSkinPart(p, model, adjusted);
            }
        }
        return 1;
    }
    ksaction::PartDef upper;
    const int32_t upperId = GetSlotPart(3, &upper);
    if (upperId <= 0)
        return 1;
    const int32_t code = MetchCheck(upper.skin.c_str(), part->skin.c_str());
    // For a new lower body the variant is chosen before anything is shown, so the unmatched one
    // never appears in between.
    const int32_t shown = code == 1 ? partId + 1 : code == 2 ? partId - 1 : partId;
    if (const ksaction::PartDef* p = ksaction::findPart(shown))
        ShowSkinPart(p, model, shown);
    return 1;
}

// Writes one colour into the diffuse of each material of a skin slot. It needs a skin player and a
// slot below the current skin count, and returns 0 otherwise.
uint8_t ksAction::SetSkinColour(int32_t slot, uint32_t argb)
{
    k3d::model::_SkinPlayer* player = get_SkinPlayer();
    if (!player || slot < 0 || unsigned(slot) >= get_SkinCount())
        return 0;
    // The bytes run from alpha at the top to blue at the bottom, while Diffuse wants red first:
    // 0x80FF0000 becomes red 1, green 0, blue 0, alpha about 0.5.
    const float a = float((argb >> 24) & 0xFF) / 255.0f, r = float((argb >> 16) & 0xFF) / 255.0f,
                g = float((argb >> 8) & 0xFF) / 255.0f, b = float(argb & 0xFF) / 255.0f;
    const unsigned count = player->get_MtlCount(unsigned(slot));
    for (unsigned i = 0; i < count; ++i)
        if (k3d::_MtlAtom* mtl = player->get_Mtl(unsigned(slot), i))
            mtl->Mtl.Diffuse = {r, g, b, a};
    return 1;
}

void ksAction::SetPartTextures(LM3D_SkinModel* model, int32_t slot, const char* basic, const char* highlight)
{
    if (!model || slot < 0 || slot >= kPartSlots)
        return;
    // A texture that fails to load leaves the present one in place, unlike Show_Appendix, which
    // hands even a null texture on. Stage 0 is the basic texture and stage 1 the highlight.
    if (REF<k3d::_Texture> t = loadTexture(m_sUserRootPath + (basic ? basic : "")))
        model->set_Texture(unsigned(slot), 0, 0, t.get());
    if (REF<k3d::_Texture> t = loadTexture(m_sUserRootPath + (highlight ? highlight : "")))
        model->set_Texture(unsigned(slot), 0, 1, t.get());
}

// Picks up attachments that already exist as children named "MySubModel0" to "MySubModel4" and
// hides them. Each slot is overwritten, with null where no child is found, so it must not run over
// attachments made by CreateAppendix.
void ksAction::InitSubModels()
{
    for (int i = 0; i < kSubModels; ++i)
    {
        const std::string name = "MySubModel" + std::to_string(i);
        m_aSubModels[i] = find(name.c_str(), 0);
        if (m_aSubModels[i])
        {
            m_aSubModels[i]->setVisible(false);
            probe()->trace("ksAction::InitSubModels  m_aSubModels[%d]->setVisible(false)\n", i);
        }
    }
}

// Hangs slots 0 and 1 on two fixed bones, whatever link their definitions gave. A skeleton without
// the bone leaves that attachment's link unchanged.
void ksAction::Link_Appendix()
{
    static const char* const kBones[2] = {"Bip01 qiang", "Bip01 dun"};
    for (int i = 0; i < 2; ++i)
        if (auto* sub = dynamic_cast<LM3D_Movable*>(m_aSubModels[i].get()))
            if (FindBoneByName(kBones[i]) >= 0)
                sub->set_Link(new LM3D_ModelLink_Bone(this, kBones[i]));
}

// Covers only the attachments present at the time of the call; one created later does not get the
// flag from here.
void ksAction::MarkPlayer()
{
    set_IsPlayer(1);
    for (auto& sub : m_aSubModels)
        if (LM3D_RenderAble* r = renderAble(sub.get()))
            r->set_IsPlayer(1);
}
