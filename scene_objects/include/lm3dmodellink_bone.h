#pragma once
// LM3D_ModelLink_Bone: the parent frame of a movable that follows one bone
// of a skin model. Each time it is asked it answers the bone's current
// matrix (the model's time and bones brought up to date first). It holds
// its model by a counted reference, released with the link.
//
// The bone is fixed when the link is made: a name is looked up once, and a
// name the model's skeleton does not have, or a model without a skeleton
// yet, gives -1 for good, which follows the model's world matrix. A link
// without a model answers the identity. The movable's "linkbone" makes
// these links. Main thread only.
#include "lm3dmovable.h"

class LM3D_SkinModel;

class LUMO3D_API LM3D_ModelLink_Bone : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone, LM3D_ModelLink)

    LM3D_ModelLink_Bone() = default;
    // The index as given, unchecked.
    LM3D_ModelLink_Bone(LM3D_SkinModel* model, int bone);
    LM3D_ModelLink_Bone(LM3D_SkinModel* model, const char* boneName);
    LM3D_ModelLink_Bone(const LM3D_ModelLink_Bone& other);
    LM3D_ModelLink_Bone& operator=(const LM3D_ModelLink_Bone& other);
    ~LM3D_ModelLink_Bone() override;

    const K3Matrix4& GetMatrix() override;

    LM3D_SkinModel* get_Model() const { return m_pModel.get(); }
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int m_nBone = -1;
};
