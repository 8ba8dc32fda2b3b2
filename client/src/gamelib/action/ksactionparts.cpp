// ksAction's assembly: the part and model-definition tables, the file
// roots, building the body from a role or from part ids, skin parts, the
// equipment and fashion views and the preloading of a role's files.
//
// Slots come from table rows: a part's slot is checked against its range
// (skin slots 0..14, attachment slots 0..4) before it indexes anything.
#include <unistd.h>

#include <climits>

#include "ixprobe.h"
#include "k3dtexturemgr.h"
#include "ksaction.h"
#include "lm3ddev.h"
#include "util/runtables.h"

namespace ksaction
{
// Turns part ids into a dressed model. CreatePartsDB fills two shared maps, parts and model
// definitions, and the later steps look ids up there. Showing a role runs from a role_show row
// through SortActionId to ShowRole, which takes folder and skeleton from the lowest occupied slot
// and passes changed slots to ShowParts. The root paths and the maps have to be filled first,
// because a part without a cached entry is not shown. GetShowFile resolves ids the same way but
// lists the files and hands them to download instead of loading them.
std::map<int32_t, PartDef>& partCache()
{
    static std::map<int32_t, PartDef> cache;
    return cache;
}

std::map<int32_t, ModelDef>& modelDefCache()
{
    static std::map<int32_t, ModelDef> cache;
    return cache;
}

namespace
{
// Both are read once from the run's part and model tables: the next run reads
// its own.
[[maybe_unused]] const bool cachesReleased = ksc::releaseAtRunEnd(
    []
    {
        partCache().clear();
        modelDefCache().clear();
    });
} // namespace

// The pointer leads into the map's own node, so later insertions leave it valid, but clearing the
// cache at the run's end does not. Do not keep it beyond the run.
const PartDef* findPart(int32_t id)
{
    auto it = partCache().find(id);
    return it == partCache().end() ? nullptr : &it->second;
}

const ModelDef* findModelDef(int32_t id)
{
    auto it = modelDefCache().find(id);
    return it == modelDefCache().end() ? nullptr : &it->second;
}
} // namespace ksaction

namespace
{
constexpr char kClinet[] = "k_g_clinet.mdb";
constexpr char kServer[] = "k_g_server.mdb";

// A null column becomes an empty string, so the empty() tests in the display methods cover both a
// null and a blank field.
std::string text(const TBDATA::CDBRow& row, int column)
{
    const char* s = row.GetString(column);
    return s ? s : "";
}

// The row object comes back whether or not the key was found, so callers test IsReady before they
// read a column.
xref<TBDATA::CDBRow> keyedRow(const char* db, const char* table, int32_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, 0, &key, 0));
}

// Column 0, the part id, is left to the caller, which uses it as the map key. The slot is copied
// as it stands in the table, so code that indexes with it has to check its range first.
ksaction::PartDef partOf(const TBDATA::CDBRow& row)
{
    ksaction::PartDef p;
    p.skin = text(row, 1);
    p.texture = text(row, 2);
    p.slot = row.GetInt(3);
    p.kind = row.GetInt(4);
    p.highlight = text(row, 5);
    p.modelDef = row.GetInt(6);
    return p;
}

// Gives an empty reference when there is no device or no texture manager. Callers then pass a null
// texture to the model instead of stopping the assembly.
REF<k3d::_Texture> loadTexture(const std::string& path)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    return textures ? textures->LoadTexture(path.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)
                    : REF<k3d::_Texture>();
}

ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

