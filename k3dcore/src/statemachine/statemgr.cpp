// The state blocks: queueing with Set, sending and restoring with Apply,
// and the defaults Init sends when a device is built or reset.
#include <cstring>
#include <new>

#include "k3dprofile.h"
#include "k3dstate.h"
#include "profilestates.h"

namespace k3d
{
namespace
{
// Filters Direct3D 9 state changes so that a state set for one draw falls back to its default at
// the next unless it is set again. Render, texture stage and sampler states each have a block with
// its own sizes and sender. Init supplies the device, defaults and starting values; after that,
// Set records a value and lists its slot, and BeforeDraw sends what changed. Marks in a record
// count only while they equal the block's batch number, so raising that number clears them all.
// AddAutoRestore and SubAutoRestore bracket draws whose states stay in force together.
constexpr uint32_t kRenderSlots = 256;
constexpr uint32_t kStageTypes = 36;
constexpr uint32_t kSamplerTypes = 16;
// Type values index the tables directly, so the stage block has 8 x 36 = 288 slots. Stage or
// sampler 8 and above has no slot and is sent untracked.
constexpr uint32_t kUnits = 8;

// Render states have no stage; the unused argument gives the three senders one signature.
HRESULT SendRender(IDirect3DDevice9* device, DWORD, DWORD type, DWORD value)
{
    return device->SetRenderState(D3DRENDERSTATETYPE(type), value);
}

HRESULT SendStage(IDirect3DDevice9* device, DWORD stage, DWORD type, DWORD value)
{
    return device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
}

HRESULT SendSampler(IDirect3DDevice9* device, DWORD sampler, DWORD type, DWORD value)
{
    return device->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
}

// Direct3D takes float states as raw bits in a DWORD: 1.0f must go as 0x3F800000, where a plain
// conversion would send 1.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// Appends the slot, growing the list to the next multiple of 32 entries.
// False when the list cannot grow.
bool Append(_StateBlock::ChangedList& list, uint32_t slot)
{
    if (list.count == list.capacity)
    {
        // The list is full here, so this adds 32 entries: 0 gives 32, 32 gives 64. The old array
        // goes only once the new one exists, so a failed allocation leaves the list intact.
        const uint32_t capacity = (list.count + 32) & ~31u;
        auto* items = new (std::nothrow) uint32_t[capacity];
        if (!items)
            return false;
        if (list.items)
            std::memcpy(items, list.items, list.count * sizeof(uint32_t));
        delete[] list.items;
        list.items = items;
        list.capacity = capacity;
    }
    list.items[list.count++] = slot;
    return true;
}
} // namespace

// ---- one block ----

_StateBlock::_StateBlock(uint32_t units, uint32_t types, Sender send)
    : m_nUnits(units), m_nTypes(types), m_nSlots(units * types), m_pSend(send), m_pDefaults(new DWORD[m_nSlots]()),
      m_pRecords(new Record[m_nSlots]()), m_pSent(new DWORD[m_nSlots]())
{
}

_StateBlock::~_StateBlock()
{
    delete[] m_pDefaults;
    delete[] m_pRecords;
    delete[] m_pSent;
    delete[] m_Lists[0].items;
    delete[] m_Lists[1].items;
}

// Keeps the defaults, the values and the lists' memory. Records at 0 against a batch of 1 mean
// that no slot counts as set or changed.
void _StateBlock::Reset()
{
    for (uint32_t i = 0; i < m_nSlots; ++i)
        m_pRecords[i].changeBatch = m_pRecords[i].setBatch = 0;
    m_Lists[0].start = m_Lists[0].count = 0;
    m_Lists[1].start = m_Lists[1].count = 0;
    m_dwBatch = 1;
}

void _StateBlock::Send(IDirect3DDevice9* device, uint32_t slot, DWORD value)
{
    m_pSent[slot] = value;
    // Undoes unit * types + type: in the stage block, slot 75 is stage 75 / 36 = 2, type 75 % 36 =
    // 3.
    m_pSend(device, slot / m_nTypes, slot % m_nTypes, value);
}

void _StateBlock::SetUnit(DWORD unit, DWORD type, DWORD value)
{
    // Outside the table there is no record to restore from, so the value goes straight through, or
    // is dropped while no device is known.
    if (unit >= m_nUnits || type >= m_nTypes)
    {
        if (m_pDevice)
            m_pSend(m_pDevice, unit, type, value);
        return;
    }
    const uint32_t slot = unit * m_nTypes + type;
    Record& rec = m_pRecords[slot];
    // Already listed in this batch, so only the value and mark are updated. The mark is needed
    // because the first Set may have left none: with 5 in force, setting 5 and then 7 must still
    // send the 7.
    if (rec.setBatch == m_dwBatch)
    {
        rec.value = value;
        rec.changeBatch = m_dwBatch;
        return;
    }
    // An unchanged value gets no mark, so Apply does not send it. It is still listed below, which
    // keeps it in force for this batch and has it restored later.
    if (rec.value != value)
    {
        rec.changeBatch = m_dwBatch;
        rec.value = value;
    }
    if (!Append(*m_pCurrent, slot))
    {
        // Without room on the list the state cannot be restored later: it
        // goes to Direct3D now and becomes the slot's value until set again.
        if (m_pDevice && rec.changeBatch == m_dwBatch)
            Send(m_pDevice, slot, value);
        return;
    }
    // Marked only once listed: Apply skips the restore of a slot with this mark, so the slot must
    // be on the current list to be restored later.
    rec.setBatch = m_dwBatch;
}

// Makes the value the slot's default, current value and sent value at once, so that setting the
// same value later sends nothing.
void _StateBlock::InitUnit(IDirect3DDevice9* device, DWORD unit, DWORD type, DWORD value)
{
    m_pDevice = device;
    if (unit >= m_nUnits || type >= m_nTypes)
    {
        m_pSend(device, unit, type, value);
        return;
    }
    const uint32_t slot = unit * m_nTypes + type;
    m_pDefaults[slot] = value;
    m_pRecords[slot].value = value;
    Send(device, slot, value);
}

// Restores first, then sends this batch's changes. With a default of 0, a slot set to 5 is sent as
// 5 by a closing Apply, and the next Apply sends 0 unless the slot was set again.
void _StateBlock::Apply(IDirect3DDevice9* device, int closeBatch)
{
    m_pDevice = device;
    ChangedList& previous = *m_pPrevious;
    for (uint32_t i = 0; i < previous.count; ++i)
    {
        const uint32_t slot = previous.items[i];
        Record& rec = m_pRecords[slot];
        if (rec.setBatch != m_dwBatch)
        {
            rec.value = m_pDefaults[slot];
            Send(device, slot, rec.value);
        }
    }
    // Emptied before the swap below makes this the list that Set appends to.
    previous.start = previous.count = 0;

    ChangedList& current = *m_pCurrent;
    // Entries before start were sent by earlier applies of the same hold.
    for (uint32_t i = current.start; i < current.count; ++i)
    {
        const uint32_t slot = current.items[i];
        if (m_pRecords[slot].changeBatch == m_dwBatch)
            Send(device, slot, m_pRecords[slot].value);
    }
    // Raised after both loops, which compare against it. The old marks now match nothing, so the
    // next Set lists its slot afresh.
    ++m_dwBatch;
    // Closing hands the whole list to the next Apply for restoring. Under a hold only start moves:
    // with 3 entries sent, start becomes 3, the next Set lands at index 3, and a later close hands
    // over all 4.
    if (closeBatch)
        std::swap(m_pCurrent, m_pPrevious);
    else
        current.start = current.count;
}

// The previous list is not touched, so its restores still happen at the next Apply.
void _StateBlock::Cancel()
{
    // A change queued for this batch never reached Direct3D: the record
    // goes back to what was sent, so that setting that value later is not
    // taken for "already current".
    ChangedList& current = *m_pCurrent;
    for (uint32_t i = current.start; i < current.count; ++i)
    {
        const uint32_t slot = current.items[i];
        if (m_pRecords[slot].changeBatch == m_dwBatch)
            m_pRecords[slot].value = m_pSent[slot];
    }
    // Entries of earlier batches kept in force by a hold stay listed for
    // their restore.
    current.count = current.start;
    if (current.count == 0)
        current.start = 0;
    // Without a new number, a slot dropped here would still count as set, and a new Set would not
    // list it.
    ++m_dwBatch;
}

// ---- the three blocks ----

_StateMgr::RenderState::RenderState() : _StateBlock(1, kRenderSlots, &SendRender) {}

void _StateMgr::RenderState::Set(D3DRENDERSTATETYPE type, DWORD value)
{
    SetUnit(0, type, value);
}

void _StateMgr::RenderState::Init(IDirect3DDevice9* device, D3DRENDERSTATETYPE type, DWORD value)
{
    InitUnit(device, 0, type, value);
}

_StateMgr::TextStageState::TextStageState() : _StateBlock(kUnits, kStageTypes, &SendStage) {}

void _StateMgr::TextStageState::Set(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    SetUnit(stage, type, value);
}

void _StateMgr::TextStageState::Init(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                     DWORD value)
{
    InitUnit(device, stage, type, value);
}

_StateMgr::SampleState::SampleState() : _StateBlock(kUnits, kSamplerTypes, &SendSampler) {}

void _StateMgr::SampleState::Set(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    SetUnit(sampler, type, value);
}

void _StateMgr::SampleState::Init(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    InitUnit(device, sampler, type, value);
}

// ---- the manager ----

int _StateMgr::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_StateMgr)
        return AnswerSelf(out);
    *out = nullptr;
    return 0;
}

