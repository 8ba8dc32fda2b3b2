// The blade strip editor: the sampler built from a model or skeleton file,
// the skeleton, action and skin given to the sampled player, and the
// sampled model drawn with the trail.
#include <cstring>

#include "../particle/propertyvars.h"
#include "k3dbladestrip.h"
#include "k3dresmgr.h"
#include "k3dutil.h"
#include "model/action.h"
#include "model/skeleton.h"
#include "model/skinmesh.h"
#include "model/skinplayer.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
constexpr DWORD kEditorLoadFlags = 0xCC0;

// Packs eight characters, the array's ninth being the terminator, with the first one in the lowest
// byte. The loop runs from the last character so that 'K' of "KMS FRAM" ends up as 0x4B in the low
// byte; in little-endian memory the number then reads as the text.
constexpr int64_t Magic(const char (&text)[9])
{
    int64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | int64_t(uint8_t(text[i]));
    return v;
}

// Gives the model as a skin player, or null if it is none. The pointer is borrowed: it is valid
// only while the sampler holds the model, so callers must not release it or keep it beyond a
// sampler change.
model::_SkinPlayer* PlayerOf(_RenderAble* model)
{
    void* out = nullptr;
    if (!model || !model->QueryInterface(model::IID_SkinPlayer, &out) || !out)
        return nullptr;
    auto* player = static_cast<model::_SkinPlayer*>(static_cast<_RenderAble*>(out));
    player->Release(); // the sampler's reference keeps it
    return player;
}

// Gives the sampler as a T if it answers to iid, else null. The cast is unchecked, so iid must be
// the id of T itself. The result is borrowed from the strip and ends with set_Sampler.
template <class T> T* SamplerAs(_BladeStripSampler* sampler, uint64_t iid)
{
    void* out = nullptr;
    if (!sampler || !sampler->QueryInterface(iid, &out) || !out)
        return nullptr;
    auto* s = static_cast<T*>(static_cast<_BladeStripSampler*>(out));
    s->Release(); // the strip's reference keeps it
    return s;
}
} // namespace

// Makes the render calls take the samples themselves, so an editor strip needs no separate calls
// of Update.
_BladeStripEditor::_BladeStripEditor(_Device* device, VIUnknown* outer) : _BladeStrip(device, outer)
{
    autoUpdate = 1;
}

_BladeStripEditor::~_BladeStripEditor() = default;

// Only the editor's own id is answered here; an id of 0 goes to the base, which also answers with
// this object.
int _BladeStripEditor::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_BladeStripEditor)
    {
        AddRef();
        *out = this;
        return 1;
    }
    return _BladeStrip::QueryInterface(iid, out);
}

_BladeStripVertexSampler* _BladeStripEditor::VertexSampler() const
{
    return SamplerAs<_BladeStripVertexSampler>(sampler, IID_BladeStripVertexSampler);
}

_BladeStripSkeletonSampler* _BladeStripEditor::SkeletonSampler() const
{
    return SamplerAs<_BladeStripSkeletonSampler>(sampler, IID_BladeStripSkeletonSampler);
}

// The player being sampled, from either kind of sampler: a skeleton sampler holds one directly,
// while a vertex sampler may hold a model that is not a player, which gives null.
model::_SkinPlayer* _BladeStripEditor::Player() const
{
    if (_BladeStripSkeletonSampler* s = SkeletonSampler())
        return s->player;
    if (_BladeStripVertexSampler* v = VertexSampler())
        return PlayerOf(v->renderable);
    return nullptr;
}

// Widened as unsigned first, so a clock of 0xFFFFFFFF becomes 4294967295 and not -1.
TimeTick _BladeStripEditor::DeviceTick() const
{
    const int64_t now = int64_t(uint64_t(impl.Now()));
    return TimeTick{now, now};
}

