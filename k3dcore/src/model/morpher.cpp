// Morph channels, the morpher, and the morpher animation with its holder.
//
// Deltas name any vertex by an index from the file: the appliers take the
// count of the positions they are given and skip what lies beyond. Every
// count read sizes an allocation only after the bytes behind it were
// found; a load that fails leaves an empty channel or an animation without
// weights.
#include "model/morpher.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "modelio.h"
#include "qfxstring.h"

namespace k3d::model
{
namespace
{
constexpr int64_t kMagic = io::Magic("KMS MORP");
// Bytes of a stored name: the whole fixed-size array at two bytes a unit, padding included, so
// every flat record has its delta count at the same offset.
constexpr uint32_t kFlatNameBytes = _MorpherChannel::kNameUnits * 2;
// The least a flat channel takes: its name and its delta count.
constexpr uint32_t kFlatChannelBytes = kFlatNameBytes + 4;

// Adds the scaled offset to what is already there, so channels applied one after another
// accumulate. With p.x 10, d.x 2 and w 0.5, p.x becomes 11.
void AddDelta(D3DVECTOR& p, const MorphDelta& d, float w)
{
    p.x = d.x * w + p.x;
    p.y = d.y * w + p.y;
    p.z = d.z * w + p.z;
}
} // namespace

// ---- channels ----

_MorpherChannel::~_MorpherChannel()
{
    FinalCleanup();
}

// Returns the channel to empty. Each load and preload starts here, so a failure later on cannot
// leave data of the previous channel behind.
void _MorpherChannel::FinalCleanup()
{
    std::fill(std::begin(Name), std::end(Name), u'\0');
    DeltaCount = 0;
    K3D_FREE_ARRAY(Deltas);
}

// Copies up to the first zero, to units, or to kNameUnits - 1, whichever comes first, so the last
// unit stays a terminator. The array is cleared beforehand because the flat Save writes all of it;
// name must therefore not point into Name itself.
void _MorpherChannel::SetName(const char16_t* name, size_t units)
{
    std::fill(std::begin(Name), std::end(Name), u'\0');
    size_t n = 0;
    while (n < units && n < kNameUnits - 1 && name[n])
        ++n;
    std::copy(name, name + n, Name);
}

int _MorpherChannel::Load(XbcNode* node)
{
    FinalCleanup();
    if (!node)
        return 0;
    try
    {
        int32_t version = 0;
        uint32_t count = 0;
        qfx_unicode::XString name;
        node->GetValueI("Version", version);
        if (version != 1 || !node->GetValueW("Name", name) || !node->GetValueDW("Vertex", count))
            return 0;
        io::DataBlock block(node);
        // The product is taken in 64 bits: a 32-bit one could wrap and let a huge count pass as a
        // small block.
        if (!block.Holds(uint64_t(count) * sizeof(MorphDelta)))
            return 0;
        if (count)
        {
            Deltas = K3D_ALLOC_ARRAY(MorphDelta, count);
            if (!Deltas)
                return 0;
            std::memcpy(Deltas, block.Data(), size_t(count) * sizeof(MorphDelta));
        }
        // Set only once the deltas are in place. The early returns above leave it 0, so Apply does
        // not walk an array that was never filled.
        DeltaCount = count;
        const char16_t* text = static_cast<const char16_t*>(name);
        SetName(text, std::char_traits<char16_t>::length(text));
        return 1;
    }
    catch (const std::exception&)
    {
        FinalCleanup();
        return 0;
    }
}

// Reads the name alone. DeltaCount stays 0, so the channel can be identified but moves no vertex
// until a full Load.
int _MorpherChannel::PreLoad(XbcNode* node)
{
    FinalCleanup();
    if (!node)
        return 0;
    try
    {
        int32_t version = 0;
        qfx_unicode::XString name;
        node->GetValueI("Version", version);
        if (version != 1 || !node->GetValueW("Name", name))
            return 0;
        const char16_t* text = static_cast<const char16_t*>(name);
        SetName(text, std::char_traits<char16_t>::length(text));
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _MorpherChannel::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueI("Version", 1);
    node->SetValueW("Name", qfx_unicode::XString(Name));
    node->SetValueDW("Vertex", DeltaCount);
    node->m_data.Seek(0, VFile_Base::end);
    // A channel without deltas is a valid one: it saves as its values with no delta bytes, and
    // Load accepts it, since an empty block holds 0 bytes.
    if (!DeltaCount)
        return 1;
    return Deltas && io::WriteAll(node->m_data, Deltas, uint64_t(DeltaCount) * sizeof(MorphDelta)) ? 1 : 0;
}

int _MorpherChannel::Load(VMemoryReader& reader)
{
    FinalCleanup();
    // Zeroed first, so a name cut short by the end of the reader is still padded with zeros.
    char16_t name[kNameUnits] = {};
    reader.Read(name, kFlatNameBytes);
    SetName(name, kNameUnits);
    uint32_t count = 0;
    reader.Read(&count, 4);
    // Only the whole deltas the record holds.
    count = std::min<uint32_t>(count, reader.Left() / sizeof(MorphDelta));
    // The count is taken over only if the array was allocated; otherwise the channel keeps its
    // name and has no deltas.
    if (count && (Deltas = K3D_ALLOC_ARRAY(MorphDelta, count)) != nullptr)
    {
        reader.Read(Deltas, count * uint32_t(sizeof(MorphDelta)));
        DeltaCount = count;
    }
    return 0;
}

// Consumes just the name and leaves the reader standing at the delta count.
int _MorpherChannel::PreLoad(VMemoryReader& reader)
{
    FinalCleanup();
    char16_t name[kNameUnits] = {};
    reader.Read(name, kFlatNameBytes);
    SetName(name, kNameUnits);
    return 0;
}

// Writes name, count, deltas: the order the flat Load reads. A count without an array is an error,
// since the record would promise deltas that do not follow.
int _MorpherChannel::Save(VFile_Base& file) const
{
    if (!io::WriteAll(file, Name, kFlatNameBytes) || !io::WriteAll(file, &DeltaCount, 4))
        return 0;
    if (DeltaCount && (!Deltas || !io::WriteAll(file, Deltas, uint64_t(DeltaCount) * sizeof(MorphDelta))))
        return 0;
    return 1;
}

void _MorpherChannel::Apply(D3DVECTOR* positions, uint32_t vertexCount, float weight) const
{
    if (!positions)
        return;
    for (uint32_t i = 0; i < DeltaCount; ++i)
    {
        const MorphDelta& d = Deltas[i];
        if (d.vertex < vertexCount)
            AddDelta(positions[d.vertex], d, weight);
    }
}

// Morphs only the vertices in the half-open range from first to end. Indices are not rebased, so
// positions must point at vertex 0 of the mesh: with first 100 and end 200, a delta for vertex 100
// is written to positions[100] and one for vertex 200 is skipped.
void _MorpherChannel::Apply(D3DVECTOR* positions, uint32_t first, uint32_t end, float weight) const
{
    if (!positions)
        return;
    for (uint32_t i = 0; i < DeltaCount; ++i)
    {
        const MorphDelta& d = Deltas[i];
        if (d.vertex >= first && d.vertex < end)
            AddDelta(positions[d.vertex], d, weight);
    }
}

// ---- the morpher ----

_Morpher::~_Morpher()
{
    FinalCleanup();
}

int _Morpher::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_Morpher)
    {
        AddRef();
        *out = static_cast<VIUnknown*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Also drops the controller, and both loads begin here, so SetCtrl has to be called after Load,
// not before it.
void _Morpher::FinalCleanup()
{
    if (Channels)
    {
        // The channels were built by placement new in one raw block, so they are destroyed by
        // hand, which frees their deltas, before the block goes. ChannelCount must keep its value
        // until this loop is done.
        for (uint32_t i = 0; i < ChannelCount; ++i)
            Channels[i].~_MorpherChannel();
        _EngineFree(Channels, __FILE__, __LINE__, __func__);
        Channels = nullptr;
    }
    ChannelCount = 0;
    Size = 0;
    K3D_FREE_ARRAY(Weights);
    Ctrl = nullptr;
}

// Gets the channels and the weights together or neither. It overwrites both pointers without
// freeing them, so the caller runs FinalCleanup first. A count of 0 succeeds and leaves them null.
bool _Morpher::Allocate(uint32_t count)
{
    if (count == 0)
        return true;
    void* block = _EngineAlloc(size_t(count) * sizeof(_MorpherChannel), __FILE__, __LINE__, __func__);
    Weights = K3D_ALLOC_ARRAY(float, count);
    if (!block || !Weights)
    {
        _EngineFree(block, __FILE__, __LINE__, __func__);
        K3D_FREE_ARRAY(Weights);
        return false;
    }
    Channels = static_cast<_MorpherChannel*>(block);
    // Channels must be constructed before they are loaded: their Load starts by freeing Deltas,
    // which would be garbage in the raw block.
    for (uint32_t i = 0; i < count; ++i)
        new (Channels + i) _MorpherChannel();
    std::fill(Weights, Weights + count, 0.0f);
    ChannelCount = count;
    // The channels' own share; the loaders then add the delta bytes of each channel as it is read.
    Size = count * kChannelBytes;
    return true;
}

// Makes one channel for each child node, in child order. That index also picks the channel's
// weight, so a child that fails to load keeps its slot and the later channels do not shift.
int _Morpher::Load(XbcNode* node)
{
    FinalCleanup();
    if (!node)
        return 0;
    if (!Allocate(uint32_t(node->m_children.size())))
        return 0;
    for (uint32_t i = 0; i < ChannelCount; ++i)
    {
        // A channel that does not load stays empty.
        Channels[i].Load(node->m_children[i]);
        Size += Channels[i].DeltaCount * uint32_t(sizeof(MorphDelta));
    }
    return 1;
}

int _Morpher::Load(VMemoryReader& reader)
{
    FinalCleanup();
    uint32_t count = 0;
    reader.Read(&count, 4);
    // Every stored channel takes its name and count at least.
    if (uint64_t(count) * kFlatChannelBytes > reader.Left() || !Allocate(count))
        return 0;
    for (uint32_t i = 0; i < ChannelCount; ++i)
    {
        Channels[i].Load(reader);
        Size += Channels[i].DeltaCount * uint32_t(sizeof(MorphDelta));
    }
    return 1;
}

int _Morpher::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    for (uint32_t i = 0; i < ChannelCount; ++i)
        Channels[i].Save(node->AddNode("Channel"));
    return 1;
}

int _Morpher::Save(VFile_Base& file) const
{
    if (!io::WriteAll(file, &ChannelCount, 4))
        return 0;
    for (uint32_t i = 0; i < ChannelCount; ++i)
        if (!Channels[i].Save(file))
            return 0;
    return 1;
}

// The controller must supply exactly one weight per channel; on a mismatch the previous one stays
// attached. Null is accepted and detaches, after which Apply returns 0.
int _Morpher::SetCtrl(_MorpherCtrl* ctrl, int64_t startTime)
{
    if (ctrl && ctrl->get_ChannelCount() != ChannelCount)
        return 0;
    Ctrl = ctrl;
    StartTime = startTime;
    return 1;
}

// Has the controller fill Weights for the current Time, then adds each channel in turn. The
// positions must hold the unmorphed shape on entry: a second call on the same array adds the
// deltas again.
int _Morpher::Apply(D3DVECTOR* positions, uint32_t vertexCount)
{
    if (!Ctrl || !positions || (ChannelCount && !Weights))
        return 0;
    if (!Ctrl->GetWeight(uint32_t(Time), ChannelCount, Weights))
        return 0;
    for (uint32_t i = 0; i < ChannelCount; ++i)
        Channels[i].Apply(positions, vertexCount, Weights[i]);
    return 1;
}

int _Morpher::Apply(D3DVECTOR* positions, uint32_t first, uint32_t end)
{
    if (!Ctrl || !positions || (ChannelCount && !Weights))
        return 0;
    if (!Ctrl->GetWeight(uint32_t(Time), ChannelCount, Weights))
        return 0;
    // A channel of weight 0 would add nothing, so its whole delta list is passed over.
    for (uint32_t i = 0; i < ChannelCount; ++i)
        if (Weights[i] != 0.0f)
            Channels[i].Apply(positions, first, end, Weights[i]);
    return 1;
}

// ---- the morpher animation ----

namespace
{
// What the animation is made inside: the reference count and the
// interface queries of both of its parts.
class _MorpherAnimate_Holder final : public _MorpherAnimate_Impl
{
public:
    using _MorpherAnimate_Impl::_MorpherAnimate_Impl;
    int QueryInterface(uint64_t iid, void** out) override { return QueryAnimate(iid, out); }
    int AddRef() override { return SharedRes::AddRef(); }
    int Release() override { return SharedRes::Release(); }
};
} // namespace

REF<_MorpherAnimate> CreateMorpherAnimate(_Device* device)
{
    if (!device)
        return nullptr;
    return REF<_MorpherAnimate>(K3_NEW _MorpherAnimate_Holder(device));
}

// An unchecked downcast: valid only for an animation that really is a _MorpherAnimate_Impl, as
// those from CreateMorpherAnimate are.
_MorpherAnimate_Impl* MorpherAnimateImpl(_MorpherAnimate* animate)
{
    return static_cast<_MorpherAnimate_Impl*>(animate);
}

_MorpherAnimate_Impl::_MorpherAnimate_Impl(_Device* device) : SharedRes(device) {}

_MorpherAnimate_Impl::~_MorpherAnimate_Impl()
{
    FinalCleanup();
}

int _MorpherAnimate_Impl::QueryAnimate(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_MorpherAnimate)
    {
        SharedRes::AddRef();
        *out = static_cast<_MorpherAnimate*>(this);
        return 1;
    }
    return SharedRes::QueryInterface(iid, out);
}

