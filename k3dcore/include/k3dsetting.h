#pragma once
// Device options, the caller's wishes for a device (Setting) and the
// enumeration that turns them into a consistent adapter configuration.
//
// _Enumerate builds candidate lists level by level (adapter, device type,
// vertex processing, presentation interval, adapter format, resolution,
// back-buffer format, depth-stencil format, multisampling); each level is
// filtered by the choice above it. With auto-select each setter chooses the
// first candidate of the levels below it. FillOpt writes the choice into the
// device options.
#include <cstdint>
#include <vector>

#include "d3d9.h"
#include "k3dinterface.h"

namespace k3d
{
// The device's creation options. A width or height of 0 or 0xFFFFFFFF and
// a format of D3DFMT_UNKNOWN are chosen by the device when it is built.
struct K3DCORE_API InitDeviceOpt
{
    InitDeviceOpt();

    D3DPRESENT_PARAMETERS m_d3dpp;
    UINT m_nAdapter;
    D3DDEVTYPE m_DevType;
    D3DFORMAT m_AdapterFormat; // the display format for full screen
    DWORD m_dwBehavior;
    // Filled by the enumeration; the build does not read them.
    DWORD m_bSoftwareOnly;
    DWORD m_bReference;
};

// The caller's wishes and limits; crosses library boundaries by value, so
// the order and width of the fields are fixed.
struct K3DCORE_API Setting
{
    Setting();

    uint32_t hWnd; // not read by the enumeration
    uint32_t bWindowed;
    uint32_t bHardwareOnly;     // only HAL is offered
    uint32_t dwMinVertexShader; // for hardware vertex processing
    uint32_t bLockableBackBuffer;
    uint32_t bMultiThreaded;     // not used by the selection
    uint32_t bSoftwareVPOnly;    // ignored for the reference device
    uint32_t bReference;         // forces REF
    uint32_t bPerfHUD;           // use the PerfHUD adapter
    uint32_t bPostPixelBlending; // required of back-buffer formats
    uint32_t bCompatible;        // few formats, lockable, no multisampling
    uint32_t dwMinWidth;
    uint32_t dwMaxWidth;
    uint32_t dwMinHeight;
    uint32_t dwMaxHeight;
    uint32_t dwMinAlphaBits;
    uint32_t dwMinColorBits;
    uint32_t dwMinDepthBits;
    uint32_t dwMinStencilBits;
    uint32_t dwMaxMultiSample;
};
static_assert(sizeof(Setting) == 80);

struct _Resolution
{
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRateCount; // at most 8
    uint32_t RefreshRates[8];  // the first is 0, the default rate
};

struct _MultiSample
{
    D3DMULTISAMPLE_TYPE Type;
    uint32_t QualityLevels;
};

class K3DCORE_API _Enumerate : public ResInterface
{
public:
    // Throws an ArgumentException pointer for a null Direct3D object, and
    // with auto-select an Exception pointer when nothing can be chosen.
    _Enumerate(IDirect3D9* d3d, const Setting* setting, int autoSelect, VIUnknown* outer = nullptr);
    ~_Enumerate() override;

    int QueryInterface(uint64_t iid, void** out) override;

    // Each setter empties and rebuilds the levels below it and, with
    // auto-select, chooses their first candidates; it returns the choice in
    // force.
    UINT set_Adapter(UINT adapter);
    D3DDEVTYPE set_Type(D3DDEVTYPE type);
    D3DFORMAT set_AdapterFormat(D3DFORMAT format);
    D3DFORMAT set_BackbufferFormat(D3DFORMAT format);
    // Stored without a check.
    D3DFORMAT set_DSFormat(D3DFORMAT format);
    _MultiSample set_MultiSample(_MultiSample ms);

    // Writes the choice into the options (the back-buffer count and the
    // device window are left alone).
    void FillOpt(InitDeviceOpt& opt);

    // The first render-target format reaching both minimums that the current
    // adapter, type and adapter format accept; D3DFMT_UNKNOWN when none.
    D3DFORMAT SelectRenderTargetFormat(UINT minColorBits, UINT minAlphaBits);
    int CheckRenderTargetFormat(D3DFORMAT format);

    static UINT ColorChannelBits(D3DFORMAT format);
    static UINT AlphaChannelBits(D3DFORMAT format);
    static UINT DepthBits(D3DFORMAT format);
    static UINT StencilBits(D3DFORMAT format);
    static UINT FormatBits(D3DFORMAT format);

    // The candidate lists and choices, for the callers that offer them.
    const Setting& GetSetting() const { return m_Setting; }
    const std::vector<qfx_singlebyte::XString>& Adapters() const { return m_Adapters; }
    const std::vector<D3DDEVTYPE>& DeviceTypes() const { return m_DeviceTypes; }
    const std::vector<DWORD>& VertexProcessings() const { return m_VertexProcessings; }
    DWORD VertexProcessingModes() const { return m_dwVPModes; }
    const std::vector<UINT>& PresentIntervals() const { return m_PresentIntervals; }
    const std::vector<D3DFORMAT>& AdapterFormats() const { return m_AdapterFormats; }
    const std::vector<_Resolution>& Resolutions() const { return m_Resolutions; }
    const std::vector<D3DFORMAT>& BackBufferFormats() const { return m_BackBufferFormats; }
    const std::vector<D3DFORMAT>& DSFormats() const { return m_DSFormats; }
    const std::vector<_MultiSample>& MultiSamples() const { return m_MultiSamples; }
    UINT get_Adapter() const { return m_nAdapter; }
    D3DDEVTYPE get_Type() const { return m_DevType; }
    DWORD get_VertexProcessing() const { return m_dwVertexProcessing; }
    UINT get_PresentInterval() const { return m_nPresentInterval; }
    D3DFORMAT get_AdapterFormat() const { return m_AdapterFormat; }
    D3DFORMAT get_BackbufferFormat() const { return m_BackBufferFormat; }
    D3DFORMAT get_DSFormat() const { return m_DSFormat; }
    _MultiSample get_MultiSample() const { return m_MultiSample; }

private:
    bool IsPerfHUD(UINT adapter) const;
    int FindPerfHUD() const;

    IDirect3D9* m_pD3D; // not counted
    Setting m_Setting;
    int m_bAutoSelect;

    std::vector<qfx_singlebyte::XString> m_Adapters;
    UINT m_nAdapter = 0xFFFFFFFF;
    std::vector<D3DDEVTYPE> m_DeviceTypes;
    D3DDEVTYPE m_DevType = D3DDEVTYPE(4);
    std::vector<DWORD> m_VertexProcessings;
    DWORD m_dwVPModes = 0; // the allowed-mode bits the list came from
    DWORD m_dwVertexProcessing = 0;
    std::vector<UINT> m_PresentIntervals;
    UINT m_nPresentInterval = 0;
    std::vector<D3DFORMAT> m_AdapterFormats;
    D3DFORMAT m_AdapterFormat = D3DFMT_UNKNOWN;
    std::vector<_Resolution> m_Resolutions;
    std::vector<D3DFORMAT> m_BackBufferFormats;
    D3DFORMAT m_BackBufferFormat = D3DFMT_UNKNOWN;
    std::vector<D3DFORMAT> m_DSFormats;
    D3DFORMAT m_DSFormat = D3DFMT_UNKNOWN;
    std::vector<_MultiSample> m_MultiSamples;
    _MultiSample m_MultiSample{D3DMULTISAMPLE_NONE, 1};
};
} // namespace k3d
