// ksNeSimple: the model of the kind's npcsimple row, the position owner
// among the map's players and the common folders.
#include "game/npc/ksnesimple.h"

#include <cstring>
#include <strings.h>

#include "cs_mapinterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/npc/objdb.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "k3ddevice.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lm3drenderable.h"
#include "util/runtables.h"

namespace
{
// The run's start script sets them: the next run starts without.
std::string g_modelFolder;
std::string g_textureFolder;
// The constant exists for its initialiser, which registers the clean-up during static
// initialisation; nothing reads its value.
[[maybe_unused]] const bool foldersForgotten = ksc::releaseAtRunEnd(
    []
    {
        g_modelFolder.clear();
        g_textureFolder.clear();
    });

// A registered player whose role id is below the local player's.
bool SmallerPlayer(Item* item, void*)
{
    VREF asBody = item ? item->QueryInterface("CGameBody") : VREF();
    auto* body = dynamic_cast<CGameBody*>(asBody.get());
    // The comparison is strict, so the local player's own entry never counts.
    return body && body->getObjectType() == 1 && body->GetRoleId() < CGameBody::SelfRoleId();
}

using script::MemberArgs;
using script::Ret;
using M = script::Members<ksNeSimple>;
} // namespace

void ksNeSimple::InitComCfg(const char* text)
{
    const std::string value = text ? text : "";
    // A text of 259 characters is taken, one of 260 leaves both folders as they were. A null text
    // counts as empty and clears both.
    if (value.size() > kFolderMax)
        return;
    g_modelFolder = value;
    g_textureFolder = value;
}

const std::string& ksNeSimple::ModelFolder()
{
    return g_modelFolder;
}

const std::string& ksNeSimple::TextureFolder()
{
    return g_textureFolder;
}

// Counts the registered players with a smaller role id; none means that the local player owns the
// positions. With players 12, 15 and 20 only the client of player 12 finds zero. Without a logic
// map nobody is owner here.
bool ksNeSimple::IsPoseOwner()
{
    LogicMap* map = GetItemLogicMap(this);
    if (!map)
        return false;
    std::vector<Item*> found;
    return map->FindUsers(&SmallerPlayer, nullptr, found, true) == 0;
}

bool ksNeSimple::PrepareInit(const char* tail, size_t tailLength)
{
    (void)tail, (void)tailLength;
    const int32_t type = m_TypeId;
    TBDATA::CDBRow row(ObjDB::kNpcDb, "npcsimple", 0, &type, 0);
    if (!row.IsValid())
        return false;
    const char* file = row.GetString(1);
    const char* textures = row.GetString(2);
    const char* shader = row.GetString(3);
    // A row without a model file or texture folder is a valid kind without a look: the
    // initialisation goes on and no model is made.
    if (!file || !*file || !textures || !*textures)
        return true;
    return CreateModel(file, textures, shader);
}

bool ksNeSimple::CreateModel(const char* file, const char* textureFolder, const char* shader)
{
    // The last dot decides and case is ignored, so "fire.v2.K3P" is a particle effect. A null file
    // or a name without a dot leaves cls null and is refused below, before file is used.
    const char* dot = file ? std::strrchr(file, '.') : nullptr;
    const char* cls = nullptr;
    if (dot && strcasecmp(dot + 1, "k3f") == 0)
        cls = "fmodel";
    else if (dot && strcasecmp(dot + 1, "k3p") == 0)
        cls = "particle";
    Item* parent = getParent();
    if (!cls || !parent || parent->isDestroyed())
        return false;
    // Parent and model are both held by references until the end, across the calls into other
    // items and the parent's script.
    script::VREFT<Item> keepParent(parent);
    Item* model = parent->__NEW(__FILE__, __LINE__, cls, nullptr, false);
    if (!model)
        return false;
    script::VREFT<Item> keep(model);
    model->setParent(parent, nullptr);

    if (k3d::_Device* device = LM3D_Device::GetDevice())
        if (k3d::_MgrTexture* cache = device->GetMgrTexture())
        {
            // The base folder is set first and read back, so the sub-folder is appended to the
            // path as the cache reports it. Both steps come before setSrc, so the path is in place
            // when the model gets its file.
            cache->set_SearchPath(0, g_textureFolder.c_str());
            const std::string path =
                std::string(cache->get_SearchPath(0)) + (textureFolder ? textureFolder : "");
            cache->set_SearchPath(0, path.c_str());
        }
    model->setSrc((g_modelFolder + file).c_str());
    VREF asRenderable = model->QueryInterface("LM3D_RenderAble");
    if (auto* renderable = dynamic_cast<LM3D_RenderAble*>(asRenderable.get()))
    {
        if (shader && *shader)
            renderable->SetShader(qfx_singlebyte::XString(shader), 0);
        // The bit is added to the group type the model already has: 4 becomes 5, and 5 stays 5.
        renderable->set_GroupType(renderable->get_GroupType() | 1u);
    }
    script::ARGS args;
    args.add(static_cast<script::ScriptObject*>(model));
    // Called last, so the parent's script receives a model that already has its parent, source and
    // shader.
    parent->scriptprc("OnCreatedModel", args);
    return true;
}

const script::MemberTable& ksNeSimple::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ksNeSimple, ksObjEx>({
        M::method("InitComCfg",
                  [](ksNeSimple&, MemberArgs& a)
                  {
                      // The argument is copied into a string first to get a terminated text; a
                      // call without arguments changes nothing.
                      if (a.count() > 0)
                          ksNeSimple::InitComCfg(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(folder) the model and texture folder of every simple scene object; a text longer than 259 "
                 "characters changes neither"),
    });
    return t;
}
