// The skinned kinds of model files: skin meshes ("SKIN"), each LoadModel
// a new player over the cached mesh, and skin compositions ("SNMT"), whose
// one embedded player every LoadModel of the file answers; with the typed
// loaders of both.
#include "objload.h"

#include "k3dmodelkinds.h"
#include "k3drenderable.h"
#include "model/skinmesh.h"
#include "model/skinmuster.h"
#include "model/skinplayer.h"

namespace k3d
{
namespace
{
using model::_SkinMesh;
using model::_SkinMuster;
using model::_SkinPlayer;

// A new player of one skin slot holding the mesh.
REF<_RenderAble> PlayerOver(_SkinMesh* mesh)
{
    REF<_SkinPlayer> player = model::_HlpCreateSkinPlayer();
    if (!player)
        return nullptr;
    player->set_SkinCount(1);
    player->set_Skin(0, mesh);
    return REF<_RenderAble>(player.Detach());
}

REF<_RenderAble> LoadSkinKind(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD flags)
{
    REF<_SkinMesh> mesh = objload::NewMesh<_SkinMesh>(mgr, file, name, flags);
    return mesh ? PlayerOver(mesh) : nullptr;
}

bool CachedSkin(SharedRes* cached, REF<_RenderAble>& out)
{
    REF<_SkinMesh> mesh = objload::Answer<_SkinMesh>(cached, model::IID_SkinMesh);
    if (!mesh)
        return false;
    out = PlayerOver(mesh);
    return true;
}

REF<_RenderAble> LoadMusterKind(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD flags)
{
    REF<_SkinMuster> muster = objload::NewMesh<_SkinMuster>(mgr, file, name, flags);
    return objload::Answer<_RenderAble>(muster, model::IID_SkinPlayer);
}

// Anything answering the skin player's id: a composition's player.
bool CachedPlayer(SharedRes* cached, REF<_RenderAble>& out)
{
    out = objload::Answer<_RenderAble>(cached, model::IID_SkinPlayer);
    return out != nullptr;
}

// After trees and frame meshes.
const ModelKindRegistration g_SkinKind(kModelKindSkin, {LoadSkinKind, CachedSkin, 3});
const ModelKindRegistration g_MusterKind(kModelKindMuster, {LoadMusterKind, CachedPlayer, 4});
} // namespace

REF<model::_SkinMesh> _MgrVMObj::LoadSkinMesh(const char* name, bool loadMeshTex, DWORD flags)
{
    return objload::LoadMesh<_SkinMesh>(*this, name, flags, model::IID_SkinMesh, true,
                                        [loadMeshTex](_SkinMesh& mesh) { mesh.set_LoadMeshTex(loadMeshTex); });
}

REF<model::_SkinPlayer> _MgrVMObj::LoadSkinPlayer(const char* name, DWORD flags)
{
    return objload::LoadMesh<_SkinMuster, _SkinPlayer, _RenderAble>(*this, name, flags, model::IID_SkinPlayer);
}
} // namespace k3d
