#pragma once
// Shader automatic variables: named objects that fill one effect parameter
// from the engine's current state. A technique binds every parameter it
// uses whose semantic is the exact name of a registered variable, and each
// start of the technique has the variable write its value (Apply).
//
// The process-wide table k3d::g_MgrEffectAutoVar holds the registered
// variables by name (compared byte for byte, as strcmp does: "World" and
// "world" are two names) with one reference to each. Lookups take no
// reference: a technique that binds a variable adds its own.
//
// The table has no lock: registering, removing and looking up happen on the
// render thread (library start-up, renderers, effect analysis). Reference
// counts are interlocked, so holding and releasing variables is safe from
// any thread.
#include <map>

#include "d3dx9effect.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"
#include "qfxstring.h"
#include "vobject.h"

namespace k3d
{
class _Device;

// One automatic variable. A new one holds its creator's reference.
struct K3DCORE_API _ShaderAutoVar : public AuxIUnknown<_ShaderAutoVar, VIUnknown>
{
    K3D_ENGINE_ALLOCATED

    // Both texts empty: variables of an indexed family ("Texture%d") format
    // their name afterwards.
    _ShaderAutoVar();
    _ShaderAutoVar(const char* name, const char* description);
    ~_ShaderAutoVar() override;

    // Writes the variable's current value into the parameter of the effect,
    // reading what it needs from the device. The result is not read.
    virtual HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) = 0;

    // The key in the table and the semantic the variable answers to.
    qfx_singlebyte::XString m_Name;
    // For people; never used to look anything up.
    qfx_singlebyte::XString m_Description;
};

class K3DCORE_API _ShaderAutoVarMgr : public AuxIUnknown<_ShaderAutoVarMgr, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    _ShaderAutoVarMgr();
    // Releases every stored variable once.
    ~_ShaderAutoVarMgr() override;

    // The stored variable of exactly that name, or null (also for a null
    // name). No reference is added.
    _ShaderAutoVar* FindAutoData(const char* name);

    // Orders names as unsigned bytes, like strcmp.
    struct NameLess
    {
        bool operator()(const qfx_singlebyte::XString& a, const qfx_singlebyte::XString& b) const;
    };
    // Name to variable; the table holds one reference per entry.
    std::map<qfx_singlebyte::XString, _ShaderAutoVar*, NameLess> m_AutoVars;
};

// The process-wide table of automatic variables.
K3DCORE_API extern _ShaderAutoVarMgr g_MgrEffectAutoVar;
} // namespace k3d
