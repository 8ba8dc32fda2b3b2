// The scene file of a map area and what loading it makes (mapscene.h).
#include "game/map/mapscene.h"

#include <cstdio>
#include <cstring>

#include "charautopathinterface.h"
#include "d3dx9math.h"
#include "effect/effitems.h"
#include "effect/particlelocctrl.h"
#include "effect/randeff.h"
#include "effectmanagerinterface.h"
#include "game/map/scenesmodel.h"
#include "inireader.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "k3dtimetick.h"
#include "lm3danictrl.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "lm3dparticle.h"
#include "lm3dsound.h"
#include "qfxxmlfile.h"
#include "lm3dresfile.h"
#include "window.h"

namespace
{
using Node = qfx_singlebyte::XmlNode;

std::string Attr(const Node& node, const char* name)
{
    const qfx_singlebyte::XString& v = node.FindAttribValue(name);
    return std::string(static_cast<const char*>(v), size_t(v.GetLength()));
}

// Text that does not start with a number leaves the default, because sscanf then writes nothing;
// "12abc" reads as 12.
float AttrFloat(const Node& node, const char* name, float def)
{
    const std::string v = Attr(node, name);
    float f = def;
    if (!v.empty())
        std::sscanf(v.c_str(), "%f", &f);
    return f;
}

// Decimal only, stopping at the first character that does not fit: "3.7" gives 3 and "0x10" gives
// 0.
int AttrInt(const Node& node, const char* name, int def)
{
    const std::string v = Attr(node, name);
    int n = def;
    if (!v.empty())
        std::sscanf(v.c_str(), "%d", &n);
    return n;
}

// Three floats "%f,%f,%f"; what is not given keeps the default.
K3Vector3 AttrVector(const Node& node, const char* name, const K3Vector3& def)
{
    K3Vector3 v = def;
    const std::string text = Attr(node, name);
    if (!text.empty())
        std::sscanf(text.c_str(), "%f,%f,%f", &v.x, &v.y, &v.z);
    return v;
}

// The text before the last occurrence of the separator; empty without one.
std::string CutBeforeLast(const std::string& text, char separator)
{
    const size_t at = text.rfind(separator);
    return at == std::string::npos ? std::string() : text.substr(0, at);
}

// The name after the last '/' (the whole text without one).
std::string AfterLastSlash(const std::string& text)
{
    const size_t at = text.rfind('/');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Model paths are built as a base that may hold '/' plus a backslash and the file, so this cut
// finds the file name where the '/' cut would leave the last folder in front: "a/map01\tree.k3f"
// gives "tree.k3f".
std::string AfterLastBackslash(const std::string& text)
{
    const size_t at = text.rfind('\\');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Runs a script method by the hash of its name and drops the result. A null or destroyed item is
// skipped, so callers need not check again between calls.
void Call(Item* item, const char* name, const script::ARGS& args)
{
    if (item && !item->isDestroyed())
        item->script_callfunc(script::CHashString::hascord(name), args, nullptr);
}
} // namespace

MapScene::MapScene() = default;

MapScene::~MapScene()
{
    // The physics items are children of the scene and go with the tree.
    m_pPhysics = nullptr;
    m_pHitSys = nullptr;
    m_subPhysics.clear();
    m_models.clear();
    m_particles.clear();
    m_hiddenModels.clear();
    m_pGroundModel = nullptr;
}

void MapScene::update()
{
    // A timed span, not trace lines: every scene updates every frame.
    ixprobe* probe = ixprobe::getInstance();
    // The section has to be closed by the matching endSection below; a return added in between
    // would leave it open.
    probe->beginSection(__FILE__, __LINE__, "MapScene::update");
    Item::update();
    probe->endSection(__FILE__, __LINE__, "MapScene::update");
}

bool MapScene::OnDelete()
{
    // The hit world is deleted explicitly, unlike the children below, for which only the
    // references are dropped.
    if (m_pHitWorld && !m_pHitWorld->isDestroyed())
        m_pHitWorld->del();
    m_pHitWorld = nullptr;
    // The children are deleted by now; holding them would keep the scene
    // (their parent) and its tree alive.
    m_pCurrentModel = nullptr;
    m_models.clear();
    m_particles.clear();
    m_pPhysics = nullptr;
    m_subPhysics.clear();
    m_hiddenModels.clear();
    m_pFog = nullptr;
    m_pHitSys = nullptr;
    m_pAutoPath = nullptr;
    m_autoPathItem = VREF();
    // Comes last, once the references to the children are gone. The ground model is a mesh and not
    // an item, so it is left to the destructor.
    return Item::OnDelete();
}

// Filters without changing the list: destroyed entries are skipped but stay in it. The order is
// kept, and the raw pointers carry no reference, so a caller must not hold on to them.
std::vector<Item*> MapScene::Live(const Items& items)
{
    std::vector<Item*> out;
    for (const auto& item : items)
        if (item && !item->isDestroyed())
            out.push_back(item.get());
    return out;
}

// The references alone do not take an item out of the scene, so each live one is deleted before
// the list is cleared. Items destroyed elsewhere in the meantime are only dropped.
void MapScene::DeleteItems(Items& items)
{
    for (auto& item : items)
        if (item && !item->isDestroyed())
            item->del();
    items.clear();
}

// No window, an unset variable and a stored 0 all answer 0, so a debugging switch counts as off
// unless the window sets it.
long MapScene::WindowNumber(const char* name)
{
    Window* window = getWindow();
    if (!window)
        return 0;
    VREF value = window->getVar(name);
    return value ? value->to_long() : 0;
}

// Creates an item by its script class name with the scene as parent. Callers allow for null, and
// dynamic_cast the result to reach the engine interface they need.
Item* MapScene::NewChild(const char* className)
{
    return __NEW(__FILE__, __LINE__, className, this, true);
}

// Turns the group words of a model entry into a bit mask. The bits of every row with a matching
// word are combined: "地影" gives 0x42 | 0x10 = 0x52. No text gives 0x01, but text without a known
// word gives 0. The comparison is by bytes, so this source and the scene files must use the same
// encoding.
uint32_t MapScene::GroupTypeBits(const char* text)
{
    if (!text || !*text)
        return 0x01;
    struct Row
    {
        const char* needles[2];
        uint32_t bits;
    };
    static const Row kRows[] = {
        {{"天", "草"}, 0x02}, {{"水", nullptr}, 0x04}, {{"房", "树"}, 0x01},
        {{"地", nullptr}, 0x42}, {{"人", nullptr}, 0x11}, {{"主", nullptr}, 0x21},
        {{"光", nullptr}, 0x08}, {{"影", nullptr}, 0x10}, {{"受", nullptr}, 0x41},
    };
    uint32_t bits = 0;
    for (const Row& row : kRows)
        for (const char* needle : row.needles)
            if (needle && std::strstr(text, needle))
                bits |= row.bits;
    return bits;
}

// Cuts at the first dot, not the last: "map01\tree.lod.k3f" becomes "model_tree".
std::string MapScene::ModelItemName(const std::string& file)
{
    std::string name = AfterLastBackslash(file);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return "model_" + name;
}

// Reads four rows of four, row by row, and leaves the matrix untouched unless all sixteen numbers
// are there. Value 13 lands in m[3][1], so the last row holds the translation that is read
// elsewhere as _41 to _43.
bool MapScene::ReadMatrix(const char* text, K3Matrix4& m)
{
    if (!text)
        return false;
    float v[16];
    // The count covers converted numbers only, so the last ';' may be missing from the text.
    const int read = std::sscanf(text, "%f,%f,%f,%f;%f,%f,%f,%f;%f,%f,%f,%f;%f,%f,%f,%f;", &v[0], &v[1], &v[2],
                                 &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                                 &v[14], &v[15]);
    if (read != 16)
        return false;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = v[i];
    return true;
}

// Needs m_strSceneDir to be set already. The path belongs to the device's texture manager and not
// to this scene, which is why each load sets it again.
void MapScene::SetTexturePath()
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr)
        textures->set_SearchPath(0, (m_strSceneDir + "\\texture").c_str());
}

