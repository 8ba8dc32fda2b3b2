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

// The variable stands in the table under its name while the scope lives.
class ScopedAutoVar
{
public:
    explicit ScopedAutoVar(k3d::_ShaderAutoVar* var) : m_name(static_cast<const char*>(var->m_Name))
    {
        var->AddRef();
        auto& table = k3d::g_MgrEffectAutoVar.m_AutoVars;
        auto it = table.find(m_name.c_str());
        if (it != table.end())
        {
            m_previous = it->second;
            it->second = var;
        }
        else
            table.emplace(m_name.c_str(), var);
    }
    ~ScopedAutoVar()
    {
        auto& table = k3d::g_MgrEffectAutoVar.m_AutoVars;
        auto it = table.find(m_name.c_str());
        if (it == table.end())
            return;
        it->second->Release();
        if (m_previous)
            it->second = m_previous;
        else
            table.erase(it);
    }
    ScopedAutoVar(const ScopedAutoVar&) = delete;
    ScopedAutoVar& operator=(const ScopedAutoVar&) = delete;

private:
    std::string m_name;
    k3d::_ShaderAutoVar* m_previous = nullptr; // the table's reference, kept meanwhile
};
} // namespace k3dtest