void _StateMgr::ApplyAll(IDirect3DDevice9* device, int closeBatch)
{
    // Without a device the batches stay open and the queued changes wait for the next call.
    if (!device)
        return;
    m_RenderState.Apply(device, closeBatch);
    m_TextStageState.Apply(device, closeBatch);
    m_SampleState.Apply(device, closeBatch);
}

// Runs after a draw's states are set. With no primitives the queued changes are dropped and the
// result is false; otherwise they are sent, and the batch is closed unless a hold is in force.
bool _StateMgr::BeforeDraw(IDirect3DDevice9* device, UINT primitiveCount)
{
    if (primitiveCount == 0)
    {
        m_RenderState.Cancel();
        m_TextStageState.Cancel();
        m_SampleState.Cancel();
        return false;
    }
    ApplyAll(device, GetAutoRestoreCount() == 0);
    return true;
}

// Holds nest by counting: while the count is above 0, BeforeDraw sends states without handing them
// over for restoring.
void _StateMgr::AddAutoRestore(IDirect3DDevice9*)
{
    m_nAutoRestore.fetch_add(1, std::memory_order_acq_rel);
}

void _StateMgr::SubAutoRestore(IDirect3DDevice9* device)
{
    // fetch_sub returns the old count, so subtracting 1 gives the new one. Ending the last hold
    // sends what is still queued; the held states go back to their defaults at the following
    // Apply, not here. The count is read again in case another thread has started a hold
    // meanwhile.
    if (m_nAutoRestore.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0)
        ApplyAll(device, GetAutoRestoreCount() == 0);
}

