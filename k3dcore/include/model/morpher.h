#pragma once
// Morphers: weighted per-vertex offsets (morph targets, called channels)
// added to a mesh's positions.
//
// - _MorpherChannel: a name and a list of offsets, each naming its vertex.
// - _Morpher: the channels of one mesh, the weights of the current
//   application, the controller that gives them for a time, and the morph
//   time the renderers set. A delta naming a vertex beyond the positions it
//   is applied to is skipped.
// - _MorpherCtrl: what supplies the weights; the engine's controller is the
//   morpher animation, _MorpherAnimate, implemented by
//   _MorpherAnimate_Impl: a shared resource ("KMS MORP") holding a key-time
//   table with one weight per channel for each key, blended linearly. It is
//   made only inside its holder (CreateMorpherAnimate), which supplies its
//   reference count and QueryInterface.
//
// Stored forms. A channel: a "Channel" node ("Version" 1, the UTF-16
// "Name", "Vertex" the delta count, the 16-byte deltas in the data block)
// or, flat, 128 name bytes, the count and the deltas. A morpher: one child
// per channel (read whatever their names), or flat, the count and the
// channels. An animation: the root node ("Magic", "Version" 1, "Channel",
// the child "KeyTime" and the weights key by key in the data block) or,
// flat, the magic, the key-time table, the count and the weights.
//
// Every count read from a file is checked against the bytes that hold its
// records before anything is allocated; a name of 64 or more units keeps
// its first 63.
//
// Render thread only; reference counts are interlocked.
#include <cstdint>

#include "d3d9.h"
#include "k3dinterface.h"
#include "model/keytime.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;
class VFile_Base;
class VRes2Memory;
struct VMemoryReader;

namespace k3d::model
{
inline constexpr uint64_t IID_Morpher = qfxMakeId(0x573C2BA7, 0x44FF937C);
inline constexpr uint64_t IID_MorpherAnimate = qfxMakeId(0x41F1E507, 0x44FF91D0);

// One offset, stored raw: 16 bytes.
struct MorphDelta
{
    float x, y, z;
    uint32_t vertex;
};
static_assert(sizeof(MorphDelta) == 16);

class K3DCORE_API _MorpherChannel
{
public:
    static constexpr uint32_t kNameUnits = 64;

    _MorpherChannel() = default;
    ~_MorpherChannel();
    _MorpherChannel(const _MorpherChannel&) = delete;
    _MorpherChannel& operator=(const _MorpherChannel&) = delete;

    // Name emptied, no deltas.
    void FinalCleanup();
    int Load(XbcNode* node);
    // Version and name only.
    int PreLoad(XbcNode* node);
    int Save(XbcNodeWriter* node) const;
    // The flat loaders answer 0 whatever they read (the morpher does not
    // look); a record cut short keeps the whole deltas it held.
    int Load(VMemoryReader& reader);
    int PreLoad(VMemoryReader& reader);
    int Save(VFile_Base& file) const;

    // positions[vertex] += offset x weight for the deltas whose vertex is
    // below vertexCount; the range form for those in [first, end) (the
    // array is indexed by the vertex itself).
    void Apply(D3DVECTOR* positions, uint32_t vertexCount, float weight) const;
    void Apply(D3DVECTOR* positions, uint32_t first, uint32_t end, float weight) const;

    char16_t Name[kNameUnits] = {};
    uint32_t DeltaCount = 0;
    MorphDelta* Deltas = nullptr;

private:
    void SetName(const char16_t* name, size_t units);
};

// What gives a morpher its weights.
class K3DCORE_API _MorpherCtrl : public VIUnknown
{
public:
    virtual uint32_t get_ChannelCount() = 0;
    // One weight per channel at the time: 1, or 0 when it cannot.
    virtual int GetWeight(uint32_t time, uint32_t channelCount, float* out) = 0;
};

class K3DCORE_API _Morpher : public AuxIUnknown<_Morpher, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    // What one channel counts in Size beside its deltas.
    static constexpr uint32_t kChannelBytes = 140;

    explicit _Morpher(VIUnknown* outer = nullptr) : AuxIUnknown(outer) {}
    ~_Morpher() override;

    // The null id and the morpher's id.
    int QueryInterface(uint64_t iid, void** out) override;

    // No channels, weights or controller; Size 0.
    void FinalCleanup();
    int Load(XbcNode* node);
    int Save(XbcNodeWriter* node) const;
    int Load(VMemoryReader& reader);
    int Save(VFile_Base& file) const;

    // A controller of another channel count: 0, nothing changed. Null
    // detaches.
    int SetCtrl(_MorpherCtrl* ctrl, int64_t startTime);
    // Weights from the controller at Time, then every channel on the
    // vertexCount positions: 1, or 0 with the positions untouched. A
    // controller must be set.
    int Apply(D3DVECTOR* positions, uint32_t vertexCount);
    // The range form; channels of weight 0 are skipped.
    int Apply(D3DVECTOR* positions, uint32_t first, uint32_t end);

    // ---- members, in order ----
    uint32_t ChannelCount = 0;
    _MorpherChannel* Channels = nullptr;
    float* Weights = nullptr;
    REF<_MorpherCtrl> Ctrl;
    int64_t Time = 0; // from StartTime, set by the renderers
    int64_t StartTime = 0;
    uint32_t Size = 0;

private:
    bool Allocate(uint32_t count);
};

// The morpher animation's interface.
class K3DCORE_API _MorpherAnimate : public _MorpherCtrl
{
};

class K3DCORE_API _MorpherAnimate_Impl : public _MorpherAnimate, public SharedRes
{
public:
    explicit _MorpherAnimate_Impl(_Device* device);
    ~_MorpherAnimate_Impl() override;

    // What the holder answers: the null id and the animation's id with the
    // animation, other ids as the shared resource does.
    int QueryAnimate(uint64_t iid, void** out);

    int FinalCleanup() override;
    const char* GetName() override;
    // Loads from the kept source when not loaded (size 0); 1 when loaded.
    int RestoreResource() override;
    // The weights live in system memory and survive a device loss.
    int InvalidateResource() override { return 1; }
    int DeleteResource() override;

    // Keeps the node and its data block as the source, then loads.
    int Load(XbcNode* node);
    // Keeps the resource as the source, then loads from its bytes.
    int Load(VRes2Memory* res);
    int Save(XbcNodeWriter* node) const;
    int Save(VFile_Base& file) const;

    uint32_t get_ChannelCount() override { return ChannelCount; }
    int GetWeight(uint32_t time, uint32_t channelCount, float* out) override;

    // ---- members, in order ----
    _KeyTime KeyTime;
    uint32_t ChannelCount = 0;
    float* Weights = nullptr; // KeyCount x ChannelCount, key by key
    REF<VRes2Memory> Source;
    REF<XbcNode> SourceNode;

protected:
    int __Load(XbcNode* node);
    int __Load(VMemoryReader& reader);
    // Maps the source and loads from it.
    int LoadSource();
};

// A new morpher animation on the device, in its holder, with one reference
// for the caller; null when it cannot be made.
K3DCORE_API REF<_MorpherAnimate> CreateMorpherAnimate(_Device* device);
// The implementation behind an animation made by CreateMorpherAnimate.
K3DCORE_API _MorpherAnimate_Impl* MorpherAnimateImpl(_MorpherAnimate* animate);
} // namespace k3d::model
