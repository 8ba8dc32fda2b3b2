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
#include "k3dstl.h"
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

    // The table with every system variable registered.
    _ShaderAutoVarMgr();
    // Releases every stored variable once. Variables that bound techniques
    // still hold live on until those release them.
    ~_ShaderAutoVarMgr() override;

    // 1 when a variable of exactly that name is stored, else 0.
    int IsAutoData(const char* name);
    // The stored variable of exactly that name, or null (also for a null
    // name). No reference is added.
    _ShaderAutoVar* FindAutoData(const char* name);
    // Stores the variable under its own name, the table taking a reference:
    // the variable stored there before (whose table reference is gone by
    // then), or null when the name was new. The identical object pushed
    // again changes nothing and is returned. A null variable changes
    // nothing and gives null; so does one the table has no room for.
    _ShaderAutoVar* PushAutoData(_ShaderAutoVar* var);
    // Releases and removes the variable of that name; nothing when absent.
    void DeleteAutoData(const char* name);

    // The library's own table g_MgrEffectAutoVar: an empty shell until the
    // library's start-up builds it, torn down by the library's unload.
    enum Unbuilt
    {
        kUnbuilt
    };
    explicit _ShaderAutoVarMgr(Unbuilt) noexcept;
    // Registers the system variables into the empty table.
    void BuildTable();
    // Releases every stored variable and empties the table.
    void FreeTable();

    // Orders names as unsigned bytes, like strcmp.
    struct NameLess
    {
        bool operator()(const qfx_singlebyte::XString& a, const qfx_singlebyte::XString& b) const;
    };
    using Table = std::map<qfx_singlebyte::XString, _ShaderAutoVar*, NameLess,
                           stl::qfx_allocator<std::pair<const qfx_singlebyte::XString, _ShaderAutoVar*>>>;
    // Name to variable; the table holds one reference per entry.
    Table m_AutoVars;

protected:
    // Registers the 469 system variables in their fixed order. A variable
    // that cannot be had ends the process through the fatal-end service:
    // nothing can draw without them.
    void InitilizeSystemAutoData();
};

// The process-wide table of automatic variables, with every system variable
// from the moment the library is loaded (its start-up builds it first).
K3DCORE_API extern _ShaderAutoVarMgr g_MgrEffectAutoVar;
} // namespace k3d