namespace
{
struct Default
{
    D3DRENDERSTATETYPE type;
    DWORD value;
};

constexpr DWORD kOne = 0x3F800000;    // 1.0f
constexpr DWORD kSixtyFour = 0x42800000; // 64.0f

// The engine's defaults that do not come from the profile.
constexpr Default kRenderDefaults[] = {
    {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_LASTPIXEL, 0}, {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_SPECULARENABLE, 0}, {D3DRS_STENCILENABLE, 0}, {D3DRS_STENCILREF, 0},
    {D3DRS_WRAP0, 0}, {D3DRS_WRAP1, 0}, {D3DRS_WRAP2, 0}, {D3DRS_WRAP3, 0}, {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0}, {D3DRS_WRAP6, 0}, {D3DRS_WRAP7, 0}, {D3DRS_WRAP8, 0},
    {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 1), 0}, {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 2), 0},
    {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 3), 0}, {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 4), 0},
    {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 5), 0}, {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 6), 0},
    {D3DRENDERSTATETYPE(D3DRS_WRAP8 + 7), 0},
    {D3DRS_NORMALIZENORMALS, 0}, {D3DRS_VERTEXBLEND, 0}, {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSPRITEENABLE, 0}, {D3DRS_POINTSCALEENABLE, 0}, {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0}, {D3DRS_PATCHEDGESTYLE, 0}, {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
    {D3DRS_TWEENFACTOR, 0}, {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ADAPTIVETESS_X, 0}, {D3DRS_ADAPTIVETESS_Y, 0}, {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, 0}, {D3DRS_TWOSIDEDSTENCILMODE, 0}, {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0}, {D3DRS_SEPARATEALPHABLENDENABLE, 0},
    {D3DRS_ZWRITEENABLE, 1}, {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, 1},
    {D3DRS_CCW_STENCILFAIL, 1}, {D3DRS_CCW_STENCILZFAIL, 1}, {D3DRS_CCW_STENCILPASS, 1},
    {D3DRS_CLIPPING, 1}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_DEBUGMONITORTOKEN, 1}, {D3DRS_BLENDOP, 1},
    {D3DRS_BLENDOPALPHA, 1}, {D3DRS_NORMALDEGREE, 1}, {D3DRS_DESTBLENDALPHA, 1},
    {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}, {D3DRS_SRCBLENDALPHA, 2}, {D3DRS_ZFUNC, 4},
    {D3DRS_ALPHAFUNC, 7}, {D3DRS_STENCILFUNC, 8}, {D3DRS_CCW_STENCILFUNC, 8}, {D3DRS_POSITIONDEGREE, 3},
    {D3DRS_COLORWRITEENABLE1, 15}, {D3DRS_COLORWRITEENABLE2, 15}, {D3DRS_COLORWRITEENABLE3, 15},
    {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF}, {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_POINTSIZE, kSixtyFour}, {D3DRS_POINTSIZE_MIN, kOne}, {D3DRS_POINTSCALE_A, kOne},
    {D3DRS_MINTESSELLATIONLEVEL, kOne}, {D3DRS_MAXTESSELLATIONLEVEL, kOne}, {D3DRS_ADAPTIVETESS_Z, kOne},
};
} // namespace

