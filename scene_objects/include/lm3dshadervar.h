#pragma once
// Custom shader variables: 80 automatic variables of the engine, 16 each of
// booleans, integers, floats, vectors and matrices, named "CustomBool0" to
// "CustomMatrix15". A shader written for the game declares a parameter with
// such a semantic and receives what native code placed in the one record
// g_ShaderCustomData; the variables read the record when the effect is
// applied and keep no copy. The render-ables put their custom colour in
// vector 0 before each draw; other libraries may write the record too.
#include "d3dx9math.h"
#include "k3dautovar.h"
#include "lumo3d_api.h"

struct ShaderCustomData
{
    static constexpr int kCount = 16;
    BOOL bools[kCount];
    int ints[kCount];
    float floats[kCount];
    D3DXVECTOR4 vectors[kCount];
    D3DXMATRIX matrices[kCount];
};

// All zero at load.
LUMO3D_API extern ShaderCustomData g_ShaderCustomData;

// Puts the 80 variables in the engine's table of automatic variables
// (k3d::g_MgrEffectAutoVar): for each index 0 to 15 a Bool, an Int, a Float,
// a Vector and a Matrix, in that order, each replacing a variable of its
// name. The device object calls it once its device and views are ready; the
// variables stay for the life of the process.
void RegisterCustomData();

// A custom variable of one slot: its name is the family's name with the
// index ("CustomVector3"). Apply writes the slot's current value; an index
// outside 0 to 15 or a null effect writes nothing (D3DERR_INVALIDCALL).
class LUMO3D_API _ShaderAutoVar_CustomSlot : public k3d::_ShaderAutoVar
{
public:
    _ShaderAutoVar_CustomSlot(const char* family, const char* description, int index);
    ~_ShaderAutoVar_CustomSlot() override;

    int m_nIndex;

protected:
    bool Writable(ID3DXEffect* effect) const
    {
        return effect && m_nIndex >= 0 && m_nIndex < ShaderCustomData::kCount;
    }
};

// "CustomBool%d", "自定义BOOL": SetBool with the record's boolean.
class LUMO3D_API _ShaderAutoVar_CustomBool : public _ShaderAutoVar_CustomSlot
{
public:
    explicit _ShaderAutoVar_CustomBool(int index);
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
};

// "CustomInt%d", "自定义INT": SetInt.
class LUMO3D_API _ShaderAutoVar_CustomInt : public _ShaderAutoVar_CustomSlot
{
public:
    explicit _ShaderAutoVar_CustomInt(int index);
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
};

// "CustomFloat%d", "自定义Float": SetFloat.
class LUMO3D_API _ShaderAutoVar_CustomFloat : public _ShaderAutoVar_CustomSlot
{
public:
    explicit _ShaderAutoVar_CustomFloat(int index);
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
};

// "CustomVector%d", "自定义Vector": SetVector with the record's vector.
class LUMO3D_API _ShaderAutoVar_CustomVector : public _ShaderAutoVar_CustomSlot
{
public:
    explicit _ShaderAutoVar_CustomVector(int index);
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
};

// "CustomMatrix%d", "自定义Matrix": SetMatrix with the record's matrix.
class LUMO3D_API _ShaderAutoVar_CustomMatrix : public _ShaderAutoVar_CustomSlot
{
public:
    explicit _ShaderAutoVar_CustomMatrix(int index);
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;
};
