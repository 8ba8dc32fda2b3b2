#pragma once
// Materials: how one subset of a mesh, a particle system, a blade strip or
// a grass patch is drawn.
//
// - k3d::MtlDesc, the plain 92-byte description: the Direct3D material
//   colours, the stage counts and two words of switches. It is the data
//   block of a material node as it stands (little-endian, offsets checked
//   below).
// - k3d::_MtlAtom, a material ready to draw: the description, the
//   reference word (alpha reference and reference colour), two effect
//   parameters, the effect and technique indices and counted references
//   to eight stage textures and four vertex textures.
// - k3d::_SharedMtlAtom, a material as a model file holds it: an atom and
//   the file names of its textures and effect. A mesh keeps one per
//   subset; its instances share them.
// - k3d::_MtlSet, the materials of one model instance, copied from the
//   mesh's shared atoms, whose textures may be replaced per instance.
//
// Applying an atom (ApplySetting) queues its switches in the device's
// render-state block, so a later draw that does not set them again falls
// back to the defaults, and leaves the reference word and the effect
// parameters in the device's current-material values, where the effects'
// automatic variables read them. Textures, effect and technique are bound
// by the drawing code.
//
// Counts read from a file may be damaged: every loop over the slots stops
// at eight stage and four vertex textures whatever the count says.
#include <cstddef>
#include <cstdint>

#include "atlcomptr.h"
#include "d3d9.h"
#include "k3dcore_api.h"
#include "k3dstl.h"
#include "k3dtexture.h"
#include "propertyextraction.h"
#include "qfxstring.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
class _Device;

struct K3DCORE_API MtlDesc
{
    static constexpr uint32_t kBytes = 92;
    static constexpr uint32_t kTextureStages = 8;
    static constexpr uint32_t kVSTextureStages = 4;

    // Order word: bits 0-6 the priority, bit 7 alpha blending off, bits
    // 8-11 the layer, bit 31 the mark of materials written before
    // version 2. Switch word: bit 0 two-sided faces, bits 1-2 the face
    // style, bit 3 texture interpolation, bits 4-5 and 6-7 the z test and
    // z write three-states (0 leave the device alone, 1 on, 2 off), bit 8
    // the alpha test.
    static constexpr DWORD kPriorityMask = 0x7F;
    static constexpr DWORD kAlphaOffBit = 0x80;
    static constexpr DWORD kLayerShift = 8;
    static constexpr DWORD kLayerMask = 0xF;
    static constexpr DWORD kLegacyBit = 0x80000000u;
    static constexpr DWORD kDoubleFaceBit = 0x1;
    static constexpr DWORD kFaceStyleShift = 1;
    static constexpr DWORD kUVSlerpBit = 0x8;
    static constexpr DWORD kZDisableShift = 4;
    static constexpr DWORD kZWriteShift = 6;
    static constexpr DWORD kTriStateMask = 0x3;
    static constexpr DWORD kAlphaTestBit = 0x100;

    // The first 68 bytes are a D3DMATERIAL9.
    D3DCOLORVALUE Diffuse{};
    D3DCOLORVALUE Ambient{};
    D3DCOLORVALUE Specular{};
    D3DCOLORVALUE Emissive{};
    float Power = 0.0f;
    DWORD dwTextureStage = 0; // stage textures in use, 0 to 8
    DWORD dwOrder = 0;
    DWORD dwReserved[2] = {0, 0}; // carried through save and load, never read
    DWORD dwSwitch = 0;
    DWORD dwVSTextureStage = 0; // vertex textures in use, 0 to 4

    D3DMATERIAL9 get_Material() const { return {Diffuse, Ambient, Specular, Emissive, Power}; }