// Chooses the sampler by the magic of the file and not by its extension: model kinds give a vertex
// sampler, a skeleton gives a bone sampler. The name is returned in each case; samplerFile and the
// sampler change only when one was built, so a file that cannot be used leaves the old one at
// work.
qfx_singlebyte::XString _BladeStripEditor::set_SamplerFile(const qfx_singlebyte::XString& name)
{
    REF<XbcFile> doc = _F2Xbc(name, 0);
    if (!doc)
        return name;
    int64_t magic = 0;
    try
    {
        doc->GetMagic(magic);
    }
    catch (const std::exception&)
    {
        return name;
    }
    _Device* device = impl.GetDevice();
    if (magic == Magic("KMS FRAM") || magic == Magic("KMS SKIN") || magic == Magic("KMS SNMT"))
    {
        _MgrVMObj* models = device ? device->GetMgrVMObj() : nullptr;
        REF<_RenderAble> model = models ? models->LoadModel(name, kEditorLoadFlags) : nullptr;
        if (!model)
            return name;
        model->RestoreObjects();
        qfx_singlebyte::XString blade;
        unsigned first = 0, second = 0;
        // The null name takes the first blade found in part 0. Without one, both edges sit on
        // vertex 0 and the trail has no width until the First and Second properties are changed.
        if (!GetBladeInfoFromExtendData(model, 0, nullptr, blade, first, second))
            first = second = 0;
        REF<_BladeStripVertexSampler> s(K3_NEW _BladeStripVertexSampler(model, 0, first, second));
        // Gives the first sample a valid time, since sampling can happen before DrawSubset has set
        // the tick.
        s->tick = DeviceTick();
        set_Sampler(s);
        samplerFile = name;
    }
    else if (magic == Magic("KMS SKEL"))
    {
        _MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr;
        REF<model::_SkinPlayer> player(K3_NEW model::_SkinPlayer());
        // Makes room for the one skin that set_SkinFile later puts into slot 0.
        player->set_SkinCount(1);
        if (ram)
            player->set_Skeleton(ram->LoadSkeleton(name));
        // Both edges start on bone 0 until other bones are chosen. From here on the sampler's
        // reference keeps the player alive.
        REF<_BladeStripSkeletonSampler> s(K3_NEW _BladeStripSkeletonSampler(player, 0, 0));
        set_Sampler(s);
        samplerFile = name;
    }
    return name;
}

// Applies only to a sampled model that is a skin player; a bone sampler already got its skeleton
// from the sampler file. In other cases the name is not stored either.
qfx_singlebyte::XString _BladeStripEditor::set_SkeletonFile(const qfx_singlebyte::XString& name)
{
    _BladeStripVertexSampler* v = VertexSampler();
    model::_SkinPlayer* player = v ? PlayerOf(v->renderable) : nullptr;
    if (!player)
        return name;
    skeletonFile = name;
    _Device* device = impl.GetDevice();
    if (_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr)
        player->set_Skeleton(ram->LoadSkeleton(name));
    return name;
}

// Works for both kinds of sampler, as long as there is a player behind them.
qfx_singlebyte::XString _BladeStripEditor::set_ActionFile(const qfx_singlebyte::XString& name)
{
    model::_SkinPlayer* player = Player();
    if (!player)
        return name;
    actionFile = name;
    _Device* device = impl.GetDevice();
    if (_MgrRAMObj* ram = device ? device->GetMgrRAMObj() : nullptr)
    {
        REF<model::_ActionPart> action = ram->LoadAction(name);
        // The member tick holds the time of the last DrawSubset, so the action is set on the same
        // time line the model is drawn with.
        player->SetPart(action, tick);
    }
    return name;
}

// Only for a bone sampler, whose player was created without a skin; a sampled model file is left
// as loaded.
qfx_singlebyte::XString _BladeStripEditor::set_SkinFile(const qfx_singlebyte::XString& name)
{
    _BladeStripSkeletonSampler* s = SkeletonSampler();
    if (!s || !s->player)
        return name;
    skinFile = name;
    _Device* device = impl.GetDevice();
    if (_MgrVMObj* models = device ? device->GetMgrVMObj() : nullptr)
        s->player->set_Skin(0, models->LoadSkinMesh(name, true, kEditorLoadFlags));
    return name;
}

// Draws the sampled model when the box flag is set, then the trail. It also keeps the vertex
// sampler's tick current, which takes effect at the next sample.
int _BladeStripEditor::DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    tick = argument.Time;
    _BladeStripVertexSampler* v = VertexSampler();
    if ((argument.Flags & _RenderArgument::kDrawBox) && sampler)
    {
        // Written into the caller's argument, so the flag holds for the model, for the trail drawn
        // afterwards and after the return.
        argument.Flags |= _RenderArgument::kNoFrustumTest;
        if (v)
        {
            // Uses the time of this draw, so the sampled vertices belong to the pose that is
            // shown. When the model is not drawn, the device clock is used instead.
            v->tick = argument.Time;
            if (v->renderable)
                v->renderable->ImmediateRender(device, world, argument);
        }
        else if (_BladeStripSkeletonSampler* s = SkeletonSampler())
        {
            argument.Flags |= 0x20;
            if (s->player)
                s->player->ImmediateRender(device, world, argument);
        }
    }
    else if (v)
        v->tick = DeviceTick();
    return _BladeStrip::DrawSubset(device, world, argument);
}

