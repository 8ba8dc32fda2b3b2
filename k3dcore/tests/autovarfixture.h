#pragma once
// Automatic variables made by the tests: a variable that writes what a
// function gives (and counts its calls), and a scope that registers one in
// the process-wide table, putting back what stood under that name before.
#include <functional>
#include <string>
#include <utility>

#include "k3dautovar.h"

namespace k3dtest
{
class FunctionVar : public k3d::_ShaderAutoVar
{
public:
    using Write = std::function<HRESULT(k3d::_Device*, ID3DXEffect*, D3DXHANDLE)>;
    FunctionVar(const char* name, Write write) : _ShaderAutoVar(name, "test"), m_write(std::move(write)) {}
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        ++applied;
        return m_write ? m_write(device, effect, parameter) : S_OK;
    }
    int RefCount() const { return m_refCount.load(); }
    int applied = 0;

private:
    Write m_write;
};

// The variable stands in the table under its name while the scope lives;
// what stood there before is held meanwhile and put back.
class ScopedAutoVar
{
public:
    explicit ScopedAutoVar(k3d::_ShaderAutoVar* var) : m_name(static_cast<const char*>(var->m_Name))
    {
        auto& table = k3d::g_MgrEffectAutoVar;
        m_previous = table.FindAutoData(m_name.c_str());
        if (m_previous)
            m_previous->AddRef();
        table.PushAutoData(var);
    }
    ~ScopedAutoVar()
    {
        auto& table = k3d::g_MgrEffectAutoVar;
        if (m_previous)
        {
            table.PushAutoData(m_previous);
            m_previous->Release();
        }
        else
            table.DeleteAutoData(m_name.c_str());
    }
    ScopedAutoVar(const ScopedAutoVar&) = delete;
    ScopedAutoVar& operator=(const ScopedAutoVar&) = delete;

private:
    std::string m_name;
    k3d::_ShaderAutoVar* m_previous = nullptr; // one reference held meanwhile
};
} // namespace k3dtest