// The array's size is part of its type: a pair removed without lowering 24 leaves a zeroed one at
// the end, which Init would send as state 0.
std::array<RenderStateValue, 24> ProfileRenderStates(const _Profile& p)
{
    return {{
        {D3DRS_FILLMODE, p.m_dwFillMode},
        {D3DRS_SHADEMODE, p.m_dwShadeMode},
        {D3DRS_DITHERENABLE, p.m_bDitherEnable},
        {D3DRS_FOGENABLE, p.m_bFogEnable},
        {D3DRS_RANGEFOGENABLE, p.m_bRangeFogEnable},
        {D3DRS_FOGTABLEMODE, p.m_dwFogMode},
        {D3DRS_FOGVERTEXMODE, p.m_dwFogMode},
        {D3DRS_FOGSTART, Bits(p.m_fFogStart)},
        {D3DRS_FOGEND, Bits(p.m_fFogEnd)},
        {D3DRS_FOGDENSITY, Bits(p.m_fFogDensity)},
        {D3DRS_FOGCOLOR, p.m_dwFogColor},
        {D3DRS_COLORWRITEENABLE, p.m_dwColorWriteEnable},
        {D3DRS_ANTIALIASEDLINEENABLE, p.m_bAntialiasedLine},
        {D3DRS_MULTISAMPLEANTIALIAS, p.m_bMultiSampleAntialias},
        {D3DRS_POINTSIZE_MAX, Bits(p.m_fPointSizeMax)},
        {D3DRS_CULLMODE, p.m_dwCullMode},
        {D3DRS_ZENABLE, p.m_dwZEnable},
        {D3DRS_LIGHTING, p.m_LightMethod},
        {D3DRS_AMBIENT, p.m_dwAmbient},
        {D3DRS_COLORVERTEX, p.m_bColorVertex},
        {D3DRS_AMBIENTMATERIALSOURCE, p.m_dwAmbientMaterialSource},
        {D3DRS_DIFFUSEMATERIALSOURCE, p.m_dwDiffuseMaterialSource},
        {D3DRS_SPECULARMATERIALSOURCE, p.m_dwSpecularMaterialSource},
        {D3DRS_EMISSIVEMATERIALSOURCE, p.m_dwEmissiveMaterialSource},
    }};
}