// Replaces the scene's main physics item. The file is the scene's with the extension changed,
// "a/map01.xml" to "a/map01.phy", and its bodies are loaded at the area's origin.
void MapScene::LoadPhy(const char* path, const K3Vector3& origin, int phyDebug, int phySwitch)
{
    if (m_pPhysics && !m_pPhysics->isDestroyed())
        m_pPhysics->del();
    m_pPhysics = NewChild("Physics");
    if (!m_pPhysics)
        return;
    m_pPhysics->setName("SPhysics");
    const std::string file = CutBeforeLast(path ? path : "", '.') + ".phy";
    script::ARGS load(file.c_str());
    load.add(double(origin.x));
    load.add(double(origin.y));
    load.add(double(origin.z));
    Call(m_pPhysics.get(), "loadphy", load);
    Call(m_pPhysics.get(), "phydebug", script::ARGS(phyDebug));
    // With this window variable at 1 the physics is loaded but its state is left as it is,
    // whatever phySwitch asks for.
    if (WindowNumber("_phyFlag") == 1)
        return;
    Call(m_pPhysics.get(), "switchstate", script::ARGS(phySwitch));
}

void MapScene::LoadLight(const char* iniPath)
{
    IniReader ini(iniPath ? iniPath : "");
    // The order matters: entries 0 to 3 become the arguments of "SetMLight" and 4 and 5 those of
    // "SetOther".
    const char* keys[] = {"mainLColor", "mainLScope", "mainLPos", "mainLDir", "ambient", "ShadowColor"};
    std::string v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = ini.GetString("CONFIG", keys[i], "1");
    // The light belongs to the parent, which gets the values as unparsed text; without a parent
    // there is nothing to set.
    Item* parent = getParent();
    if (!parent)
        return;
    script::ARGS light(v[0].c_str());
    light.add(v[1].c_str());
    light.add(v[2].c_str());
    light.add(v[3].c_str());
    parent->scriptprc("SetMLight", light);
    script::ARGS other(v[4].c_str());
    other.add(v[5].c_str());
    parent->scriptprc("SetOther", other);
}