void ksAction::CreatePartsDB()
{
    // A filled cache makes further calls free. A failed or empty read leaves the map empty, so the
    // next call tries the table again.
    if (!ksaction::partCache().empty())
        return;
    TBDATA::CDBTable table(kClinet, "parts", true);
    if (!table.IsReady())
    {
        probe()->traceLevel(303, "ActionManager  GetShowFile 初始化,失败,库K_G_SERVER,表PARTS中没有记录 \n");
        return;
    }
    for (int i = 0; i < table.GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsReady())
            continue;
        const ksaction::PartDef part = partOf(*row);
        // The last row wins when an id occurs twice, since the assignment replaces the earlier
        // entry.
        ksaction::partCache()[row->GetInt(0)] = part;
        // Many parts can share one model definition, so it is read once and reused. A definition
        // that cannot be read is not remembered: the part stays cached without it, the next part
        // naming it tries again, and ShowRole reports it as missing.
        if (ksaction::modelDefCache().count(part.modelDef))
            continue;
        xref<TBDATA::CDBRow> def = keyedRow(kClinet, "modeldef", part.modelDef);
        if (!def || !def->IsReady())
            continue;
        ksaction::ModelDef m;
        m.folder = text(*def, 2);
        m.skeleton = text(*def, 3);
        m.act = text(*def, 4);
        m.linkBone = text(*def, 5);
        m.visible = def->GetBOOL(6) ? 1 : 0;
        ksaction::modelDefCache()[part.modelDef] = m;
    }
}

void ksAction::SetUserPath(const char* folder)
{
    // Fewer than three characters are refused and the previous root stays in force. An accepted
    // root is stored unchanged and later joined directly to the model folder, so it has to end
    // with its own separator.
    if (folder && std::strlen(folder) >= 3)
    {
        m_sUserRootPath = folder;
        probe()->traceLevel(300, "ActionManager设置模型文件根目录[%s] \n", folder);
        return;
    }
    probe()->traceLevel(302, "ActionManager设置模型文件根目录失败[%s] \n", folder ? folder : "");
    probe()->trace("ActionManager::SetUserPath err %s", folder ? folder : "");
}

void ksAction::SetActRootPath(const char* folder)
{
    // Same acceptance rule as the model root. This one is joined to the same model folder but
    // serves the action files, so models and actions can live in separate trees.
    if (folder && std::strlen(folder) >= 3)
    {
        m_sActRootPath = folder;
        probe()->traceLevel(300, "ActionManager设置动作文件根目录[%s] \n", folder);
        return;
    }
    probe()->traceLevel(302, "ActionManager设置动作文件根目录失败[%s] \n", folder ? folder : "");
    probe()->trace("ActionManager::SetActRootPath err %s", folder ? folder : "");
}

