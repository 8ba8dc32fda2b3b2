// The two engine samplers of blade strips (two vertices of a model part,
// two bones of a skin player) and the blades named in a part's extend data.
#include <cstdlib>

#include "../particle/propertyvars.h"
#include "../util/extenddata.h"
#include "k3dbladestrip.h"
#include "model/skeleton.h"
#include "model/skinplayer.h"
#include "qfxxmlfile.h"
#include "xbcfile.h"

namespace k3d
{
using namespace particleprops;

namespace
{
// The same bit that _BladeStrip::CalcVertex tests for positions, three floats per vertex.
constexpr unsigned long kPositions = 0x2;

// The extend data's element and attribute names, as the model tools write
// them.
constexpr char16_t kBladeElement[] = {0x7D6E, 0x5AD6, 0};
constexpr char16_t kNameAttribute[] = {0x9761, 0x8DBC, 0};
constexpr char16_t kFirstAttribute[] = {0xF700, 0x5B8E, 0};
constexpr char16_t kSecondAttribute[] = {0x8CE6, 0x65F0, 0};

using extenddata::ReadIndex;
using extenddata::SameText;

// The first element of the subtree, in document order, that the test takes.
template <class Test>
const qfx_unicode::XmlNode* FindElement(const qfx_unicode::XmlNode& node, const Test& test)
{
    // The node is tested before its children, so an outer match wins over one nested inside it.
    if (test(node))
        return &node;
    for (const qfx_unicode::XmlNode* child : node.m_nodes)
        if (child)
            if (const qfx_unicode::XmlNode* found = FindElement(*child, test))
                return found;
    return nullptr;
}

// The QueryInterface shared by both samplers: it answers to 0, to the two common interfaces and to
// the sampler's own id. On success the caller owns a reference; an unknown id sets out to null.
template <class T> int AnswerSampler(T* self, uint64_t iid, uint64_t own, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_BladeStripSampler || iid == IID_PropertyEditAble || iid == own)
    {
        self->AddRef();
        *out = self;
        return 1;
    }
    *out = nullptr;
    return 0;
}
} // namespace

// ---- vertices ----

_BladeStripVertexSampler::_BladeStripVertexSampler(_RenderAble* model, unsigned p, unsigned a, unsigned b)
    : part(p), first(a), second(b)
{
    renderable = model;
}

_BladeStripVertexSampler::~_BladeStripVertexSampler() = default;

int _BladeStripVertexSampler::QueryInterface(uint64_t iid, void** out)
{
    return AnswerSampler(this, iid, IID_BladeStripVertexSampler, out);
}

// Reads the two edge vertices from the model at the time held in tick. This sampler supplies
// positions only and leaves the tangents to PushP4.
void _BladeStripVertexSampler::SampleP4(K3Vector3& a, K3Vector3& b)
{
    if (!renderable)
        return;
    // Seeded with the incoming point, so a CalcVertex that writes nothing leaves the caller's
    // value in place. The range first to first + 1 is half open and covers one vertex, which fills
    // exactly these three floats.
    float at[3] = {a.x, a.y, a.z};
    renderable->CalcVertex(part, at, first, first + 1, kPositions, tick, 0);
    a = K3Vector3(at[0], at[1], at[2]);
    float bt[3] = {b.x, b.y, b.z};
    renderable->CalcVertex(part, bt, second, second + 1, kPositions, tick, 0);
    b = K3Vector3(bt[0], bt[1], bt[2]);
}

ATL::CComPtr<IPropertyExtraction> _BladeStripVertexSampler::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // A new index does not reset the trail, so the next pair is joined to the position of the old
    // vertex.
    set->Add(
        "First", "顶点一", [this] { return UnsignedText(first); },
        [this](const char* t) { first = ReadUnsigned(t); });
    set->Add(
        "Second", "顶点二", [this] { return UnsignedText(second); },
        [this](const char* t) { second = ReadUnsigned(t); });
    return Properties::Done(std::move(set));
}

// ---- bones ----

_BladeStripSkeletonSampler::_BladeStripSkeletonSampler(model::_SkinPlayer* p, const char* firstName,
                                                       const char* secondName)
{
    // Must be set before the two lookups, because FindBone reads the skeleton from player.
    player = p;
    first = FindBone(firstName);
    second = FindBone(secondName);
}

// Takes the indices as they are; SampleP4 checks them at each sample, when the player's bone count
// is known.
_BladeStripSkeletonSampler::_BladeStripSkeletonSampler(model::_SkinPlayer* p, int a, int b)
    : first(a), second(b)
{
    player = p;
}

_BladeStripSkeletonSampler::~_BladeStripSkeletonSampler() = default;

int _BladeStripSkeletonSampler::QueryInterface(uint64_t iid, void** out)
{
    return AnswerSampler(this, iid, IID_BladeStripSkeletonSampler, out);
}