// Drops the loaded data but keeps Source and SourceNode, from which RestoreResource can load it
// again. The size of 0 is what tells RestoreResource that a reload is due.
int _MorpherAnimate_Impl::DeleteResource()
{
    KeyTime.FinalCleanup();
    ChannelCount = 0;
    K3D_FREE_ARRAY(Weights);
    SetResSize(0);
    return 1;
}

int _MorpherAnimate_Impl::FinalCleanup()
{
    DeleteObjects();
    Source = nullptr;
    SourceNode = nullptr;
    SharedRes::FinalCleanup();
    return 1;
}

const char* _MorpherAnimate_Impl::GetName()
{
    const char* name = Source ? Source->Name() : nullptr;
    return name ? name : "";
}

int _MorpherAnimate_Impl::__Load(XbcNode* node)
{
    DeleteObjects();
    // A size other than 0 marks the load as attempted, so RestoreResource does not retry data that
    // failed. It follows DeleteObjects because DeleteResource sets the size to 0.
    SetResSize(1);
    if (!node)
        return 0;
    try
    {
        int64_t magic = 0;
        int32_t version = 0;
        uint32_t channels = 0;
        node->GetMagic(magic);
        node->GetValueI("Version", version);
        if (magic != kMagic || version != 1 || !node->GetValueDW("Channel", channels))
            return 0;
        ChannelCount = channels;
        if (!KeyTime.Load(node->GetNode("KeyTime")))
            return 0;
        // One weight per key and channel, all channels of key 0 first. With 5 keys and 3 channels
        // that is 15 floats or 60 bytes, the row of key 2 starts at index 6, and the resource size
        // becomes 61.
        const uint64_t count = uint64_t(KeyTime.KeyCount) * channels;
        io::DataBlock block(node);
        if (!block.Holds(count * 4))
            return 0;
        if (count)
        {
            Weights = K3D_ALLOC_ARRAY(float, count);
            if (!Weights)
                return 0;
            std::memcpy(Weights, block.Data(), size_t(count) * 4);
        }
        SetResSize(io::ResSize(1 + count * 4));
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Reads magic, key table, channel count and weights in the order the flat Save writes them; unlike
// the node form it has no version.
int _MorpherAnimate_Impl::__Load(VMemoryReader& reader)
{
    DeleteObjects();
    SetResSize(1);
    int64_t magic = 0;
    reader.Read(&magic, 8);
    if (magic != kMagic)
        return 0;
    // The weights are read by the keys of this table: it must load, and the
    // record must hold a weight per key and channel.
    if (!KeyTime.Load(reader))
        return 0;
    uint32_t channels = 0;
    if (!io::ReadExact(reader, &channels, 4))
        return 0;
    ChannelCount = channels;
    const uint64_t count = uint64_t(KeyTime.KeyCount) * channels;
    if (count * 4 > reader.Left())
        return 0;
    if (count)
    {
        Weights = K3D_ALLOC_ARRAY(float, count);
        if (!Weights)
            return 0;
        reader.Read(Weights, uint32_t(count * 4));
    }
    SetResSize(io::ResSize(1 + count * 4));
    return 1;
}

int _MorpherAnimate_Impl::LoadSource()
{
    // The node goes first: for a node, Source is merely its data block, which holds the weights
    // without the magic or the key table.
    if (SourceNode)
        return __Load(SourceNode);
    if (!Source)
        return 0;
    const uint32_t length = Source->Length();
    const void* data = length ? Source->Ptr() : nullptr;
    if (length && !data)
        return 0;
    VMemoryReader reader(data, length);
    const int loaded = __Load(reader);
    // Unmapped only now, because the reader works directly on the mapped bytes; done whether or
    // not the load succeeded.
    if (data)
        Source->Free();
    return loaded;
}

int _MorpherAnimate_Impl::Load(XbcNode* node)
{
    if (!node)
        return 0;
    SourceNode = node;
    Source = &node->m_data;
    return __Load(node);
}

int _MorpherAnimate_Impl::Load(VRes2Memory* res)
{
    if (!res)
        return 0;
    // Cleared so that LoadSource reads res and not a node left from an earlier load.
    SourceNode = nullptr;
    Source = res;
    return LoadSource();
}

int _MorpherAnimate_Impl::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!Source && !SourceNode)
        return 0;
    return LoadSource();
}