// Replaces the scene's contents: old models and particles go, physics is loaded, then the entries,
// and the light last. Physics comes before the scene file is opened, so a file that cannot be read
// still leaves the physics in place, with the old models gone and the light unchanged.
void MapScene::loadXmlFile(const char* path, const K3Vector3& origin, int phyDebug, int phySwitch, int loadPhysics)
{
    const std::string scenePath = path ? path : "";
    const std::string fileName = AfterLastSlash(scenePath);
    // While scene debugging is on, only the listed files load. The name must match exactly,
    // including case, and any other file leaves the present scene untouched because this return
    // comes before the deletions.
    if (WindowNumber("_sceneDebug") != 0)
    {
        static const char* const kDebugScenes[] = {"village01.xml", "test00.xml", "Jokul01.xml", "Jokul00.xml",
                                                   "Xunlian01.xml"};
        bool listed = false;
        for (const char* scene : kDebugScenes)
            listed = listed || fileName == scene;
        if (!listed)
            return;
    }
    // Must be stored before the entries are read: their world matrices, the fog position and the
    // sub-physics all take the offset from here.
    m_origin = origin;
    DeleteItems(m_models);
    DeleteItems(m_particles);
    // The path without its extension serves twice: "x/map01" is the stem of "x/map01.ini" and also
    // the folder that holds the entries' files.
    const std::string base = CutBeforeLast(scenePath, '.');
    const std::string lightFile = base + ".ini";
    if (loadPhysics != 0)
        LoadPhy(scenePath.c_str(), origin, phyDebug, phySwitch);

    // From here on each way out has to release the resource, including the one after a failed
    // parse.
    VRes2Memory* res = GetResFactory().CreateRes(scenePath.c_str(), 0);
    qfx_singlebyte::XmlParse xml;
    if (!res || !xml.ParseFromFile(res))
    {
        if (res)
            res->Release();
        return;
    }
    // Accepts either separator and keeps it at the end. The texture path has to follow at once,
    // before the entries create models that look for textures.
    const size_t sep = scenePath.find_last_of("/\\");
    m_strSceneDir = sep == std::string::npos ? std::string() : scenePath.substr(0, sep + 1);
    SetTexturePath();
    // The document is its root element, whose name is not checked: its
    // children are the entries.
    for (const Node* entry : xml.m_nodes)
        if (entry)
            LoadEntry(*entry, base, scenePath, phyDebug);
    LoadLight(lightFile.c_str());
    res->Release();
}

