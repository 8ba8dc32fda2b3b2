#pragma once
// k3d::_ShaderMgr, the device's registry of effect files and of their
// compiled variants.
//
// Drawing code registers its effect once by path (RegisterFX: a small index
// that never changes) and asks for the variant that fits each draw
// (GetServer): the model type and flags, the bone count of the palette and
// the device's lights, fog, specular and shadow settings make a 32-bit key,
// and each key is compiled once (k3d::_Shader with the matching macros) and
// kept until FinalCleanup.
//
// Key bits: 0-3, 4-7, 8-11 the lengths of the directional, point and spot
// lists of the light manager (low 4 bits each); 16-17 the caller's tween
// and slerp flags; 18 fog on in the profile; 19 specular asked for; 20 the
// hardware-skinned model type; 21-22 the profile's light method; 23 the
// profile's shadow switch; 24-31 the bone count (its low 8 bits) rounded up
// to a multiple of 5. The variant is compiled with those bits as flags, the
// rounded bone count and the light counts as they are.
//
// Paths are relative to the effect folder, "fxv2" beside this library. The
// lower-cased path is the lookup key only: a file is opened under the path
// as first registered, through the file-name layer, which finds it in any
// letter case when no file of that exact name exists.
//
// A file may start with a "/*xml" header whose document element lists the
// effect's techniques (<technique Name=".." Alpha="true" Priority="3"/>);
// it is read into the effect's record when the path is first registered.
//
// Render thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "k3dinterface.h"
#include "k3dshader.h"
#include "vres2memory.h"

namespace k3d
{
inline constexpr uint64_t IID_ShaderMgr = qfxMakeId(0xA3211B38, 0x43A7676D);

class K3DCORE_API _ShaderMgr : public ResChain
{
public:
    // One technique of an effect's header.
    struct TechniqueInfo
    {
        qfx_singlebyte::XString Name;
        int32_t Priority = 0;
        int32_t Alpha = 0; // 1 "true", 0 "false", else the number written
    };
    // What the manager keeps of one effect.
    struct EffectRecord
    {
        qfx_singlebyte::XString strKey;  // the path lower-cased
        qfx_singlebyte::XString strPath; // the path as first registered
        std::vector<TechniqueInfo> Techniques;
    };

    // Linked into the device's chain, with the effect folder beside this
    // library, or the folder given.
    explicit _ShaderMgr(_Device* device, VIUnknown* outer = nullptr);
    _ShaderMgr(_Device* device, const char* folder, VIUnknown* outer = nullptr);
    // FinalCleanup, then the factory released.
    ~_ShaderMgr() override;

    // The null id and the manager's id; others as ResChain.
    int QueryInterface(uint64_t iid, void** out) override;

    // The effect index of the path, registered first when new (its header
    // read then); a file that cannot be read still gets an index.
    uint32_t RegisterFX(const char* path);
    // The variant of the effect for this draw, compiled on first request
    // (kept also when compiling failed: callers test its effect); null for
    // an index not below the number of effects, and after FinalCleanup. No
    // reference for the caller.
    _Shader* GetServer(E_MODEL_TYPE type, E_MODEL_FLAG flags, uint32_t bones, uint32_t effect, int specular);
    // Registers the path, then keeps the shader (a reference added) under
    // the key of the index's low 16 bits unless that key is taken.
    uint32_t RegisterService(const char* path, _Shader* shader);

    // The key GetServer looks the variant up by, for the device's state now.
    uint32_t VariantKey(E_MODEL_TYPE type, E_MODEL_FLAG flags, uint32_t bones, int specular) const;

    // Forwarded to every variant, effects in index order. 1.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Leaves the chain and drops every variant (after its own FinalCleanup);
    // the paths and their indices stay. 1.
    int FinalCleanup() override;

    // The factory effect headers are read through (counted); the manager
    // makes a file factory of its own.
    VResFactory* get_ResFactory() const { return m_pFactory; }
    void set_ResFactory(VResFactory* factory);
    size_t GetEffectCount() const { return m_Records.size(); }

    // ---- members, in order ----
    qfx_singlebyte::XString m_strFolder;
    std::vector<std::unordered_map<uint32_t, REF<_Shader>>> m_Variants;
    std::unordered_map<std::string, uint32_t> m_NameMap;
    std::vector<EffectRecord> m_Records;
    VResFactory* m_pFactory = nullptr;

private:
    // Every variant, effects in index order.
    template <class F> void ForEachVariant(F call);
    void ReadHeader(EffectRecord& record);
    std::string FullPath(const EffectRecord& record) const;
};
} // namespace k3d
