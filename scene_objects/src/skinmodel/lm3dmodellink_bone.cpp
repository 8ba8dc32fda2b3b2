#include "lm3dmodellink_bone.h"

#include "lm3dskinmodel.h"
#include "model/skeleton.h"

namespace
{
// The bone of the name, looked up once: -1 without a model, a name, a
// player or a skeleton.
int BoneOf(LM3D_SkinModel* model, const char* name)
{
    k3d::model::_SkinPlayer* player = model && name ? model->get_SkinPlayer() : nullptr;
    k3d::model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    if (!skeleton)
        return -1;
    // The skeleton's records may have been dropped from memory.
    skeleton->RestoreObjects();
    return static_cast<int>(skeleton->FindBoneByName(name));
}

// The movable's "linkbone": the model has answered to "LM3D_SkinModel".
LM3D_ModelLink* MakeBoneLink(script::ScriptObject* model, const char* name, long index)
{
    auto* skin = dynamic_cast<LM3D_SkinModel*>(model);
    if (!skin)
        return nullptr;
    return name ? new LM3D_ModelLink_Bone(skin, name) : new LM3D_ModelLink_Bone(skin, static_cast<int>(index));
}

const bool g_bMakerSet = []
{
    LM3D_Movable::sm_pMakeBoneLink = &MakeBoneLink;
    return true;
}();
} // namespace

LM3D_ModelLink_Bone::LM3D_ModelLink_Bone(LM3D_SkinModel* model, int bone) : m_pModel(model), m_nBone(bone) {}

LM3D_ModelLink_Bone::LM3D_ModelLink_Bone(LM3D_SkinModel* model, const char* boneName)
    : m_pModel(model), m_nBone(BoneOf(model, boneName))
{
}

LM3D_ModelLink_Bone::LM3D_ModelLink_Bone(const LM3D_ModelLink_Bone& other)
    : LM3D_ModelLink(other), m_pModel(other.m_pModel), m_nBone(other.m_nBone)
{
}

LM3D_ModelLink_Bone& LM3D_ModelLink_Bone::operator=(const LM3D_ModelLink_Bone& other)
{
    LM3D_ModelLink::operator=(other);
    m_pModel = other.m_pModel;
    m_nBone = other.m_nBone;
    return *this;
}

LM3D_ModelLink_Bone::~LM3D_ModelLink_Bone() = default;

const K3Matrix4& LM3D_ModelLink_Bone::GetMatrix()
{
    LM3D_SkinModel* model = m_pModel.get();
    if (!model)
        return K3Matrix4::IDENTITY;
    if (const K3Matrix4* m = model->get_CurBoneMatrix(m_nBone))
        return *m;
    model->CheckMatrix();
    return model->get_WorldMatrix();
}