// Returns -1 without a player, skeleton or name, which SampleP4 treats as a missing bone.
int _BladeStripSkeletonSampler::FindBone(const char* name) const
{
    model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    if (!skeleton || !name)
        return -1;
    return int(skeleton->FindBoneByName(name));
}

// The reverse of FindBone for display; a negative index or an unknown bone gives an empty string.
qfx_singlebyte::XString _BladeStripSkeletonSampler::BoneName(int bone) const
{
    model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    const model::SkeletonBone* b = skeleton && bone >= 0 ? skeleton->get_Bone(uint32_t(bone)) : nullptr;
    if (!b)
        return {};
    // One longer than the 64 characters copied, so a name that fills the whole field still gets
    // its terminator.
    char16_t name[65];
    for (int i = 0; i < 64; ++i)
        name[i] = b->Name[i];
    name[64] = 0;
    return qfx_singlebyte::XString(static_cast<const char16_t*>(name));
}

// Resolves the name against the skeleton the player has now and stores only the index. If the
// skeleton is replaced later, the index stays and may mean another bone. The name comes back as
// given, found or not.
qfx_singlebyte::XString _BladeStripSkeletonSampler::set_First(const qfx_singlebyte::XString& name)
{
    first = FindBone(name);
    return name;
}

qfx_singlebyte::XString _BladeStripSkeletonSampler::set_Second(const qfx_singlebyte::XString& name)
{
    second = FindBone(name);
    return name;
}

void _BladeStripSkeletonSampler::SampleP4(K3Vector3& a, K3Vector3& b)
{
    // A bone past the player's bones reads as missing too.
    const unsigned bones = player ? player->get_BoneCount() : 0;
    // The signed tests come first, so the casts only see values from 0 up. One missing bone moves
    // both points to the origin, which gives a pair without width instead of an edge stretched to
    // the origin.
    if (first < 0 || second < 0 || unsigned(first) >= bones || unsigned(second) >= bones)
    {
        a = K3Vector3::ZERO;
        b = K3Vector3::ZERO;
        return;
    }
    // The position of a bone is the translation, kept in the fourth row of the matrix. It is
    // copied out before the second lookup reuses the pointer.
    const K3Matrix4* m = player->GetCurBoneMatrix(unsigned(first));
    a = K3Vector3(m->_41, m->_42, m->_43);
    m = player->GetCurBoneMatrix(unsigned(second));
    b = K3Vector3(m->_41, m->_42, m->_43);
}

ATL::CComPtr<IPropertyExtraction> _BladeStripSkeletonSampler::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    set->Add(
        "First", "骨骼一", [this] { return get_First(); }, [this](const char* t) { set_First(Text(t)); });
    set->Add(
        "Second", "骨骼二", [this] { return get_Second(); }, [this](const char* t) { set_Second(Text(t)); });
    return Properties::Done(std::move(set));
}

// ---- extend data ----

int GetBladeInfoFromExtendData(_RenderAble* model, unsigned part, const char16_t* name,
                               qfx_singlebyte::XString& bladeName, unsigned& first, unsigned& second)
{
    // Finds a blade element in the extend data of one part. Each return of 0 comes before the
    // outputs are written, so the caller's values stay as they were.
    if (!model)
        return 0;
    // Done before the part count and the extend data are read from the model.
    model->RestoreObjects();
    if (part >= model->get_PartCount())
        return 0;
    XbcNode* extend = model->get_ExtendData(part);
    if (!extend)
        return 0;
    qfx_unicode::XmlParse xml;
    {
        // The data is UTF-16 text counted in bytes: 9 bytes give 4 characters, the odd byte being
        // left out, and fewer than 2 bytes count as no text.
        const uint32_t bytes = extend->m_data.Length();
        const void* data = bytes >= 2 ? extend->m_data.Ptr() : nullptr;
        if (!data)
            return 0;
        const bool parsed = xml.Parse(static_cast<const char16_t*>(data), bytes / 2) != nullptr;
        // Pairs with Ptr and runs before the result is tested, so a failed parse gives the data
        // back too.
        extend->m_data.Free();
        if (!parsed)
            return 0;
    }
    const qfx_unicode::XmlNode* found =
        FindElement(xml,
                    [&](const qfx_unicode::XmlNode& e)
                    {
                        if (!SameText(e.m_name, kBladeElement))
                            return false;
                        // A null name accepts the first blade element, whatever it is called.
                        return !name || SameText(e.FindAttribValue(kNameAttribute), name);
                    });
    if (!found)
        return 0;
    // Taken from the element and not from the argument, so a caller that passed no name learns
    // which blade was found.
    bladeName = qfx_singlebyte::XString(static_cast<const char16_t*>(found->FindAttribValue(kNameAttribute)));
    first = ReadIndex(found->FindAttribValue(kFirstAttribute));
    second = ReadIndex(found->FindAttribValue(kSecondAttribute));
    return 1;
}
} // namespace k3d