    DWORD get_Priority() const { return dwOrder & kPriorityMask; }
    void set_Priority(DWORD v) { dwOrder = (dwOrder & ~kPriorityMask) | (v & kPriorityMask); }
    // Alpha blending on: bit 7 clear.
    bool get_Alpha() const { return (dwOrder & kAlphaOffBit) == 0; }
    void set_Alpha(bool on) { dwOrder = on ? dwOrder & ~kAlphaOffBit : dwOrder | kAlphaOffBit; }
    DWORD get_Layer() const { return (dwOrder >> kLayerShift) & kLayerMask; }
    void set_Layer(DWORD v)
    {
        dwOrder = (dwOrder & ~(kLayerMask << kLayerShift)) | ((v & kLayerMask) << kLayerShift);
    }
    bool get_DoubleFace() const { return (dwSwitch & kDoubleFaceBit) != 0; }
    void set_DoubleFace(bool on) { SetSwitchFlag(kDoubleFaceBit, on); }
    DWORD get_FaceStyle() const { return (dwSwitch >> kFaceStyleShift) & kTriStateMask; }
    void set_FaceStyle(DWORD v) { SetSwitchField(kFaceStyleShift, v); }
    bool get_UVSlerp() const { return (dwSwitch & kUVSlerpBit) != 0; }
    void set_UVSlerp(bool on) { SetSwitchFlag(kUVSlerpBit, on); }
    DWORD get_ZDisable() const { return (dwSwitch >> kZDisableShift) & kTriStateMask; }
    void set_ZDisable(DWORD v) { SetSwitchField(kZDisableShift, v); }
    DWORD get_ZWrite() const { return (dwSwitch >> kZWriteShift) & kTriStateMask; }
    void set_ZWrite(DWORD v) { SetSwitchField(kZWriteShift, v); }
    bool get_AlphaTest() const { return (dwSwitch & kAlphaTestBit) != 0; }
    void set_AlphaTest(bool on) { SetSwitchFlag(kAlphaTestBit, on); }
    void SetSwitchFlag(DWORD bit, bool on) { dwSwitch = on ? dwSwitch | bit : dwSwitch & ~bit; }
    // A two-bit field of the switch word.
    void SetSwitchField(DWORD shift, DWORD v)
    {
        dwSwitch = (dwSwitch & ~(kTriStateMask << shift)) | ((v & kTriStateMask) << shift);
    }

    // The editor's 14 properties over this description.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();
};
static_assert(sizeof(MtlDesc) == MtlDesc::kBytes, "the description is the node's 92-byte block");
static_assert(offsetof(MtlDesc, Power) == 64 && offsetof(MtlDesc, dwTextureStage) == 68 &&
                  offsetof(MtlDesc, dwOrder) == 72 && offsetof(MtlDesc, dwReserved) == 76 &&
                  offsetof(MtlDesc, dwSwitch) == 84 && offsetof(MtlDesc, dwVSTextureStage) == 88,
              "the block's offsets");

class K3DCORE_API _MtlAtom
{
public:
    _MtlAtom();
    // Copies take references to the source's textures; assignment
    // releases the old ones.
    _MtlAtom(const _MtlAtom& other);
    _MtlAtom& operator=(const _MtlAtom& other);
    // Releases the twelve references.
    virtual ~_MtlAtom();

    // Queues the switches on the device's render-state block and makes the
    // reference word and the effect parameters the device's current ones.
    void ApplySetting(_Device* device);
    // Makes the colours the device's material and binds the stage textures
    // in use (the default texture in the stages above, up to 8) and the
    // vertex textures in use (none above, up to 4).
    void ApplyMaterial(_Device* device);
    // Nothing to build in a plain atom: 1.
    virtual int Build(_Device* device);
    // Asks each stage texture that is set to restore itself now. 1.
    int RestoreObjects();
    // Releases the eight stage textures; the vertex textures stay until
    // the atom is destroyed.
    virtual void FinalCleanup();
    // Holds the texture in the stage (0 to 7) and raises dwTextureStage to
    // stage + 1 when it is lower. A stage past the slots stores nothing
    // and answers null.
    _Texture* set_Texture(_Texture* texture, DWORD stage);
    // The same for vertex texture 0 to 3 and dwVSTextureStage.
    _Texture* set_VSTexture(_Texture* texture, DWORD stage);

