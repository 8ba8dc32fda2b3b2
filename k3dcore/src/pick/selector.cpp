// The colour-id picking surface: each drawn material subset is one record
// of the pick list, drawn flat in the colour of its index with the fixed
// pipeline (texture factor as the colour, no lighting, fog, blending or
// antialiasing), positions on stream 0 and texture coordinates on stream 1
// so that alpha-tested materials cut their holes.
#include <algorithm>

#include "k3ddevice.h"
#include "k3dpick.h"
#include "model/mesh.h"

namespace k3d
{
namespace
{
// Both offsets are 0 because position and texture coordinate come from separate buffers. The
// stream numbers must match the two SetStreamSource calls in Push.
constexpr D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Takes the current buffer of the pair when one is set, else its first slot, and gives null when
// there is neither.
IDirect3DVertexBuffer9* StreamOf(model::_StreamPair& stream)
{
    if (stream.Current)
        return stream.Current;
    return stream.Slots.empty() ? nullptr : stream.Slots[0].p;
}
} // namespace

_Selector::_Selector(_Device* device) : _RenderSurface(device) {}

_Selector::~_Selector()
{
    m_PickList.clear();
    if (m_pDeclaration)
        m_pDeclaration->Release();
}

int _Selector::Resize(DWORD width, DWORD height, DWORD flags)
{
    // The picking format is forced on every call, before the base class makes the surface.
    // GetSelectedPixel reads a pixel as one 32-bit value, so the format must have 32 bits and the
    // back buffer must be lockable.
    m_d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
    m_d3dpp.BackBufferCount = 1;
    // Direct3D cannot lock a multisampled surface, and averaging samples at an edge would mix two
    // ids into a third that belongs to another record.
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24X8;
    m_d3dpp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    m_d3dpp.PresentationInterval = 0;
    return _RenderSurface::Resize(width, height, flags | K3D_VIEW_NOPIPE);
}

int _Selector::BeginDraw()
{
    // Made at the first frame and kept until the destructor. If creation fails the pointer stays
    // null and the next BeginDraw tries again.
    if (!m_pDeclaration)
        if (IDirect3DDevice9* d3d = D3D())
            d3d->CreateVertexDeclaration(kElements, &m_pDeclaration);
    // Emptied before the base call, so a frame that fails to begin leaves no records of the frame
    // before. Afterwards the list lasts until the next BeginDraw, which lets the lookups run once
    // drawing has ended.
    m_PickList.clear();
    if (!_RenderSurface::BeginDraw())
        return 0;
    // The background gets kNothing, the value by which GetSelectedPixel tells an empty pixel from
    // an id.
    return Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNothing, 1.0f, 0);
}

int _Selector::EndDraw()
{
    return _RenderSurface::EndDraw();
}

