#pragma once
// The loaders behind the model and RAM object managers, found by kind.
//
// A model file's root node carries "Magic": "KMS " and a four-letter kind.
// _MgrVMObj::LoadModel looks the kind up here and hands the file to the
// loader registered for it; the RAM object manager does the same for the
// bone-particle kinds. Each kind's code registers its own loader from a
// static initialiser (ModelKindRegistration, RamKindRegistration), so the
// managers need no code of the kinds they serve and libraries register in
// any order. A kind with no loader answers null, as an unknown kind does.
//
// The table is process-wide and guarded by one lock; loaders run outside
// it.
#include <cstdint>

#include "k3dinterface.h"
#include "vref.h"
#include "wintypes.h"

class XbcNode;
class XbcFile;

namespace k3d
{
class _MgrVMObj;
class _RenderAble;

// The first word of every model magic, "KMS ", and the kinds (the second
// word, four ASCII letters read little-endian).
inline constexpr uint32_t kModelMagicPrefix = 0x20534D4B;
inline constexpr uint32_t kModelKindSkin = 0x4E494B53;  // "SKIN"
inline constexpr uint32_t kModelKindTree = 0x45455254;  // "TREE"
inline constexpr uint32_t kModelKindFrame = 0x4D415246; // "FRAM"
inline constexpr uint32_t kModelKindMuster = 0x544D4E53; // "SNMT"
inline constexpr uint32_t kModelKindParticle = 0x54524150; // "PART"

inline constexpr int64_t ModelMagic(uint32_t kind)
{
    return int64_t((uint64_t(kind) << 32) | kModelMagicPrefix);
}

// A file of the kind, not cached: the render-able it gives, or null. A
// loader that caches the mesh registers it with the manager (set_Mgr).
using ModelKindLoad = REF<_RenderAble> (*)(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD flags);
// A resource the manager holds already under the file's name: false when
// it is not of the kind; true with the render-able made over it (null when
// none can be made) when it is.
using ModelKindCached = bool (*)(SharedRes* cached, REF<_RenderAble>& out);

struct ModelKindEntry
{
    ModelKindLoad load = nullptr;
    // Null for kinds that are not cached.
    ModelKindCached cached = nullptr;
    // Cached resources are examined by the kinds in rising order.
    int order = 0;
};

// Sets the kind's entry (an entry without load removes it); the entry it
// had before.
K3DCORE_API ModelKindEntry RegisterModelKind(uint32_t kind, const ModelKindEntry& entry);
// The kind's entry; an empty one when none is registered.
K3DCORE_API ModelKindEntry FindModelKind(uint32_t kind);
// What the kinds make of a cached resource, examined in their order: false
// when no kind knows the resource.
K3DCORE_API bool ModelFromCached(SharedRes* cached, REF<_RenderAble>& out);

struct ModelKindRegistration
{
    ModelKindRegistration(uint32_t kind, const ModelKindEntry& entry) { RegisterModelKind(kind, entry); }
};

// The RAM object kinds registered by other code.
enum class RamObjKind
{
    BoneParticle,
    BoneParticleAnimation,
};

// A new object of the kind for the device, its load from the root node of
// the named file run: the object (null only without memory), loaded telling
// whether it loaded. The manager registers it under its GetName.
using RamKindLoad = REF<SharedRes> (*)(_Device* device, XbcNode* root, const char* name, int& loaded);
// The cached resource is of the kind's class.
using RamKindOwns = bool (*)(SharedRes* cached);

struct RamKindEntry
{
    RamKindLoad load = nullptr;
    RamKindOwns owns = nullptr;
};

// As RegisterModelKind.
K3DCORE_API RamKindEntry RegisterRamKind(RamObjKind kind, const RamKindEntry& entry);
K3DCORE_API RamKindEntry FindRamKind(RamObjKind kind);

struct RamKindRegistration
{
    RamKindRegistration(RamObjKind kind, const RamKindEntry& entry) { RegisterRamKind(kind, entry); }
};
} // namespace k3d