// Makes what one entry describes, chosen by the element's name; the comparison is case-sensitive
// and an unknown name is ignored. The matrices are worked out first because several kinds share
// them.
void MapScene::LoadEntry(const Node& node, const std::string& base, const std::string& scenePath, int phyDebug)
{
    const std::string name(static_cast<const char*>(node.m_name), size_t(node.m_name.GetLength()));
    const std::string file = Attr(node, "file");
    const std::string matrixText = Attr(node, "matrix");
    const std::string shader = Attr(node, "shader");
    const std::string scrObj = Attr(node, "isscrobj");
    // Text that cannot be read leaves the identity here, yet still counts as a given matrix for
    // LoadModelEntry, which is told only whether the attribute had text.
    K3Matrix4 m = K3Matrix4::IDENTITY;
    if (!matrixText.empty())
        ReadMatrix(matrixText.c_str(), m);
    K3Matrix4 t;
    D3DXMatrixTranslation(&t, m_origin.x, m_origin.y, m_origin.z);
    K3Matrix4 w;
    // Entry first, origin second: with row vectors the origin is added after the entry's own
    // rotation and scale. An entry at (1, 2, 3) in an area at (100, 0, 50) ends up at (101, 2,
    // 53).
    D3DXMatrixMultiply(&w, &m, &t);
    const std::string full = base + "\\" + file;

    if (name == "model" || name == "smodel")
    {
        if (!file.empty())
            LoadModelEntry(node, name == "smodel", base, scenePath, m, !matrixText.empty(), w, t, phyDebug);
    }
    else if (name == "fog")
        LoadFog(node);
    else if (name == "AlphaModel")
    {
        Item* item = NewChild("AlphaModel");
        // No null check is needed: dynamic_cast of a null item is null again, and each block is
        // then skipped.
        if (auto* alpha = dynamic_cast<AlphaModel*>(item))
            alpha->SetAlphaSrc(full.c_str());
        if (auto* movable = dynamic_cast<LM3D_Movable*>(item))
        {
            movable->set_Matrix(w);
            movable->set_GroupType(1);
        }
        if (auto* renderable = dynamic_cast<LM3D_RenderAble*>(item); renderable && !shader.empty())
            renderable->SetShader(qfx_singlebyte::XString(shader.c_str()), 0);
    }
    else if (name == "particle")
    {
        if (file.empty())
            return;
        Item* item = NewChild("particle");
        if (!item)
            return;
        if (auto* renderable = dynamic_cast<LM3D_RenderAble*>(item); renderable && !shader.empty())
            renderable->SetShader(qfx_singlebyte::XString(shader.c_str()), 0);
        if (auto* particle = dynamic_cast<LM3D_Particle*>(item))
        {
            // Only the translation of the world matrix is used, so rotation and scale in a
            // particle's matrix have no effect.
            auto* at = new Pos_ParticleLocationCtrl(K3Vector3(w._41, w._42, w._43));
            particle->set_Location(at);
            // Gives back the reference that came with new, after the particle was handed the
            // controller.
            at->Release();
        }
        item->setSrc(full.c_str());
        if (auto* movable = dynamic_cast<LM3D_Movable*>(item); movable && !scrObj.empty())
            movable->set_ScrObj(std::atoi(scrObj.c_str()) != 0);
        m_particles.emplace_back(item);
    }
    else if (name == "sound")
    {
        if (file.empty())
            return;
        const float minDistance = AttrFloat(node, "mindis", 10.0f);
        const float maxDistance = AttrFloat(node, "maxdis", 50.0f);
        Item* item = NewChild("Sound3d");
        if (auto* sound = dynamic_cast<LM3D_Sound*>(item))
        {
            sound->set_Matrix(w);
            sound->set_LoopCount(-1);
            sound->set_MinDistance(minDistance);
            sound->set_MaxDistance(maxDistance);
        }
        // Map sounds are shared between scenes: three steps up from base "a/b/c/d" lead to
        // "a/effect/sound/mapsound/".
        if (item)
            item->setSrc((base + "/../../../effect/sound/mapsound/" + file).c_str());
    }
    else if (name == "randeff")
    {
        Item* item = NewChild("RandEff");
        if (auto* eff = dynamic_cast<RandEff*>(item))
            eff->Set((base + "\\").c_str(), Attr(node, "model").c_str(), Attr(node, "particle").c_str(),
                     Attr(node, "snd").c_str(), AttrFloat(node, "mindis", 10.0f), AttrFloat(node, "maxdis", 50.0f),
                     AttrInt(node, "rand", 0), AttrInt(node, "interval", 50000), w);
    }
    else if (name == "subeff")
    {
        Window* window = getWindow();
        // The effect is made by the window's effect manager, searched for ten levels deep, and not
        // as a child of the scene. Without the manager the entry is dropped.
        Item* manager = window ? window->find("GEffMgr", 10) : nullptr;
        auto* effects = dynamic_cast<EffectManagerInterface*>(manager);
        if (!effects)
            return;
        // These three attributes alone place the effect; the matrix attribute is not used for it.
        const K3Vector3 p = AttrVector(node, "Pos", K3Vector3(0, 0, 0));
        const K3Vector3 r = AttrVector(node, "Roate", K3Vector3(0, 1, 0));
        const K3Vector3 s = AttrVector(node, "Scale", K3Vector3(1, 1, 1));
        const D3DXVECTOR3 pos(p.x, p.y, p.z);
        const D3DXVECTOR3 rote(r.x, r.y, r.z);
        effects->CreateEff(AttrInt(node, "Act", 0), AttrInt(node, "Type", 0), 0, &pos, &rote, s.x, s.y, s.z);
    }
    else if (name == "scrfmodel")
    {
        // Reachable through m_pCurrentModel only: it gets no name, matrix or group here and does
        // not join m_models.
        m_pCurrentModel = NewChild("fmodel");
        if (m_pCurrentModel && !file.empty())
            m_pCurrentModel->setSrc(full.c_str());
    }
}