void ksAction::ShowRoleById(int32_t roleId)
{
    xref<TBDATA::CDBRow> row = keyedRow(kServer, "role_show", roleId);
    if (!row || !row->IsReady())
    {
        probe()->traceLevel(302, "ActionManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
        return;
    }
    ShowRoleByRow(row.get());
    if (get_IsPlayer())
        MarkPlayer();
}

void ksAction::ShowRoleByRow(TBDATA::CDBRow* row)
{
    if (!row || !row->IsReady())
        return;
    int32_t ids[kPartSlots] = {};
    for (int i = 0; i < kPartSlots; ++i)
    {
        // Slot i normally reads column i + 1. In show type 2 a matching pair in m_equipColumns
        // redirects it, and the break is needed because column has just changed: without it a
        // later pair could match the new value and redirect a second time.
        int column = 1 + i;
        if (m_nShowType == 2)
            for (const auto& [from, to] : m_equipColumns)
                if (from == column)
                {
                    column = to;
                    break;
                }
        ids[i] = row->GetInt(column);
    }
    ShowRole(ids);
    set_BoneQuality(uint32_t(row->GetInt(23)));
}

// Rewrites the array in place so that the index of an id becomes its slot from the parts table,
// whatever order the ids came in. Ids without a readable row or with a slot out of range are
// dropped.
void ksAction::SortActionId(int32_t* ids)
{
    int32_t sorted[kPartSlots] = {};
    for (int i = 0; i < kPartSlots; ++i)
    {
        // In show type 2 the equipment id is first exchanged for its fashion id, so kind and slot
        // below are those of the replacement. The first matching pair decides.
        int32_t id = ids[i];
        if (m_nShowType == 2)
            for (const auto& [equip, fashion] : m_equipParts)
                if (equip == id)
                {
                    id = fashion;
                    break;
                }
        xref<TBDATA::CDBRow> row = keyedRow(kClinet, "parts", id);
        if (!row || !row->IsReady())
            continue;
        const int32_t kind = row->GetInt(4);
        const int32_t slot = row->GetInt(3);
        const bool appendix = kind == 2 || kind == 3;
        // Attachment slots 0..4 are part slots 7..11.
        if (slot < 0 || slot >= (appendix ? kSubModels : kPartSlots))
            continue;
        // An attachment of kind 3 with slot 2 lands at index 9, while a skin part with slot 2
        // stays at 2. When two ids claim the same index the earlier one keeps it and the later one
        // is dropped.
        const int32_t target = appendix ? slot + 7 : slot;
        if (sorted[target] == 0)
            sorted[target] = id;
    }
    std::copy(std::begin(sorted), std::end(sorted), ids);
}

void ksAction::ShowRole(const int32_t* given)
{
    // Works on a copy because SortActionId rewrites its argument and the caller's array is const.
    int32_t ids[kPartSlots];
    std::copy(given, given + kPartSlots, ids);
    SortActionId(ids);
    // After sorting, the first nonzero id is the lowest occupied slot. That lead part selects the
    // model definition, and with it the folder from which the skins and textures of the other
    // parts are loaded too.
    int32_t firstNew = 0, firstOld = 0;
    for (int32_t id : ids)
        if (id)
        {
            firstNew = id;
            break;
        }
    for (int32_t id : m_curParts)
        if (id)
        {
            firstOld = id;
            break;
        }
    const ksaction::PartDef* first = ksaction::findPart(firstNew);
    if (!first)
    {
        probe()->trace("ActionManager 没有找到部件ID = [%d] 的部件记录!\n", firstNew);
        return;
    }
    const ksaction::ModelDef* def = ksaction::findModelDef(first->modelDef);
    if (!def)
    {
        probe()->trace(" actionmanager 没有找到modeldef的相关记录 partsid = [%d] \n", firstNew);
        return;
    }
    // Emptied before parts are shown, otherwise entries from an earlier assembly would overwrite
    // the new ids in the last loop.
    m_shownSkinParts.clear();
    // A different lead part means a different base, so skeleton and slots are set up again. Going
    // from 101, 205 to 101, 206 changes just the second part, while going to 102, 205 rebuilds the
    // whole model.
    const bool rebuild = firstNew != firstOld || m_bForceRebuild;
    if (rebuild)
    {
        m_bForceRebuild = 0;
        if (def->folder.empty())
        {
            probe()->traceLevel(302, "ActionManager显示部件,库K_G_CLINET,表MODELDEF,记录[%d]填写错误\n",
                                first->modelDef);
            return;
        }
        m_sModelFolder = def->folder;
        m_sModelDir = m_sUserRootPath + m_sModelFolder + "\\";
        if (def->skeleton.empty())
        {
            probe()->traceLevel(302, "ActionManager显示部件,读骨骼文件错误 记录[%d]\n", first->modelDef);
            probe()->trace("ActionManager::ShowRole read parts 2 err");
            return;
        }
        const std::string skeleton = m_sUserRootPath + m_sModelFolder + "\\" + def->skeleton;
        probe()->traceLevel(303, "ActionManager显示部件,设置骨骼文件[%s] \n", skeleton.c_str());
        probe()->trace("ActionManager显示部件,设置骨骼文件[%s] \n", skeleton.c_str());
        // The skeleton and the slot count are set before the loop below, because that loop fills
        // skins by slot index.
        set_Skeleton(NormalisePath(skeleton).c_str());
        set_SkinCount(kPartSlots);
    }
    for (int k = 0; k < kPartSlots; ++k)
    {
        // Without a rebuild, slots whose id is unchanged are left alone, which saves reloading
        // their files. In a rebuild even equal ids are shown again, since the skeleton beneath
        // them was replaced.
        if (!rebuild && ids[k] == m_curParts[k])
            continue;
        RemovePart(m_curParts[k]);
        probe()->trace("ActionManager显示部件,读库K_G_CLINET,表PARTS, 记录[%d],调用[ShowParts]\n", ids[k]);
        probe()->traceLevel(303, "ActionManager显示部件,读库K_G_CLINET,表PARTS, 记录[%d],调用[ShowParts]\n",
                            ids[k]);
        ShowParts(ids[k]);
    }
    probe()->traceLevel(301, "ActionManager显示部件成功\n");
    std::copy(std::begin(ids), std::end(ids), m_curParts);
    // ShowSkinPart records the id it put into a slot, and that record overrides the requested id.
    // The next ShowRole thus compares against what the model wears.
    for (const auto& [slot, id] : m_shownSkinParts)
        if (slot >= 0 && slot < kPartSlots)
            m_curParts[slot] = id;
}

uint8_t ksAction::ShowParts(int32_t partId)
{
    const ksaction::PartDef* part = ksaction::findPart(partId);
    if (!part)
    {
        probe()->trace("ActionManager ShowParts 没有找到部件ID = [%d] 的部件记录!\n", partId);
        return 0;
    }
    // Kind 1 is a skin on the body, and kinds 2 and 3 are attachments built by CreateAppendix.
    // This object is itself the skin model, so it passes itself as the target.
    switch (part->kind)
    {
    case 1:
        return ShowSkinPartMatched(part, partId, this);
    case 2:
    case 3:
        return CreateAppendix(partId, part, false);
    default:
        return 0;
    }
}

uint8_t ksAction::ShowPartEx(int32_t partId, uint8_t fashionMatch)
{
    if (get_IsPlayer())
        MarkPlayer();
    const ksaction::PartDef* part = ksaction::findPart(partId);
    if (!part)
    {
        probe()->trace("ActionManager ShowParts 没有找到部件ID = [%d] 的部件记录!\n", partId);
        return 0;
    }
    switch (part->kind)
    {
    case 1:
        // Exactly 1 takes the matching path. Other values load the part as given and pass playAct
        // as 0, so changing a single part does not restart the default action.
        return fashionMatch == 1 ? ShowSkinPartMatched(part, partId, this)
                                 : Set_skin_tex_act(part, partId, this, 0);
    case 2:
    case 3:
        return CreateAppendix(partId, part, true);
    default:
        return 0;
    }
}

// Applies skin, base texture and highlight in turn and stops at the first empty texture, highlight
// or action field. A result of 0 can therefore leave the earlier steps applied, while m_curParts
// is updated just on full success.
uint8_t ksAction::Set_skin_tex_act(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model,
                                   uint8_t playAct)
{
    if (!model || !part)
        return 0;
    const ksaction::ModelDef* def = ksaction::findModelDef(part->modelDef);
    if (!def)
    {
        probe()->trace(" actionmanager 没有找到modeldef的相关记录 partsid = [%d] \n", partId);
        return 0;
    }
    if (m_sUserRootPath.size() < 3)
    {
        probe()->trace("ActionManager::ShowParts m_sUserRootPath is empty!");
        return 0;
    }
    if (part->slot < 0 || part->slot >= kPartSlots)
        return 0;
    const unsigned slot = unsigned(part->slot);
    const std::string modelDir = m_sUserRootPath + m_sModelFolder + "\\";
    const std::string actDir = m_sActRootPath + m_sModelFolder + "\\";
    const std::string skin = NormalisePath(modelDir + part->skin);
    probe()->traceLevel(303, "ActionManager显示某部件,设置skin,文件路径为:[%s] \n", skin.c_str());
    model->set_Skin(slot, skin.c_str(), false);
    probe()->trace("skin文件[%s]      %d\n", skin.c_str(), part->slot);
    if (part->texture.empty())
    {
        probe()->trace("ActionManager::Set_skin_tex_act read parts 4 err");
        return 0;
    }
    const std::string basic = NormalisePath(modelDir + part->texture);
    // The temporary reference returned by loadTexture lives until the end of this statement, so
    // the texture is held while set_Texture runs. The last index is 0 for the base texture and 1
    // for the highlight.
    model->set_Texture(slot, 0, 0, loadTexture(basic).get());
    probe()->traceLevel(303, "ActionManager显示某部件,设置材质,[%d],文件路径为:[%s] \n", part->slot,
                        basic.c_str());
    probe()->trace("basic Texture文件[%s]       %d\n", basic.c_str(), part->slot);
    if (part->highlight.empty())
    {
        probe()->traceLevel(302, "ActionManager显示某部件,错误,读材质字段错误[%d]\n", partId);
        probe()->trace("ActionManager::Set_skin_tex_act read parts 5 err");
        return 0;
    }
    const std::string highlight = NormalisePath(modelDir + part->highlight);
    model->set_Texture(slot, 0, 1, loadTexture(highlight).get());
    probe()->trace("highlight Texture文件[%s]       %d\n", highlight.c_str(), part->slot);
    if (def->act.empty())
    {
        probe()->trace("ActionManager::Set_skin_tex_act read parts 5 err");
        return 0;
    }
    // Both the caller and the object's own switch must allow the default action, but the action
    // field has to be filled even when it is not played.
    if (playAct && m_bPlayDefaultAct)
        model->set_ActPart(0, NormalisePath(actDir + def->act).c_str());
    // The script receives the folder as joined, with its backslashes, not the normalised form used
    // for the files.
    if (Item* owner = getParent())
        owner->scriptprc("OnChange", script::Argument(modelDir.c_str()));
    m_curParts[slot] = partId;
    return 1;
}

// Follows the same order of steps as Set_skin_tex_act but notes the result in m_shownSkinParts
// instead of m_curParts. ShowRole merges that record after its own copy of the ids, which would
// otherwise overwrite it.
uint8_t ksAction::ShowSkinPart(const ksaction::PartDef* part, LM3D_SkinModel* model, int32_t partId)
{
    if (!model || !part)
        return 0;
    const ksaction::ModelDef* def = ksaction::findModelDef(part->modelDef);
    if (!def || m_sUserRootPath.size() < 3)
        return 0;
    if (part->slot < 0 || part->slot >= kPartSlots)
        return 0;
    const unsigned slot = unsigned(part->slot);
    const std::string modelDir = m_sUserRootPath + m_sModelFolder + "\\";
    const std::string actDir = m_sActRootPath + m_sModelFolder + "\\";
    const std::string skin = NormalisePath(modelDir + part->skin);
    probe()->traceLevel(303, "ActionManager显示某部件,设置skin,文件路径为:[%s] \n", skin.c_str());
    probe()->trace("显示部件ID:[%d]\n", part->slot);
    model->set_Skin(slot, skin.c_str(), false);
    if (part->texture.empty())
        return 0;
    model->set_Texture(slot, 0, 0, loadTexture(NormalisePath(modelDir + part->texture)).get());
    if (part->highlight.empty())
    {
        probe()->traceLevel(302, "ActionManager显示某部件,错误,读材质字段错误[%d]\n", partId);
        return 0;
    }
    model->set_Texture(slot, 0, 1, loadTexture(NormalisePath(modelDir + part->highlight)).get());
    if (def->act.empty())
        return 0;
    const std::string act = NormalisePath(actDir + def->act);
    if (m_bPlayDefaultAct)
        model->set_ActPart(0, act.c_str());
    probe()->traceLevel(303, "ActionManager显示某部件,设置默认动作,[%d],文件路径为:[%s] \n", 0, act.c_str());
    if (Item* owner = getParent())
        owner->scriptprc("OnChange", script::Argument(modelDir.c_str()));
    m_shownSkinParts[part->slot] = partId;
    return 1;
}

void ksAction::GetShowFile(int32_t roleId, int32_t showType)
{
    m_showFiles.clear();
    // The type outlives this call: ShowRoleByRow and SortActionId read it later to choose between
    // equipment and fashion.
    m_nShowType = showType;
    xref<TBDATA::CDBRow> row = keyedRow(kServer, "role_show", roleId);
    if (!row || !row->IsReady())
    {
        probe()->traceLevel(
            303, "ActionManager  GetShowFile 初始化,失败,库K_G_SERVER,表ROLE_SHOW中没有[%d]记录 \n", roleId);
        return;
    }
    int32_t ids[kPartSlots] = {};
    // Type 2 reads columns 16 to 22 for the first seven slots and leaves the rest at zero. Other
    // types read one column per slot, starting at column 1.
    for (int i = 0; i < kPartSlots; ++i)
        if (showType != 2)
            ids[i] = row->GetInt(1 + i);
        else if (i < 7)
            ids[i] = row->GetInt(16 + i);
    GetShowFile(ids);
}

void ksAction::GetShowFile(const int32_t* ids)
{
    // Tested before the list is cleared, so a direct call made before the tables are loaded keeps
    // the previous list.
    if (ksaction::partCache().empty())
        return;
    m_showFiles.clear();
    int32_t first = 0;
    for (int i = 0; i < kPartSlots; ++i)
        if (ids[i])
        {
            first = ids[i];
            break;
        }
    const ksaction::PartDef* part = ksaction::findPart(first);
    if (!part)
        return;
    const ksaction::ModelDef* def = ksaction::findModelDef(part->modelDef);
    if (!def)
    {
        probe()->trace(" actionmanager 没有找到modeldef的相关记录 partsid = [%d] \n", first);
        return;
    }
    m_sModelFolder = def->folder;
    const std::string modelDir = m_sUserRootPath + m_sModelFolder + "\\";
    const std::string actDir = m_sActRootPath + m_sModelFolder + "\\";
    auto add = [this](const char* what, std::string file)
    {
        // Traced before the move, because the string's content is no longer defined afterwards.
        probe()->trace(what, file.c_str());
        m_showFiles.push_back(std::move(file));
    };
    add("KsAcrion GetShowFile 骨骼文件:[%s]\n", modelDir + def->skeleton);
    add("KsAcrion GetShowFile 动作文件:[%s]\n", actDir + def->act);
    for (int i = 0; i < kPartSlots; ++i)
        if (const ksaction::PartDef* p = ids[i] ? ksaction::findPart(ids[i]) : nullptr)
        {
            add("KsAcrion GetShowFile 皮肤文件:[%s]\n", modelDir + p->skin);
            add("KsAcrion GetShowFile 材质文件:[%s]\n", modelDir + p->texture);
            add("KsAcrion GetShowFile 高光贴图:[%s]\n", modelDir + p->highlight);
        }
    for (const std::string& file : m_showFiles)
        download(file.c_str(), "", 0, 0, 1);
}

void ksAction::SetShowType(int32_t showType)
{
    // Until m_nShown is set again, UpdateShadows does nothing.
    m_nShown = 0;
    GetShowFile(m_nRoleId, showType);
}

void ksAction::ShowSimpleModel()
{
    // The three names are stored as skeleton, action, skin. The single slot and the skeleton are
    // set before the skin and the action that depend on them.
    set_SkinCount(1);
    set_Skeleton(m_simpleModel[0].c_str());
    set_Skin(0, m_simpleModel[2].c_str(), false);
    set_ActPart(0, m_simpleModel[1].c_str());
}

// Makes a path absolute and turns its backslashes into slashes. With /home/app as the working
// directory, data\a.tga becomes /home/app/data/a.tga. If the working directory cannot be read, the
// path comes back unchanged, backslashes included.
std::string ksAction::NormalisePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string out;
    const bool absolute = path[0] == '/' || path[0] == '\\';
    if (!absolute)
    {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return path;
        out = cwd;
        if (out.empty() || out.back() != '/')
            out += '/';
    }
    for (size_t i = 0; i < path.size(); ++i)
    {
        // The unsigned cast matters where char is signed, since bytes from 0x80 up would be
        // negative and fail the range test. The pair 0x95 0x5C is copied whole, although its
        // second byte equals a backslash. A lead byte at the very end is copied alone.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A GBK lead byte: its second byte may be a backslash and stays.
        if (c >= 0x81 && c <= 0xFE && i + 1 < path.size())
        {
            out += path[i];
            out += path[++i];
            continue;
        }
        out += c == '\\' ? '/' : char(c);
    }
    return out;
}

std::string ksAction::ResolveFile(const std::string& path)
{
    // An empty answer means no disk path was found, and the caller gets its own path back.
    const qfx_singlebyte::XString disk = _qfxDiskPath(path.c_str());
    return disk.GetLength() > 0 ? std::string(static_cast<const char*>(disk)) : path;
}