    // The editor's 19 properties over this atom.
    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();

    // The stage counts clamped to the slots.
    DWORD GetTextureCount() const;
    DWORD GetVSTextureCount() const;

    // ---- members, in order ----
    // Bits 24-31 the alpha reference, bits 0-23 the reference colour
    // 0xRRGGBB.
    DWORD m_dwRefColor = 0;
    float m_fFresnelAmount = 4.0f;
    float m_fOutColorScale = 1.0f; // multiplier of the output colour
    uint32_t m_uShader = 0;        // the effect manager's index; 0 none of its own
    uint32_t m_uTechnique = 0;
    REF<_Texture> m_pTextures[MtlDesc::kTextureStages];
    REF<_Texture> m_pVSTextures[MtlDesc::kVSTextureStages];
    MtlDesc Mtl;
};

class K3DCORE_API _SharedMtlAtom : public _MtlAtom
{
public:
    _SharedMtlAtom();
    _SharedMtlAtom(const _SharedMtlAtom& other);
    _SharedMtlAtom& operator=(const _SharedMtlAtom& other);
    ~_SharedMtlAtom() override;

    // Loads the textures of the stages in use through the device's texture
    // manager (a texture it cannot give leaves its stage empty) and
    // registers the effect file with its effect manager. 1.
    int Build(_Device* device) override;
    // The same for the empty slots only, the effect left alone. 1.
    int RestoreTex(_Device* device);
    // Empties the texture names (the effect name stays), then releases the
    // stage textures: a later Build finds nothing to load.
    void FinalCleanup() override;

    // Writes the material's values and its 92-byte block into the node. 1.
    int Save(XbcNodeWriter* node) const;
    // Reads a material from the node, converting the order word of
    // materials written before version 2; with readTextureNames false the
    // texture names stay as they are. 1; 0 for a null node. A value of the
    // wrong kind throws qfx_bad_cast and leaves the atom as it was.
    int Load(XbcNode* node, bool readTextureNames);

    // The editor's 34 properties over this atom.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    qfx_singlebyte::XString TextFile[MtlDesc::kTextureStages];
    qfx_singlebyte::XString VSTextFile[MtlDesc::kVSTextureStages];
    qfx_singlebyte::XString ShaderFile;
};

// The materials of one model instance, by subset number.
class K3DCORE_API _MtlSet
{
public:
    _MtlSet();
    ~_MtlSet();

    // As many atoms as the source has (new ones with the defaults, surplus
    // ones destroyed), each a copy of the atom part of its source. The
    // device is not read. 1.
    int Build(_Device* device, const _SharedMtlAtom* atoms, size_t count);
    int Build(_Device* device, const stl::qfx_vector<_SharedMtlAtom>& atoms)
    {
        return Build(device, atoms.data(), atoms.size());
    }
    // The atom's ApplySetting; nothing for an index past the count.
    void ApplySetting(_Device* device, size_t index);
    // The atom's set_Texture: 1, or 0 and no change for an atom index past
    // the count or a stage past 7.
    int SetTexture(_Texture* texture, size_t index, DWORD stage);
    // The same with set_VSTexture and a stage below 4.
    int SetVSTexture(_Texture* texture, size_t index, DWORD stage);
    // RestoreObjects of every atom, in index order.
    void RestoreObjects();

    size_t GetCount() const { return m_Atoms.size(); }
    _MtlAtom& operator[](size_t index) { return m_Atoms[index]; }
    const _MtlAtom& operator[](size_t index) const { return m_Atoms[index]; }

private:
    stl::qfx_vector<_MtlAtom> m_Atoms;
};
} // namespace k3d
