// The custom shader variables and their record.
#include "lm3dshadervar.h"

#include <cstdio>

// The variables hold only an index into this record and read it at each Apply, so a value changed
// here reaches an effect the next time the variable is applied.
ShaderCustomData g_ShaderCustomData;

// Registers one variable of each of the five kinds per slot: index 0 gives CustomBool0,
// CustomInt0, CustomFloat0, CustomVector0 and CustomMatrix0.
void RegisterCustomData()
{
    for (int i = 0; i < ShaderCustomData::kCount; ++i)
    {
        k3d::_ShaderAutoVar* const vars[] = {
            new (__FILE__, __LINE__, "RegisterCustomData") _ShaderAutoVar_CustomBool(i),
            new (__FILE__, __LINE__, "RegisterCustomData") _ShaderAutoVar_CustomInt(i),
            new (__FILE__, __LINE__, "RegisterCustomData") _ShaderAutoVar_CustomFloat(i),
            new (__FILE__, __LINE__, "RegisterCustomData") _ShaderAutoVar_CustomVector(i),
            new (__FILE__, __LINE__, "RegisterCustomData") _ShaderAutoVar_CustomMatrix(i),
        };
        // The table keeps its own reference.
        for (k3d::_ShaderAutoVar* var : vars)
            if (var)
            {
                k3d::g_MgrEffectAutoVar.PushAutoData(var);
                // Gives up the reference that came with new. It has to follow PushAutoData:
                // released first, the variable would be gone before the table could take hold of
                // it.
                var->Release();
            }
    }
}

// The base gets a null name because the real one is put together only in the body: family
// CustomInt with index 3 becomes CustomInt3. The Apply methods use the index unchecked, so it must
// lie within the record's arrays; RegisterCustomData stays below kCount.
_ShaderAutoVar_CustomSlot::_ShaderAutoVar_CustomSlot(const char* family, const char* description, int index)
    : _ShaderAutoVar(nullptr, description), m_nIndex(index)
{
    char name[64];
    // snprintf cuts a name that is too long for the buffer and still ends it with a zero.
    std::snprintf(name, sizeof name, "%s%d", family, index);
    m_Name = name;
}

_ShaderAutoVar_CustomSlot::~_ShaderAutoVar_CustomSlot() = default;

_ShaderAutoVar_CustomBool::_ShaderAutoVar_CustomBool(int index)
    : _ShaderAutoVar_CustomSlot("CustomBool", "自定义BOOL", index)
{
}

HRESULT _ShaderAutoVar_CustomBool::Apply(k3d::_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    // Writable is asked first here and in the other kinds; when it refuses, the effect is not
    // touched and the caller gets an error code.
    return Writable(effect) ? effect->SetBool(parameter, g_ShaderCustomData.bools[m_nIndex])
                            : D3DERR_INVALIDCALL;
}

_ShaderAutoVar_CustomInt::_ShaderAutoVar_CustomInt(int index)
    : _ShaderAutoVar_CustomSlot("CustomInt", "自定义INT", index)
{
}

HRESULT _ShaderAutoVar_CustomInt::Apply(k3d::_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    return Writable(effect) ? effect->SetInt(parameter, g_ShaderCustomData.ints[m_nIndex])
                            : D3DERR_INVALIDCALL;
}

_ShaderAutoVar_CustomFloat::_ShaderAutoVar_CustomFloat(int index)
    : _ShaderAutoVar_CustomSlot("CustomFloat", "自定义Float", index)
{
}

HRESULT _ShaderAutoVar_CustomFloat::Apply(k3d::_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    return Writable(effect) ? effect->SetFloat(parameter, g_ShaderCustomData.floats[m_nIndex])
                            : D3DERR_INVALIDCALL;
}

_ShaderAutoVar_CustomVector::_ShaderAutoVar_CustomVector(int index)
    : _ShaderAutoVar_CustomSlot("CustomVector", "自定义Vector", index)
{
}

HRESULT _ShaderAutoVar_CustomVector::Apply(k3d::_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    // D3DX takes vectors and matrices by address, so the slot itself is passed, where the simpler
    // kinds pass a value.
    return Writable(effect) ? effect->SetVector(parameter, &g_ShaderCustomData.vectors[m_nIndex])
                            : D3DERR_INVALIDCALL;
}

_ShaderAutoVar_CustomMatrix::_ShaderAutoVar_CustomMatrix(int index)
    : _ShaderAutoVar_CustomSlot("CustomMatrix", "自定义Matrix", index)
{
}

HRESULT _ShaderAutoVar_CustomMatrix::Apply(k3d::_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    // SetMatrix expects the matrix untransposed, so the slot holds it in the ordinary Direct3D row
    // layout.
    return Writable(effect) ? effect->SetMatrix(parameter, &g_ShaderCustomData.matrices[m_nIndex])
                            : D3DERR_INVALIDCALL;
}
