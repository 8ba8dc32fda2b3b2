#pragma once
// k3d::model::_SkinMuster, a whole skinned character in one model file
// ("KMS SNMT"): the skeleton, the action of each skeleton part and the
// skin of each slot, each a child node, loaded into an embedded skin
// player that counts on the muster (asking the muster for the skin-player
// id hands out that player).
//
// The skeleton, actions and meshes are the muster's own objects, made from
// its children; they are not shared with the managers' caches.
//
// Stored form: "Magic" "KMS SNMT", the child "Skeleton" when there is one,
// "PartCount" and the children "Part%d" of the parts that play an action
// (in version 1 form), "SkinCount" and the children "Skin%d" of the slots
// that hold a mesh.
//
// Render thread only.
#include <cstdint>

#include "k3dcore_api.h"
#include "k3dinterface.h"
#include "model/skinplayer.h"
#include "qfxstring.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d::model
{
inline constexpr uint64_t IID_SkinMuster = qfxMakeId(0x845D6221, 0x470C87A0);

class K3DCORE_API _SkinMuster : public SharedRes
{
public:
    explicit _SkinMuster(_Device* device, VIUnknown* outer = nullptr);
    // The node released; what the player refers to is not cleaned up.
    ~_SkinMuster() override;

    // The null id and the muster's id: the muster; the skin-player and the
    // render-able ids: the embedded player; others as a shared resource.
    int QueryInterface(uint64_t iid, void** out) override;
    // The parts' actions, the skeleton and the meshes cleaned up, then the
    // player, then the chain and the manager. 1.
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // Restores the player; the size is 1 and those of the actions, the
    // skeleton and the meshes.
    int RestoreResource() override;
    int InvalidateResource() override;
    int DeleteResource() override;

    // 1 when the node was read; 0 for another magic or a child that does
    // not load (what was given to the player stays there).
    int Load(XbcNode* node, const char* name, DWORD flags);
    // Always 1.
    int Save(XbcNodeWriter* node) const;

    _SkinPlayer* get_Player() { return &m_Player; }

    // ---- members, in order ----
    _SkinPlayer m_Player;
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pNode;

private:
    int LoadChildren(XbcNode* node, DWORD flags);
    // Calls f on every part's action, the skeleton and every slot's mesh.
    template <class F> void EachResource(F f);
};
} // namespace k3d::model