int _Selector::Push(_RenderAble* renderable, const K3Matrix4& world, const TimeTick& tick,
                    unsigned long flags, unsigned long user)
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = D3D();
    // 0 means the id range is used up and nothing was drawn. A null render-able or an absent
    // device is merely skipped and gives 1.
    if (m_PickList.size() + m_nCountBias >= kMaxRecords)
        return 0;
    if (!renderable || !device || !d3d)
        return 1;
    _StateMgr& states = *device->GetStateMgr();
    const unsigned parts = renderable->get_PartCount();
    for (unsigned p = 0; p < parts; ++p)
    {
        model::_Mesh* mesh = renderable->get_Mesh(p);
        if (!mesh)
            continue;
        // Done once per part and ahead of the stream binding below, asking for just the two vertex
        // elements the declaration reads.
        renderable->PrepareForMesh(p, D3DFVF_XYZ | D3DFVF_TEX1, tick, flags);
        const unsigned subsets = renderable->get_MtlCount(p);
        for (unsigned s = 0; s < subsets; ++s)
        {
            // The id is the record's index plus the bias: with a bias of 100 and 3 records
            // present, the next id is 103, and GetSelectedObject gets index 3 back by subtracting.
            // It must be taken before push_back.
            const uint32_t id = uint32_t(m_PickList.size() + m_nCountBias);
            PickRecord record;
            record.id = id;
            record.renderable = renderable;
            record.user = user;
            record.part = p;
            record.subset = s;
            m_PickList.push_back(std::move(record));

            device->set_WorldMatrix(world);
            // The material goes first so that the states set below win over its own. A subset
            // without a material is still recorded and drawn.
            if (_MtlAtom* mtl = renderable->get_Mtl(p, s))
            {
                mtl->ApplyMaterial(device);
                mtl->ApplySetting(device);
            }
            states.m_RenderState.Set(D3DRS_TEXTUREFACTOR, id);
            states.m_RenderState.Set(D3DRS_LIGHTING, FALSE);
            states.m_RenderState.Set(D3DRS_FOGENABLE, FALSE);
            states.m_RenderState.Set(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
            states.m_RenderState.Set(D3DRS_FILLMODE, D3DFILL_SOLID);
            states.m_RenderState.Set(D3DRS_ALPHABLENDENABLE, FALSE);
            // Colour comes from the texture factor alone, so the id arrives unchanged, while alpha
            // comes from the texture so that the alpha test has something to work on. The top byte
            // of a drawn pixel is therefore not part of the id.
            states.m_TextStageState.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            states.m_TextStageState.Set(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
            states.m_TextStageState.Set(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            states.m_TextStageState.Set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

            device->set_VertexDeclaration(m_pDeclaration);
            // With both shaders null Direct3D uses the fixed pipeline, the only one that obeys the
            // texture stage states above.
            device->set_VertexShader(nullptr);
            device->set_PixelShader(nullptr);
            d3d->SetStreamSource(0, StreamOf(mesh->Position), 0, mesh->Position.Stride);
            d3d->SetStreamSource(1, StreamOf(mesh->Texture0), 0, mesh->Texture0.Stride);
            if (mesh->IndexCount && mesh->Index.IndexBuffer)
            {
                uint32_t start = 0, count = 0;
                // The count is in indices, so 36 of them make 12 triangles. When no buffer is
                // returned nothing is drawn, but the record keeps its id.
                if (IDirect3DIndexBuffer9* indices = mesh->GetPLODIndexBuffer(s, 0, start, count))
                {
                    d3d->SetIndices(indices);
                    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, count / 3, 0, 0, mesh->VertexCount,
                                                 start);
                }
            }
            else
                device->DrawPrimitive(D3DPT_TRIANGLELIST, mesh->VertexCount / 3, 0);
        }
    }
    return 1;
}

unsigned long _Selector::GetSelectedPixel(int x, int y, int radius)
{
    IDirect3DSurface9* surface = m_pRenderTarget ? m_pRenderTarget->GetD3DSurface() : nullptr;
    const int width = int(m_d3dpp.BackBufferWidth), height = int(m_d3dpp.BackBufferHeight);
    if (!surface || x < 0 || y < 0 || x >= width || y >= height)
        return kNothing;
    D3DLOCKED_RECT locked{};
    // The right and bottom edges of a RECT are exclusive, so this locks exactly one pixel. The
    // wider search is done only if this pixel is empty.
    const RECT one = {x, y, x + 1, y + 1};
    if (FAILED(surface->LockRect(&locked, &one, 0)) || !locked.pBits)
        return kNothing;
    const uint32_t pixel = *static_cast<const uint32_t*>(locked.pBits);
    surface->UnlockRect();
    // Masking drops the alpha byte, which holds texture alpha, and leaves the 24 bits of the id.
    if (radius < 1 || pixel != kNothing)
        return pixel & 0xFFFFFF;

    // The square is clipped to the surface: x = 2 with radius 5 gives columns 0 up to but not
    // including 8.
    const RECT square = {std::max(x - radius, 0), std::max(y - radius, 0), std::min(x + radius + 1, width),
                         std::min(y + radius + 1, height)};
    if (FAILED(surface->LockRect(&locked, &square, D3DLOCK_READONLY)) || !locked.pBits)
        return kNothing;
    unsigned long found = kNothing;
    // Rows and columns count from the square's corner, where pBits points, and Pitch is in bytes.
    // The first drawn pixel in reading order wins, not the one nearest to x, y.
    for (LONG row = 0; row < square.bottom - square.top && found == kNothing; ++row)
    {
        const uint32_t* line =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch);
        for (LONG column = 0; column < square.right - square.left; ++column)
            if (line[column] != kNothing)
            {
                found = line[column] & 0xFFFFFF;
                break;
            }
    }
    surface->UnlockRect();
    return found;
}

_RenderAble* _Selector::GetSelectedObject(int x, int y, int radius, unsigned& part, unsigned& subset,
                                          unsigned long* user)
{
    const unsigned long id = GetSelectedPixel(x, y, radius);
    // The test against the bias comes before the subtraction, which would wrap round for a smaller
    // unsigned id. On a miss part, subset and user are left untouched.
    if (id == kNothing || id < m_nCountBias || id - m_nCountBias >= m_PickList.size())
        return nullptr;
    const PickRecord& record = m_PickList[id - m_nCountBias];
    part = record.part;
    subset = record.subset;
    if (user)
        *user = record.user;
    return record.renderable;
}

_RenderAble* _Selector::GetSelectedObject(int x, int y, int radius, unsigned& part, unsigned long* user)
{
    unsigned subset = 0;
    return GetSelectedObject(x, y, radius, part, subset, user);
}

_RenderAble* _Selector::GetSelectedObject(int x, int y, int radius, unsigned long* user)
{
    unsigned part = 0, subset = 0;
    return GetSelectedObject(x, y, radius, part, subset, user);
}
} // namespace k3d
