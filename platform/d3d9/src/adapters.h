#pragma once
// The Direct3D object's adapter queries, answered from an adapter
// description alike by every back-end; each back-end adds CreateDevice.
#include "comobject.h"
#include "d3d9layer.h"

namespace d3d9_impl
{
class Direct3DBase : public ComObject<IDirect3D9>
{
public:
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;

    const D3D9AdapterDescription& description() const { return m_description; }
    // The adapter when it exists and offers the device type; else null.
    const D3D9AdapterInfo* Adapter(UINT adapter, D3DDEVTYPE type) const;

protected:
    explicit Direct3DBase(D3D9AdapterDescription description) : m_description(std::move(description)) {}
    ~Direct3DBase() override = default;

    // A place where a back-end fails a query on purpose (the null device's
    // injected faults); none by default.
    virtual bool FailIdentifier() { return false; }
    virtual bool FailCaps() { return false; }

private:
    D3D9AdapterDescription m_description;
};

// Whether the adapter accepts format as a resource of type with every
// usage bit asked for.
bool SupportsFormat(const D3D9AdapterInfo& adapter, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage);
// Whether format is a display format of the adapter (its current mode, a
// mode or a back buffer's display is in it).
bool IsDisplayFormat(const D3D9AdapterInfo& adapter, D3DFORMAT format);
// The quality levels of a multisample type on a format; 0 when refused.
DWORD MultiSampleLevels(const D3D9AdapterInfo& adapter, D3DFORMAT format, D3DMULTISAMPLE_TYPE type);

const D3D9AdapterDescription* DescriptionOf(IDirect3D9* d3d);
// The null device's default (documented in d3d9layer.h).
D3D9AdapterDescription NullDefaultAdapters();
// The description of what the OpenGL device does today.
D3D9AdapterDescription GLAdapters();
} // namespace d3d9_impl
