// The skin muster: a skinned character's skeleton, actions and skins as
// the children of one node, played by the embedded skin player.
#include "model/skinmuster.h"

#include <cstdio>
#include <exception>

#include "k3ddevice.h"
#include "modelio.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
// Loads, saves and manages the resources of a skinned character whose working parts live in one
// embedded player. Loading checks the node's magic, then hands the player the skeleton, the
// actions and the skins in that order, since an action needs the skeleton before it. Saving writes
// back the same child names and counts. Restore, invalidate, delete and cleanup reach the held
// resources through EachResource, and the resource size tells whether a restore is still due.
constexpr int64_t kMagic = io::Magic("KMS SNMT");
// Counts a file gives for its parts and skin slots; above them the file is
// refused rather than have its count make billions of slots or lookups.
constexpr uint32_t kMaxSlots = 4096;

// "Part%d", "Skin%d".
struct ChildName
{
    // Room for a four-letter prefix, the ten digits of the largest uint32_t and the ending zero:
    // 15 of the 24 bytes.
    ChildName(const char* prefix, uint32_t i) { std::snprintf(text, sizeof text, "%s%u", prefix, i); }
    char text[24];
};
} // namespace

_SkinMuster::_SkinMuster(_Device* device, VIUnknown* outer) : SharedRes(device, outer), m_Player(this) {}

_SkinMuster::~_SkinMuster()
{
    m_pNode = nullptr;
}

int _SkinMuster::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_SkinMuster))
        return AnswerSelf(out);
    // The player counts on the muster: its reference keeps the muster.
    if (out && (iid == IID_SkinPlayer || iid == IID_RenderAble))
    {
        m_Player.AddRef();
        *out = static_cast<_RenderAble*>(&m_Player);
        return 1;
    }
    return SharedRes::QueryInterface(iid, out);
}

// Calls f on the parts' actions, then the skeleton, then the skins, passing over empty places. A
// mesh held in two slots is visited twice, so f has to bear a repeat.
template <class F> void _SkinMuster::EachResource(F f)
{
    _ActionSet& set = m_Player.m_ActionSet;
    for (uint32_t p = 0; p < set.get_PartCount(); ++p)
        if (_ActionPart* action = set.get_Part(p)->get_Action())
            f(*action);
    if (_Skeleton* skeleton = set.get_Skeleton())
        f(*skeleton);
    for (uint32_t s = 0; s < m_Player.get_SkinCount(); ++s)
        if (_SkinMesh* mesh = m_Player.get_Skin(s))
            f(*mesh);
}

int _SkinMuster::FinalCleanup()
{
    // The resources go first: the player's own cleanup empties its slots, after which EachResource
    // would find no skins.
    EachResource([](SharedRes& r) { r.FinalCleanup(); });
    m_Player.FinalCleanup();
    SharedRes::FinalCleanup();
    return 1;
}

int _SkinMuster::RestoreResource()
{
    if (GetResSize() > 0)
        return 1;
    if (!m_Player.RestoreObjects())
        return 0;
    // Starts at 1 so that a muster with no resources still counts above 0; the test at the top
    // takes a size above 0 as already restored.
    int64_t size = 1;
    EachResource([&size](SharedRes& r) { size += r.GetResSize(); });
    SetResSize(io::ResSize(uint64_t(size)));
    return 1;
}

int _SkinMuster::InvalidateResource()
{
    // With the size at 0 the next RestoreResource does its full work again.
    SetResSize(0);
    EachResource([](SharedRes& r) { r.InvalidateObjects(); });
    return 1;
}

int _SkinMuster::DeleteResource()
{
    SetResSize(0);
    EachResource([](SharedRes& r) { r.DeleteObjects(); });
    return 1;
}

int _SkinMuster::Load(XbcNode* node, const char* name, DWORD flags)
{
    // Name and node are stored before the children load, so they stay set when loading fails.
    m_strName = name ? name : "";
    m_pNode = node;
    try
    {
        return LoadChildren(node, flags);
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind: what was given to the player stays.
        return 0;
    }
}

int _SkinMuster::LoadChildren(XbcNode* node, DWORD flags)
{
    int64_t magic = 0;
    if (!node || !node->GetMagic(magic) || magic != kMagic)
        return 0;
    _Device* device = GetDevice();
    if (XbcNode* child = node->GetNode("Skeleton"))
    {
        REF<_Skeleton> skeleton(K3_NEW _Skeleton(device));
        if (!skeleton || skeleton->Load(child, "Skeleton") != 1)
            return 0;
        m_Player.set_Skeleton(skeleton);
    }
    uint32_t parts = 0, skins = 0;
    node->GetValueDW("PartCount", parts);
    node->GetValueDW("SkinCount", skins);
    // Checked before set_SkinCount sizes the slots; 4096 itself still passes.
    if (parts > kMaxSlots || skins > kMaxSlots)
        return 0;
    for (uint32_t i = 0; i < parts; ++i)
    {
        const ChildName n("Part", i);
        XbcNode* child = node->GetNode(n.text);
        // Gaps are legal: Save counts a part without an action but writes no child for it, so with
        // actions on parts 0 and 2 of 3, Part1 is missing.
        if (!child)
            continue;
        REF<_ActionPart> action(K3_NEW _ActionPart(device));
        if (!action || action->Load(child, n.text) != 1)
            return 0;
        // Refused without a skeleton or for a part it does not have.
        m_Player.SetPart(action, TimeTick{});
    }
    // Sized before the loop, as set_Skin turns away a slot beyond the count.
    m_Player.set_SkinCount(skins);
    for (uint32_t i = 0; i < skins; ++i)
    {
        const ChildName n("Skin", i);
        XbcNode* child = node->GetNode(n.text);
        if (!child)
            continue;
        REF<_SkinMesh> mesh(K3_NEW _SkinMesh(device));
        if (!mesh || mesh->Load(child, n.text, flags) != 1)
            return 0;
        m_Player.set_Skin(i, mesh);
    }
    return 1;
}

int _SkinMuster::Save(XbcNodeWriter* node) const
{
    // Having no node to write to counts as success.
    if (!node)
        return 1;
    node->SetMagic(kMagic);
    const _SkinPlayer& player = m_Player;
    if (_Skeleton* skeleton = player.get_Skeleton())
        skeleton->Save(node->GetNodeForce("Skeleton"));
    const uint32_t parts = player.m_ActionSet.get_PartCount();
    node->SetValueDW("PartCount", parts);
    for (uint32_t p = 0; p < parts; ++p)
        if (_ActionPart* action = player.m_ActionSet.get_Part(p)->get_Action())
            action->Save(node->GetNodeForce(ChildName("Part", p).text));
    const uint32_t skins = player.get_SkinCount();
    node->SetValueDW("SkinCount", skins);
    for (uint32_t s = 0; s < skins; ++s)
        if (_SkinMesh* mesh = player.get_Skin(s))
            mesh->Save(node->GetNodeForce(ChildName("Skin", s).text));
    return 1;
}
} // namespace k3d::model