// Answers 1 and not 0 when there is no sampler, model or player to ask.
int _BladeStripEditor::get_ActDuration(unsigned action) const
{
    if (_BladeStripVertexSampler* v = VertexSampler())
        return v->renderable ? v->renderable->get_ActDuration(action) : 1;
    if (_BladeStripSkeletonSampler* s = SkeletonSampler())
        return s->player ? s->player->get_ActDuration(action) : 1;
    return 1;
}

// Reads the four names, then the strip, and only then applies the names. A file that cannot be
// used does not fail the load, since the setters just return the name.
int _BladeStripEditor::Load(XbcNode* node)
{
    if (!node)
        return 0;
    // The names first: one of another type throws before the strip changed.
    qfx_singlebyte::XString names[4];
    const char* keys[4] = {"SamplerFile", "SkeletonFile", "ActionFile", "SkinFile"};
    // A value of another type is reported as not loaded, nothing changed.
    try
    {
        for (int i = 0; i < 4; ++i)
            node->GetValueS(keys[i], names[i]);
        if (!impl.Load(node))
            return 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
    // The order is needed: set_SamplerFile builds the sampler, and the other three look for it and
    // do nothing if it is missing or of the wrong kind.
    set_SamplerFile(names[0]);
    set_SkeletonFile(names[1]);
    set_ActionFile(names[2]);
    set_SkinFile(names[3]);
    return 1;
}

// The names go into the same node as the strip's own keys, so impl.Load can read that node without
// knowing about them.
int _BladeStripEditor::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueS("SamplerFile", samplerFile);
    node->SetValueS("SkeletonFile", skeletonFile);
    node->SetValueS("ActionFile", actionFile);
    node->SetValueS("SkinFile", skinFile);
    return impl.Save(node);
}

ATL::CComPtr<IPropertyExtraction> _BladeStripEditor::CreatePropertyExtraction()
{
    using namespace particleprops;
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // The properties of the plain strip appear as a nested group, built by the base method when
    // the group is asked for.
    set->AddChild(
        "_BladeStrip", "刀光信息", [this]() -> const void* { return this; },
        [this] { return _BladeStrip::CreatePropertyExtraction(); });
    // One row per file property. The member pointers let a single loop register all four, each
    // with its own field and setter.
    struct File
    {
        const char* id;
        const char* name;
        const char* describe;
        const char* rule;
        qfx_singlebyte::XString _BladeStripEditor::*field;
        qfx_singlebyte::XString (_BladeStripEditor::*setter)(const qfx_singlebyte::XString&);
    };
    static const char kOnlySkin[] = "仅骨骼动画有效，仅编辑器里有效";
    const File files[] = {
        {"SamplerFile", "模型文件", "指定采样器用到的模型，仅编辑器里有效",
         "Filter='Model files|*.k3ske;*.k3s;*.k3f;|All files(*.*)|*.*||'", &_BladeStripEditor::samplerFile,
         &_BladeStripEditor::set_SamplerFile},
        {"SkeletonFile", "骨架文件", kOnlySkin, "Filter='Skeleton files|*.k3ske|All files(*.*)|*.*||'",
         &_BladeStripEditor::skeletonFile, &_BladeStripEditor::set_SkeletonFile},
        {"ActionFile", "动作文件", kOnlySkin, "Filter='Action files|*.k3act|All files(*.*)|*.*||'",
         &_BladeStripEditor::actionFile, &_BladeStripEditor::set_ActionFile},
        {"SkinFile", "皮肤文件", kOnlySkin, "Filter='Skin files|*.k3s|All files(*.*)|*.*||'",
         &_BladeStripEditor::skinFile, &_BladeStripEditor::set_SkinFile},
    };
    for (const File& f : files)
    {
        // Copied so that the lambdas capture values: files is a local array and is gone by the
        // time the editor calls them.
        auto field = f.field;
        auto setter = f.setter;
        set->Add(
            f.id, f.name, [this, field] { return this->*field; },
            [this, setter](const char* t) { (this->*setter)(Text(t)); }, f.describe, "FileName", f.rule);
    }
    return Properties::Done(std::move(set));
}

REF<_BladeStripEditor> _HlpCreateBladeStripEditor(_Device* device, VIUnknown* outer)
{
    if (!device)
        return nullptr;
    return REF<_BladeStripEditor>(K3_NEW _BladeStripEditor(device, outer));
}
} // namespace k3d
