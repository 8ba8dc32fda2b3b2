#pragma once
// k3d::_Shader, one compiled effect: an effect source (a file, a text in
// memory or a built-in text of this library) compiled for one variant (a
// model type, model flags, a bone count and the light counts) with the list
// of its techniques.
//
// The variant reaches the source as macros, so one effect serves every
// vertex type, light set-up and shader model: the shader models the device
// reports ("VS_VERSION" "vs_3_0", "PS_NUMBER" "200" ...), "VERTEX_TYPE",
// "BOOL_TWEEN", "BOOL_SLERP", "BOOL_FOG", "LIGHT_METHOD", "BOOL_SPECULAR",
// "CURRENT_BONE_COUNT", the three light counts, "SHADOW_METHOD",
// "FLAG_RTOUT" (the device's MRT flag) and "SOFT_PARTICLE" (its
// soft-particle switch). One effect compiler serves every shader model.
//
// Life cycle: a member of the device's resource chain. Device lost:
// InvalidateObjects (techniques destroyed). Reset: RestoreObjects (the
// techniques analysed again, with new handles and declarations). Effects
// rebuilt (device release, a new MRT flag): DeleteObjects, then
// RestoreObjects compiles again with the macros of the moment. A variant
// whose CreateShaderFromFile failed is not compiled again until
// DeleteObjects clears its compiled flag.
//
// Render thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "d3dx9effect.h"
#include "k3dinterface.h"

namespace k3d
{
class _Technique;

// The geometry a variant draws.
enum E_MODEL_TYPE : uint32_t
{
    MODEL_TYPE_NORMAL = 0,
    MODEL_TYPE_HARDWARE_SKIN = 0x100000, // bone-palette skinning
};

// The variant's switches, a bit set: what callers pass and what the effect
// manager adds from the device.
enum E_MODEL_FLAG : uint32_t
{
    MODEL_FLAG_NONE = 0,
    MODEL_FLAG_TWEEN = 0x10000,
    MODEL_FLAG_SLERP = 0x20000,
    MODEL_FLAG_FOG = 0x40000,
    MODEL_FLAG_SPECULAR = 0x80000,
    MODEL_FLAG_LIGHT_METHOD = 0x600000, // the light method 0 to 3 in bits 21-22
    MODEL_FLAG_SHADOW = 0x800000,
};

class K3DCORE_API _Shader : public ResChain
{
public:
    // Where the source comes from.
    enum SourceKind : int32_t
    {
        SOURCE_FILE = 0,     // the source is a path
        SOURCE_MEMORY = 1,   // the source is the effect text
        SOURCE_RESOURCE = 2, // the source names a built-in text of this library
    };

    // Linked into the device's chain; the shader models the device reports.
    explicit _Shader(_Device* device, VIUnknown* outer = nullptr);
    // Leaves the chain when still linked; releases the effect and the
    // techniques.
    ~_Shader() override;

    // Compiles the file for the variant and keeps the arguments; the
    // effect (no reference for the caller), null when it cannot be made.
    // The compiled flag is set either way.
    ID3DXEffect* CreateShaderFromFile(const char* path, E_MODEL_TYPE type, E_MODEL_FLAG flags, uint32_t bones,
                                      uint32_t directLights, uint32_t pointLights, uint32_t spotLights);

    // By index (null when not below the technique count), or by exact name
    // (null when absent).
    template <class I>
    requires std::is_integral_v<I> _Technique* get_Technique(I index)
    {
        if constexpr (std::is_signed_v<I>)
            if (index < 0)
                return nullptr;
        return TechniqueAt(uint64_t(index));
    }
    _Technique* get_Technique(const char* name);
    size_t GetTechniqueCount() const { return m_Techniques.size(); }

    // With an effect: 1, the techniques analysed again when a device loss
    // destroyed them. Without one: the result of compiling the source, once
    // until it is compiled again or deleted; 1 when there is nothing to do.
    int RestoreObjects() override;
    // Techniques destroyed, the effect told of the loss. 1.
    int InvalidateObjects() override;
    // As InvalidateObjects, then the effect released and the compiled flag
    // cleared. 1.
    int DeleteObjects() override;
    // Leaves the chain, then as DeleteObjects. 1.
    int FinalCleanup() override;

    // ---- members, in order ----
    ID3DXEffect* m_pEffect = nullptr; // counted, null until compiled
    uint16_t m_wVSVersion = 0;        // major x 256 + minor
    uint16_t m_wPSVersion = 0;
    int32_t m_nSourceKind = SOURCE_FILE;
    qfx_singlebyte::XString m_strSource;
    E_MODEL_TYPE m_ModelType = MODEL_TYPE_NORMAL;
    E_MODEL_FLAG m_ModelFlag = MODEL_FLAG_NONE;
    uint32_t m_nBoneCount = 0;
    uint32_t m_nDirectLights = 0;
    uint32_t m_nPointLights = 0;
    uint32_t m_nSpotLights = 0;
    std::vector<_Technique*> m_Techniques; // owned, in the effect's order
    // Looked up by a name text without making a string of it.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, _Technique*, NameHash, std::equal_to<>> m_TechniqueMap;
    uint32_t m_bCompiled = 0;

protected:
    // Drops what was made, then compiles the source with the variant's
    // macros and analyses it: 1, or 0 with a level-1 trace.
    int CompileShader();
    // A technique per technique of the effect, then the pixel kernel: 1, or
    // 0 when a technique's analysis fails.
    int AnalyzeShader(ID3DXEffect* effect);
    void DestroyTechniques();
    _Technique* TechniqueAt(uint64_t index);
};

// The library's table of built-in effect texts (source kind 2): a text
// registered under a name (any case) until unregistered; the text must stay
// alive while registered. Registering a name again replaces its text.
K3DCORE_API void K3_RegisterEffectText(const char* name, const void* text, UINT length);
K3DCORE_API void K3_UnregisterEffectText(const char* name);
} // namespace k3d