std::array<SamplerStateValue, 5> ProfileSamplerStates(const _Profile& p)
{
    return {{
        {D3DSAMP_MIPFILTER, p.m_dwMipFilter},
        {D3DSAMP_MINFILTER, p.m_dwMinFilter},
        {D3DSAMP_MAGFILTER, p.m_dwMagFilter},
        {D3DSAMP_MAXMIPLEVEL, p.m_dwMaxMipLevel},
        {D3DSAMP_MAXANISOTROPY, p.m_dwMaxAnisotropy},
    }};
}

// A null profile stands for a default-constructed _Profile. The device must not be null, since the
// senders call through it unchecked.
void _StateMgr::Init(_Profile* profile, IDirect3DDevice9* device)
{
    m_RenderState.SetBatch(0);
    m_TextStageState.SetBatch(0);
    m_SampleState.SetBatch(0);

    for (const Default& d : kRenderDefaults)
        m_RenderState.Init(device, d.type, d.value);
    const _Profile defaults;
    const _Profile& p = profile ? *profile : defaults;
    for (const RenderStateValue& s : ProfileRenderStates(p))
        m_RenderState.Init(device, s.first, s.second);
    const auto samplers = ProfileSamplerStates(p);

    for (DWORD i = 0; i < kUnits; ++i)
    {
        const std::pair<D3DSAMPLERSTATETYPE, DWORD> samplerDefaults[] = {
            {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
            {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP}, {D3DSAMP_BORDERCOLOR, 0},
            {D3DSAMP_MIPMAPLODBIAS, 0},           {D3DSAMP_SRGBTEXTURE, 0},
            {D3DSAMP_ELEMENTINDEX, 0},            {D3DSAMP_DMAPOFFSET, 0},
        };
        for (const auto& s : samplerDefaults)
            m_SampleState.Init(device, i, s.first, s.second);
        for (const SamplerStateValue& s : samplers)
            m_SampleState.Init(device, i, s.first, s.second);

        // Stage 0 multiplies the texture by the diffuse colour. Stages 1 to 7 are disabled, but
        // their arguments are ready to combine a texture with the result of the stage before.
        const bool first = i == 0;
        const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stageDefaults[] = {
            {D3DTSS_COLOROP, first ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, first ? D3DTA_DIFFUSE : D3DTA_CURRENT},
            {D3DTSS_COLORARG0, D3DTA_CURRENT},
            {D3DTSS_ALPHAOP, first ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {D3DTSS_ALPHAARG2, first ? D3DTA_DIFFUSE : D3DTA_CURRENT},
            {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
            {D3DTSS_RESULTARG, D3DTA_CURRENT},
            {D3DTSS_BUMPENVMAT00, 0},
            {D3DTSS_BUMPENVMAT01, 0},
            {D3DTSS_BUMPENVMAT10, 0},
            {D3DTSS_BUMPENVMAT11, 0},
            {D3DTSS_BUMPENVLSCALE, 0},
            {D3DTSS_BUMPENVLOFFSET, 0},
            {D3DTSS_TEXTURETRANSFORMFLAGS, 0},
            {D3DTSS_TEXCOORDINDEX, i},
        };
        for (const auto& s : stageDefaults)
            m_TextStageState.Init(device, i, s.first, s.second);
    }

    // Both lists are empty and nothing is set at batch 1.
    m_RenderState.Reset();
    m_TextStageState.Reset();
    m_SampleState.Reset();
}
} // namespace k3d