// Brings the weights back if they were dropped, then blends the rows of the two keys around time.
// The channel count must match, as that many floats are written to out.
int _MorpherAnimate_Impl::GetWeight(uint32_t time, uint32_t channelCount, float* out)
{
    if (!Weights)
        RestoreObjects();
    if (!Weights || !out || channelCount != ChannelCount)
        return 0;
    TweenParam tween;
    if (!KeyTime.GetTweenTimeParam(int64_t(uint64_t(time)), tween) || tween.to >= KeyTime.KeyCount ||
        tween.from >= KeyTime.KeyCount)
        return 0;
    const float f = tween.fraction;
    const float* from = Weights + size_t(tween.from) * ChannelCount;
    const float* to = Weights + size_t(tween.to) * ChannelCount;
    // With from 0.2, to 0.6 and a fraction of 0.25, the weight is 0.6 * 0.25 + 0.2 * 0.75 = 0.3.
    for (uint32_t i = 0; i < ChannelCount; ++i)
        out[i] = to[i] * f + from[i] * (1.0f - f);
    return 1;
}

// Saves only what is in memory: being const, it does not reload dropped weights, and without them
// it returns 0 before touching the node.
int _MorpherAnimate_Impl::Save(XbcNodeWriter* node) const
{
    if (!node || !Weights)
        return 0;
    KeyTime.Save(node->GetNodeForce("KeyTime"));
    node->SetMagic(kMagic);
    node->SetValueI("Version", 1);
    node->SetValueDW("Channel", ChannelCount);
    node->m_data.Seek(0, VFile_Base::end);
    return io::WriteAll(node->m_data, Weights, uint64_t(KeyTime.KeyCount) * ChannelCount * 4) ? 1 : 0;
}

int _MorpherAnimate_Impl::Save(VFile_Base& file) const
{
    if (!Weights)
        return 0;
    const int64_t magic = kMagic;
    return io::WriteAll(file, &magic, 8) && KeyTime.Save(file) && io::WriteAll(file, &ChannelCount, 4) &&
                   io::WriteAll(file, Weights, uint64_t(KeyTime.KeyCount) * ChannelCount * 4)
               ? 1
               : 0;
}
} // namespace k3d::model
