// D3DX effects over the device's effect programs: the buffer of error texts,
// the effect object that runs the first technique pass by pass, and
// D3DXCreateEffect.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "comobject.h"
#include "fxreader.h"

namespace
{
class Buffer final : public ComObject<ID3DXBuffer>
{
public:
    explicit Buffer(DWORD size) : m_bytes(size) {}

    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

private:
    ~Buffer() override = default;
    std::vector<unsigned char> m_bytes;
};

// The text with its NUL, or null when there is nothing to say.
ID3DXBuffer* TextBuffer(const std::string& text)
{
    if (text.empty())
        return nullptr;
    Buffer* b = new (std::nothrow) Buffer(DWORD(text.size() + 1));
    if (b)
        std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    return b;
}

class Effect final : public ComObject<ID3DXEffect>
{
public:
    Effect(IDirect3DDevice9* device, D3D9EffectDesc desc, std::unique_ptr<D3D9EffectProgram> program)
        : m_device(device), m_desc(std::move(desc)), m_program(std::move(program))
    {
        m_device->AddRef();
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = m_device;
        m_device->AddRef();
        return D3D_OK;
    }

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        if (m_begun)
            return D3DERR_INVALIDCALL;
        const D3D9EffectTechnique& t = Technique();
        m_saved.clear();
        if (!(flags & D3DXFX_DONOTSAVESTATE))
        {
            for (const D3D9EffectPass& p : t.passes)
                for (const D3D9EffectState& s : p.states)
                {
                    bool known = false;
                    for (const auto& saved : m_saved)
                        known = known || saved.first == s.state;
                    DWORD value = 0;
                    if (!known && SUCCEEDED(m_device->GetRenderState(s.state, &value)))
                        m_saved.emplace_back(s.state, value);
                }
        }
        m_begun = true;
        if (passes)
            *passes = UINT(t.passes.size());
        m_program->Begin(0, UINT(t.passes.size()));
        return D3D_OK;
    }

    HRESULT BeginPass(UINT pass) override
    {
        const D3D9EffectTechnique& t = Technique();
        if (!m_begun || m_inPass || pass >= t.passes.size())
            return D3DERR_INVALIDCALL;
        for (const D3D9EffectState& s : t.passes[pass].states)
            m_device->SetRenderState(s.state, s.value);
        m_inPass = true;
        m_program->BeginPass(0, pass);
        return D3D_OK;
    }

    HRESULT CommitChanges() override { return m_inPass ? D3D_OK : D3DERR_INVALIDCALL; }

    HRESULT EndPass() override
    {
        if (!m_inPass)
            return D3DERR_INVALIDCALL;
        m_inPass = false;
        m_program->EndPass();
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!m_begun || m_inPass)
            return D3DERR_INVALIDCALL;
        for (const auto& [state, value] : m_saved)
            m_device->SetRenderState(state, value);
        m_saved.clear();
        m_begun = false;
        m_program->End();
        return D3D_OK;
    }

private:
    ~Effect() override
    {
        m_program.reset();
        m_device->Release();
    }

    const D3D9EffectTechnique& Technique() const { return m_desc.techniques.front(); }

    IDirect3DDevice9* m_device;
    D3D9EffectDesc m_desc;
    std::unique_ptr<D3D9EffectProgram> m_program;
    bool m_begun = false;
    bool m_inPass = false;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> m_saved;
};
} // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new (std::nothrow) Buffer(size);
    return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude*, DWORD, ID3DXEffectPool*, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors)
        *errors = nullptr;
    if (effect)
        *effect = nullptr;
    if (!device || !data || !effect)
        return D3DERR_INVALIDCALL;

    std::string text;
    D3D9EffectDesc desc;
    if (!d3dx_impl::ReadEffect(std::string_view(static_cast<const char*>(data), length), defines, &desc,
                               &text))
    {
        if (errors)
            *errors = TextBuffer(text);
        return E_FAIL;
    }

    ID3D9EffectDevice* host = nullptr;
    if (FAILED(device->QueryInterface(IID_ID3D9EffectDevice, reinterpret_cast<void**>(&host))) || !host)
    {
        if (errors)
            *errors = TextBuffer("effect: the device runs no effects\n");
        return D3DERR_INVALIDCALL;
    }
    std::unique_ptr<D3D9EffectProgram> program;
    HRESULT hr = host->CreateEffectProgram(desc, &text, &program);
    host->Release();
    if (FAILED(hr) || !program)
    {
        if (errors)
            *errors = TextBuffer(text);
        return FAILED(hr) ? hr : E_FAIL;
    }
    *effect = new Effect(device, std::move(desc), std::move(program));
    return D3D_OK;
}
