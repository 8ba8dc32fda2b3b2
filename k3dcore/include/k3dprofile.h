#pragma once
// k3d::_Profile, the device's global rendering choices: filters, fill and
// shade mode, fog, lighting and material sources, culling, depth test,
// point size limit, shadow method and the back-buffer count. They become the
// device's default states when its state manager is initialised; the
// device lowers the filters and the point size to the adapter's
// capabilities after every build or reset (AdjustToCaps).
//
// The fields are read and written in place by other libraries, so their
// order is fixed.
#include "d3d9.h"
#include "k3dinterface.h"
#include "qfxfile.h"

namespace k3d
{
inline constexpr uint64_t IID_Profile = qfxMakeId(0x4650C832, 0x3EACB75B);
inline constexpr uint64_t IID_Profile2 = qfxMakeId(0x44FCA77B, 0x4194EA5F);

class _Profile;

// The profile's second interface: its editor properties.
class K3DCORE_API _ProfileProperties : public VIUnknown
{
public:
    explicit _ProfileProperties(_Profile* owner) : m_pOwner(owner) {}
    ~_ProfileProperties() override;
    int QueryInterface(uint64_t iid, void** out) override;
    int AddRef() override;
    int Release() override;
    // A new property set for the profile; null when memory cannot be had.
    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();

private:
    _Profile* m_pOwner;
};

class K3DCORE_API _Profile : public ResInterface
{
public:
    explicit _Profile(VIUnknown* outer = nullptr);
    ~_Profile() override;

    int QueryInterface(uint64_t iid, void** out) override;

    // The 124-byte record (31 values of 4 bytes, machine order): direction 0
    // reads, 1 writes; another direction or a version other than 0 does
    // nothing. Always 0. A short read leaves the missing fields as the read
    // left them.
    virtual int Serialize(VFile_Base* stream, int direction, int version);
    // Lowers the filters and the point-size limit to what the device's
    // adapter offers (its capabilities as read after the last build).
    virtual void AdjustToCaps(_Device* device);
    // Sends the profile's render and sampler states to the device at once
    // and makes them the state blocks' defaults.
    virtual void ApplySetting(_Device* device);

    _ProfileProperties* Properties() { return &m_Properties; }
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    DWORD m_dwTexFilter = 2;
    DWORD m_dwMipFilter = 1;
    DWORD m_dwMinFilter = 2;
    DWORD m_dwMagFilter = 2;
    DWORD m_dwMaxAnisotropy = 1;
    DWORD m_dwMaxMipLevel = 0;
    DWORD m_dwSpareColor = 0x00FF00FF;
    DWORD m_dwFillMode = 3;
    DWORD m_dwShadeMode = 2;
    DWORD m_bDitherEnable = 0;
    DWORD m_bFogEnable = 0;
    DWORD m_bRangeFogEnable = 0;
    DWORD m_dwFogMode = 3;
    float m_fFogStart = 1.0f;
    float m_fFogEnd = 500.0f;
    float m_fFogDensity = 0.66f;
    DWORD m_dwFogColor = 0;
    DWORD m_dwColorWriteEnable = 0xF;
    DWORD m_bAntialiasedLine = 0;
    DWORD m_bMultiSampleAntialias = 1;
    DWORD m_dwCullMode = 3;
    DWORD m_dwZEnable = 1;
    DWORD m_LightMethod = 0;
    DWORD m_dwAmbient = 0xFFFFFFFF;
    DWORD m_bColorVertex = 1;
    DWORD m_dwAmbientMaterialSource = 0;
    DWORD m_dwDiffuseMaterialSource = 1;
    DWORD m_dwSpecularMaterialSource = 0;
    DWORD m_dwEmissiveMaterialSource = 0;
    DWORD m_dwSpare1 = 0;
    DWORD m_dwBackBufferCount = 1;
    DWORD m_dwSpare2 = 1;
    float m_fPointSizeMax = 1.0f;
    DWORD m_ShadowMethod = 0;

private:
    _ProfileProperties m_Properties;
};
} // namespace k3d
