// The editor location controllers: the engine controllers with model,
// skeleton and action files of their own. A file that cannot be loaded
// leaves the controller without a model (it keeps its last position); the
// skeleton and action operations do nothing unless the model is a skin
// player.
#include "k3dparticlemodel.h"
#include "k3dresmgr.h"
#include "model/action.h"
#include "model/framemesh.h"
#include "model/skeleton.h"
#include "model/skinplayer.h"

namespace k3d
{
namespace
{
// Turns file names set in the editor into loaded models, skeletons and actions for the location
// controllers. The vertex and mesh controllers load a general model and reach its skin player
// through PlayerOf on each call, by way of the shared _EditorSkinFiles functions. The skeleton
// controller builds a player of its own around a loaded skeleton, and the track controller loads a
// frame mesh. The model file has to be set first, since skeletons and actions are applied to the
// current player and are not kept for a later one.
constexpr DWORD kEditorLoadFlags = 0x110;

model::_SkinPlayer* PlayerOf(_RenderAble* model)
{
    void* out = nullptr;
    if (!model || !model->QueryInterface(model::IID_SkinPlayer, &out) || !out)
        return nullptr;
    // The cast goes through _RenderAble first, so this relies on QueryInterface storing a pointer
    // of that type for the skin player id.
    auto* player = static_cast<model::_SkinPlayer*>(static_cast<_RenderAble*>(out));
    // The returned pointer is borrowed. It must not be released by the caller or kept longer than
    // the model.
    player->Release(); // the model's own reference keeps it
    return player;
}

REF<_RenderAble> LoadModelFile(_Device* device, const qfx_singlebyte::XString& name)
{
    _MgrVMObj* models = device ? device->GetMgrVMObj() : nullptr;
    return models ? models->LoadModel(name, kEditorLoadFlags) : nullptr;
}

qfx_singlebyte::XString ActionOf(model::_SkinPlayer* player, unsigned slot)
{
    // The slot is checked against the count before get_Part is called. A missing player, part or
    // action gives an empty name in the same way.
    if (!player || slot >= player->get_ActCount())
        return {};
    const model::_ActionPartInst* part = player->get_ActionSet().get_Part(slot);
    model::_ActionPart* action = part ? part->get_Action() : nullptr;
    return action ? qfx_singlebyte::XString(action->GetName()) : qfx_singlebyte::XString();
}

void StartAction(_Device* device, model::_SkinPlayer* player, TimeTick& tick,
                 const qfx_singlebyte::XString& name)
{
    _MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    if (!player || !ram)
        return;
    REF<model::_ActionPart> action = ram->LoadAction(name);
    // The device is not null here, since ram could only be obtained through it.
    SeriesTimer* timer = device->get_MgrTimer();
    // The tick must carry the current time before SetPart receives it, so that the action starts
    // now. Without a timer the start time is 0.
    tick.m_CurTime = timer ? int64_t(timer->GetTime()) : 0;
    // The slot does not choose where the action goes: the action's own
    // part does.
    player->SetPart(action, tick);
}
} // namespace

qfx_singlebyte::XString _EditorSkinFiles::SkeletonFile(_RenderAble* model)
{
    model::_SkinPlayer* player = PlayerOf(model);
    model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    return skeleton ? qfx_singlebyte::XString(skeleton->GetName()) : qfx_singlebyte::XString();
}

void _EditorSkinFiles::SetSkeletonFile(_Device* device, _RenderAble* model,
                                       const qfx_singlebyte::XString& name)
{
    model::_SkinPlayer* player = PlayerOf(model);
    _MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
    // The skeleton is loaded only when there is a player to take it, so a model of another kind
    // costs no file access.
    if (player && ram)
        player->set_Skeleton(ram->LoadSkeleton(name));
}

qfx_singlebyte::XString _EditorSkinFiles::ActionFile(_RenderAble* model, unsigned slot)
{
    return ActionOf(PlayerOf(model), slot);
}

void _EditorSkinFiles::SetActionFile(_Device* device, _RenderAble* model, TimeTick& tick,
                                     const qfx_singlebyte::XString& name)
{
    StartAction(device, PlayerOf(model), tick, name);
}

// ---- vertex ----

const qfx_singlebyte::XString& _EditorVertexLocationCtrl::set_ModelFile(const qfx_singlebyte::XString& name)
{
    _EditorLocationCtrl::set_ModelFile(name);
    m_pModel = LoadModelFile(m_pDevice, name);
    // The result refers to the controller's own string, so it stays valid after the caller's
    // argument is gone.
    return m_strModelFile;
}

const qfx_singlebyte::XString&
_EditorVertexLocationCtrl::set_SkeletonFile(const qfx_singlebyte::XString& name)
{
    _EditorSkinFiles::SetSkeletonFile(m_pDevice, m_pModel, name);
    // This returns the caller's own string: it shows the request, not whether a skeleton was
    // loaded, and lives only as long as the argument.
    return name;
}

const qfx_singlebyte::XString& _EditorVertexLocationCtrl::set_ActionFile(unsigned,
                                                                         const qfx_singlebyte::XString& name)
{
    // The controller's own m_Tick is passed by reference and restarted, so a new action does not
    // continue from the old action's time.
    _EditorSkinFiles::SetActionFile(m_pDevice, m_pModel, m_Tick, name);
    return name;
}

// ---- mesh ----

const qfx_singlebyte::XString& _EditorMeshLocationCtrl::set_ModelFile(const qfx_singlebyte::XString& name)
{
    _EditorLocationCtrl::set_ModelFile(name);
    // The assignment replaces the old model even when loading gives null, so a bad name does not
    // leave the former model in place.
    m_pModel = LoadModelFile(m_pDevice, name);
    return m_strModelFile;
}

const qfx_singlebyte::XString& _EditorMeshLocationCtrl::set_SkeletonFile(const qfx_singlebyte::XString& name)
{
    _EditorSkinFiles::SetSkeletonFile(m_pDevice, m_pModel, name);
    return name;
}

const qfx_singlebyte::XString& _EditorMeshLocationCtrl::set_ActionFile(unsigned,
                                                                       const qfx_singlebyte::XString& name)
{
    _EditorSkinFiles::SetActionFile(m_pDevice, m_pModel, m_Tick, name);
    return name;
}

// ---- skeleton ----

const qfx_singlebyte::XString& _EditorSkeletonLocationCtrl::set_ModelFile(const qfx_singlebyte::XString& name)
{
    _EditorLocationCtrl::set_ModelFile(name);
    _MgrRAMObj* ram = m_pDevice ? m_pDevice->GetMgrRAMObj() : nullptr;
    REF<model::_Skeleton> skeleton = ram ? ram->LoadSkeleton(name) : nullptr;
    // A new player is made for each file, so actions set on the former player are not carried over
    // and have to be set again.
    REF<model::_SkinPlayer> player = model::_HlpCreateSkinPlayer();
    if (player)
        player->set_Skeleton(skeleton);
    // The member changes only after the skeleton is in place. The player is kept even if the
    // skeleton could not be loaded.
    m_pSkinPlayer = player;
    return m_strModelFile;
}

qfx_singlebyte::XString _EditorSkeletonLocationCtrl::get_ActionFile(unsigned slot) const
{
    // The player is already held by its own type, so the PlayerOf query used by the other
    // controllers is not needed.
    return ActionOf(m_pSkinPlayer, slot);
}

const qfx_singlebyte::XString&
_EditorSkeletonLocationCtrl::set_ActionFile(unsigned, const qfx_singlebyte::XString& name)
{
    StartAction(m_pDevice, m_pSkinPlayer, m_Tick, name);
    return name;
}

// ---- track ----

const qfx_singlebyte::XString& _EditorTrackLocationCtrl::set_ModelFile(const qfx_singlebyte::XString& name)
{
    _EditorLocationCtrl::set_ModelFile(name);
    _MgrVMObj* models = m_pDevice ? m_pDevice->GetMgrVMObj() : nullptr;
    // Goes through LoadFrameMesh instead of LoadModelFile because this controller keeps a frame
    // mesh and not a general model. Without a device or manager the mesh becomes null.
    m_pFrameMesh = models ? models->LoadFrameMesh(name, kEditorLoadFlags) : nullptr;
    return m_strModelFile;
}
} // namespace k3d