// Handles three kinds: the navigation ground, plain models and skinned ones. The matrices are m as
// written in the entry, t the area's offset alone and w both combined; which one is applied
// depends on the flag read further down.
void MapScene::LoadModelEntry(const Node& node, bool skinned, const std::string& base, const std::string& scenePath,
                              const K3Matrix4& m, bool haveMatrix, const K3Matrix4& w, const K3Matrix4& t,
                              int phyDebug)
{
    const std::string file = Attr(node, "file");
    const std::string full = base + "\\" + file;
    // Any text marks the ground, even "0".
    if (!Attr(node, "GroundT").empty())
    {
        // The navigation ground: no item, only the mesh.
        k3d::_Device* device = LM3D_Device::GetDevice();
        k3d::_MgrVMObj* models = device ? device->GetMgrVMObj() : nullptr;
        m_pGroundModel = models ? models->LoadModel(full.c_str(), 0xCC0) : REF<k3d::_RenderAble>();
        // The navigation mesh is rebuilt only from a model that did load; otherwise it keeps its
        // earlier contents.
        if (m_pGroundModel)
            m_navMesh.Build(m_pGroundModel.get(), 0, k3d::TimeTick{}, 0);
        return;
    }

    Item* item = nullptr;
    if (!skinned)
    {
        item = NewChild("fmodel");
        // Assigned before the null check, so after a failed creation the current model is null and
        // not the previous entry's.
        m_pCurrentModel = item;
        if (!item)
            return;
        if (auto* fmodel = dynamic_cast<LM3D_FModel*>(item))
            if (LM3D_AniCtrl* ctrl = fmodel->get_AniCtrl())
            {
                ctrl->set_Scale(AttrFloat(node, "timeRatio", 1.0f));
                // Only the exact text "0" pauses the animation; a missing attribute or any other
                // value lets it run.
                if (Attr(node, "AutoPlay") == "0")
                    ctrl->Pause(-1);
            }
        if (Attr(node, "IsShow") == "0")
        {
            // Remembered so that IsHiddenModel can later tell the models that the scene file
            // itself starts out hidden.
            m_hiddenModels.emplace_back(item);
            item->setVisible(false);
        }
        const std::string subPhy = Attr(node, "SubPhy");
        if (!subPhy.empty())
            if (Item* phy = NewChild("Physics"))
            {
                phy->setName(subPhy.c_str());
                // The file lies beside the scene file and not in the scene's own folder: base
                // "a/b/map01" with "door.phy" gives "a/b\door.phy".
                const std::string phyFile = CutBeforeLast(base, '/') + "\\" + subPhy;
                script::ARGS load(phyFile.c_str());
                load.add(double(m_origin.x));
                load.add(double(m_origin.y));
                load.add(double(m_origin.z));
                Call(phy, "loadphy", load);
                Call(phy, "phydebug", script::ARGS(phyDebug));
                // Always switched to state 1; neither the caller's phySwitch nor the window's
                // "_phyFlag" is consulted, unlike in LoadPhy.
                Call(phy, "switchstate", script::ARGS(1));
                m_subPhysics.emplace_back(phy);
            }
    }
    else
    {
        item = NewChild("SceneSModel");
        m_pCurrentModel = item;
        if (!item)
            return;
        // The skinned model gets its files here, skeleton first and then the skin, so the setSrc
        // further down is for plain models only. Both action paths are kept on the item, and it
        // starts with the first.
        if (auto* smodel = dynamic_cast<SceneSModel*>(item))
        {
            smodel->set_SkinCount(1);
            smodel->set_Skeleton((base + "\\" + Attr(node, "Skeleton")).c_str());
            smodel->set_Skin(0, full.c_str(), true);
            if (LM3D_AniCtrl* ctrl = smodel->get_AniCtrl())
            {
                ctrl->set_Loopes(1);
                ctrl->Start();
            }
            smodel->action1Path = base + "\\" + Attr(node, "action1");
            smodel->action2Path = base + "\\" + Attr(node, "action2");
            smodel->set_ActPart(0, smodel->action1Path.c_str());
        }
    }

    item->setName(ModelItemName(full).c_str());
    auto* movable = dynamic_cast<LM3D_Movable*>(item);
    const std::string scrObj = Attr(node, "isscrobj");
    // Stricter than for particles: a negative number counts as off here but as on there.
    if (movable && !scrObj.empty())
        movable->set_ScrObj(std::atoi(scrObj.c_str()) > 0);
    if (movable)
    {
        // Read back from the item so that the class's own default decides when the attribute is
        // missing. A flagged object takes its matrix without the area's offset, or none at all;
        // any other gets w, or t when the entry has no matrix.
        const bool isScr = movable->get_ScrObj();
        if (haveMatrix)
            movable->set_Matrix(isScr ? m : w);
        else if (!isScr)
            movable->set_Matrix(t);
        movable->set_GroupType(GroupTypeBits(Attr(node, "GroupType").c_str()));
    }
    // The scene debugging view of one village keeps a single model.
    if (WindowNumber("_sceneDebug") != 0 && AfterLastSlash(scenePath) == "village01.xml" &&
        AfterLastBackslash(full) != "A01MP000M000.k3f")
        return;
    if (!skinned)
        item->setSrc(full.c_str());
    const std::string scale = Attr(node, "Scale");
    // Components that are not given keep the present scale: "2" on a scale of (1, 1, 1) gives (2,
    // 1, 1).
    if (movable && !scale.empty())
        movable->set_Scale(AttrVector(node, "Scale", movable->get_Scale()));
    // Hidden models are listed as well, so the next load deletes them with the rest.
    m_models.emplace_back(item);
}

