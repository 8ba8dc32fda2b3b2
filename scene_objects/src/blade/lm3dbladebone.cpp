// Blades that follow two bones of a skin model: the sampler and the
// blade's operations that set it.
#include <cmath>

#include "lm3dblade.h"
#include "lm3dskinmodel.h"
#include "model/skeleton.h"

namespace
{
// Null when the model, its skin player or the player's skeleton is missing, so callers need just
// one test.
k3d::model::_Skeleton* SkeletonOf(LM3D_SkinModel* model)
{
    k3d::model::_SkinPlayer* player = model ? model->get_SkinPlayer() : nullptr;
    return player ? player->get_Skeleton() : nullptr;
}

// Each axis is compared on its own: points 0.000005 apart on all three axes count as equal,
// 0.00002 on one axis is enough to differ.
bool Differ(const K3Vector3& a, const K3Vector3& b)
{
    return std::fabs(a.x - b.x) >= 0.00001f || std::fabs(a.y - b.y) >= 0.00001f || std::fabs(a.z - b.z) >= 0.00001f;
}

// The fourth row holds the translation, so this is the bone's origin.
K3Vector3 Translation(const K3Matrix4& m)
{
    return K3Vector3(m._41, m._42, m._43);
}
} // namespace

LM3D_BladeSkeletonSampler::LM3D_BladeSkeletonSampler(LM3D_SkinModel* model) : m_pModel(model) {}

LM3D_BladeSkeletonSampler::~LM3D_BladeSkeletonSampler() = default;

int LM3D_BladeSkeletonSampler::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == k3d::IID_BladeStripSampler || iid == k3d::IID_PropertyEditAble || iid == IID)
    {
        // The caller receives its own reference and has to release it.
        AddRef();
        *out = this;
        return 1;
    }
    *out = nullptr;
    return 0;
}

ATL::CComPtr<IPropertyExtraction> LM3D_BladeSkeletonSampler::CreatePropertyExtraction()
{
    return {};
}

qfx_singlebyte::XString LM3D_BladeSkeletonSampler::BoneName(int index) const
{
    k3d::model::_Skeleton* skeleton = SkeletonOf(m_pModel.get());
    const k3d::model::SkeletonBone* bone =
        skeleton && index >= 0 && unsigned(index) < skeleton->get_BoneCount() ? skeleton->get_Bone(unsigned(index))
                                                                              : nullptr;
    if (!bone)
        return {};
    char16_t name[65];
    // The stored name is read as 64 units at most; the extra unit keeps a name that fills all 64
    // terminated.
    for (int i = 0; i < 64; ++i)
        name[i] = bone->Name[i];
    name[64] = 0;
    return qfx_singlebyte::XString(static_cast<const char16_t*>(name));
}

// Without a skeleton the index in use is kept; a null name gives -1, which SampleP4 treats as a
// missing bone.
int LM3D_BladeSkeletonSampler::FindBone(const char* name, int keep) const
{
    k3d::model::_Skeleton* skeleton = SkeletonOf(m_pModel.get());
    if (!skeleton)
        return keep;
    return name ? int(skeleton->FindBoneByName(name)) : -1;
}

qfx_singlebyte::XString LM3D_BladeSkeletonSampler::set_First(const qfx_singlebyte::XString& name)
{
    m_nFirst = FindBone(name, m_nFirst);
    return name;
}

qfx_singlebyte::XString LM3D_BladeSkeletonSampler::set_Second(const qfx_singlebyte::XString& name)
{
    m_nSecond = FindBone(name, m_nSecond);
    return name;
}

// Gives the origins of the two bones as the blade's ends. Without a model, a player or two valid
// indices both ends are zero, a blade of no length, and the cached points stay untouched.
void LM3D_BladeSkeletonSampler::SampleP4(K3Vector3& base, K3Vector3& tip)
{
    LM3D_SkinModel* model = m_pModel.get();
    if (!model)
    {
        base = tip = K3Vector3(0, 0, 0);
        return;
    }
    // A hidden model's bones are not brought up to date: its last points
    // stand.
    if (!model->isVisible() && Differ(m_vCachedFirst, m_vCachedSecond))
    {
        // Cached points that coincide give no segment to repeat, so a hidden model in that state
        // is sampled like a visible one.
        base = m_vCachedFirst;
        tip = m_vCachedSecond;
        return;
    }
    k3d::model::_SkinPlayer* player = model->get_SkinPlayer();
    const unsigned bones = player ? player->get_BoneCount() : 0;
    // Indices come from scripts too: one past the bones is as missing as a
    // negative one.
    if (!player || m_nFirst < 0 || m_nSecond < 0 || unsigned(m_nFirst) >= bones || unsigned(m_nSecond) >= bones)
    {
        base = tip = K3Vector3(0, 0, 0);
        return;
    }
    // The bones have to be brought to the model's time and world matrix before their matrices are
    // read, or the ends would lag behind the model.
    player->UpdateBone(model->get_TimeTick(), model->get_WorldMatrix());
    const K3Matrix4* first = player->GetCurBoneMatrix(unsigned(m_nFirst));
    const K3Matrix4* second = player->GetCurBoneMatrix(unsigned(m_nSecond));
    base = first ? Translation(*first) : K3Vector3(0, 0, 0);
    tip = second ? Translation(*second) : K3Vector3(0, 0, 0);
    m_vCachedFirst = base;
    m_vCachedSecond = tip;
}

// The indices are stored unchecked; SampleP4 tests them at each sampling.
void LM3D_Blade::SetSkeletonSampler(LM3D_SkinModel* model, int first, int second)
{
    if (!m_pStrip)
        return;
    REF<LM3D_BladeSkeletonSampler> sampler(new LM3D_BladeSkeletonSampler(model));
    sampler->m_nFirst = first;
    sampler->m_nSecond = second;
    UseSampler(sampler.get());
}

void LM3D_Blade::SetSkeletonSampler(LM3D_SkinModel* model, const char* first, const char* second)
{
    if (!m_pStrip)
        return;
    REF<LM3D_BladeSkeletonSampler> sampler(new LM3D_BladeSkeletonSampler(model));
    // Names become indices here, once. If the model has no skeleton yet, the sampler keeps its
    // initial indices and the names are not looked up again later.
    sampler->set_First(qfx_singlebyte::XString(first ? first : ""));
    sampler->set_Second(qfx_singlebyte::XString(second ? second : ""));
    UseSampler(sampler.get());
}