// A scene has one fog, so a later entry replaces an earlier one. A property is set only if its
// attribute has text; otherwise the new fog item keeps its own default.
void MapScene::LoadFog(const Node& node)
{
    if (m_pFog && !m_pFog->isDestroyed())
        m_pFog->del();
    m_pFog = dynamic_cast<LM3D_Fog*>(NewChild("fog"));
    if (!m_pFog)
        return;
    LM3D_Fog* fog = m_pFog.get();
    fog->set_Priority(-1);
    // Shared by both colours, but each setter runs only after its own successful read, so the
    // first colour cannot slip into the ambient one. The text is hexadecimal, with or without
    // "0x".
    unsigned hex = 0;
    if (const std::string v = Attr(node, "Color"); !v.empty() && std::sscanf(v.c_str(), "%x", &hex) == 1)
        fog->set_Color(hex);
    if (const std::string v = Attr(node, "Ambient"); !v.empty() && std::sscanf(v.c_str(), "%x", &hex) == 1)
        fog->set_Ambient(hex);
    if (!Attr(node, "Start").empty())
        fog->set_Start(AttrFloat(node, "Start", 0));
    if (!Attr(node, "End").empty())
        fog->set_End(AttrFloat(node, "End", 0));
    if (!Attr(node, "Scope").empty())
        fog->set_Scope(AttrVector(node, "Scope", fog->get_Scope()));
    // The position is relative to the area and needs the origin added; the scope is not a position
    // and is taken as written.
    if (!Attr(node, "Pos").empty())
        fog->set_Pos(AttrVector(node, "Pos", K3Vector3(0, 0, 0)) + m_origin);
    if (const std::string v = Attr(node, "enablefog"); !v.empty())
        fog->set_Enable(std::atoi(v.c_str()) > 0);
}

// Compares identity with the recorded models and does not ask whether the item is visible at the
// moment.
bool MapScene::IsHiddenModel(Item* item) const
{
    for (const auto& hidden : m_hiddenModels)
        if (hidden.get() == item)
            return true;
    return false;
}
