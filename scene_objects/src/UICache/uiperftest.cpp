/*
 * Draws a block of equal textured rectangles through different Direct3D 9 paths so that their
 * costs can be compared. OnCreated lays the rectangles out in memory and, unless drawing from
 * memory is on, copies them into vertex and index buffers. paint then draws them either in one
 * merged call or one by one, from the buffers or from memory. Size, count and merging are read
 * while the layout is built, so they must be set before creation; the other switches are read
 * again at each paint. The layout in memory stays after the buffers are filled, because paint
 * falls back to it.
 */
#include "uiperftest.h"

#include <algorithm>
#include <cstring>

#include "k3ddevice.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lm3ddevice.h"
#include "window.h"

namespace
{
// One rectangle is four vertices of 24 bytes, 96 bytes in all.
constexpr UINT kRectBytes = 4 * sizeof(UIPerfTest::Vertex);
static_assert(sizeof(UIPerfTest::Vertex) == 24, "the vertex format's 24 bytes");

// Copies bytes into the whole buffer; false when it cannot be locked.
template <class Buffer> bool Fill(Buffer* buffer, const void* bytes, UINT size)
{
    void* to = nullptr;
    // The null test comes first, so a buffer that was not created is refused before Lock is called
    // on it.
    if (!buffer || FAILED(buffer->Lock(0, size, &to, 0)) || !to)
        return false;
    std::memcpy(to, bytes, size);
    buffer->Unlock();
    return true;
}
} // namespace

UIPerfTest::UIPerfTest() = default;

UIPerfTest::~UIPerfTest()
{
    ReleaseBuffers();
}

bool UIPerfTest::OnDelete()
{
    // Leaves the buffer list empty and the index buffer null, so the destructor's own call finds
    // nothing to release twice.
    ReleaseBuffers();
    m_Textures[0] = nullptr;
    m_Textures[1] = nullptr;
    m_Vertices.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back too.
    m_Vertices.shrink_to_fit();
    m_MergedIndices.clear();
    m_MergedIndices.shrink_to_fit();
    return Item::OnDelete();
}

void UIPerfTest::ReleaseBuffers()
{
    // Entries can be null: CreateVB sizes the list first and may fail before it has filled every
    // place.
    for (IDirect3DVertexBuffer9* vb : m_VBs)
        if (vb)
            vb->Release();
    m_VBs.clear();
    if (m_pIB)
        m_pIB->Release();
    m_pIB = nullptr;
    m_bMergedBuffers = false;
}

bool UIPerfTest::set_RectSize(int width, int height)
{
    // Either side out of range rejects both, and the old size stays. Zero is accepted; the layout
    // divides by the width plus one, so it still works.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        return false;
    m_nRectWidth = width;
    m_nRectHeight = height;
    return true;
}

bool UIPerfTest::set_RectNum(int count)
{
    // The limit also keeps the byte sizes in CreateVB within 32 bits: 1000000 merged rectangles
    // need 96000000 bytes of vertices and 24000000 of indices.
    if (count < 0 || count > kMaxRects)
        return false;
    m_nRectCount = count;
    return true;
}

void UIPerfTest::LoadTextures(const char* first, const char* second)
{
    k3d::_Device* device = LM3D_EngineDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    const char* names[2] = {first, second};
    // Both places are replaced on each call; without a device or texture manager they become empty
    // references.
    for (int i = 0; i < 2; ++i)
        m_Textures[i] = textures ? textures->LoadTexture(names[i], 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)
                                 : REF<k3d::_Texture>();
}

void UIPerfTest::OnCreat()
{
    LM3D_Device::INITD3D(this);
    ItemSystem::OnCreat();
    // Textures set before this point are dropped, so they have to be loaded after it.
    m_Textures[0] = nullptr;
    m_Textures[1] = nullptr;
}

void UIPerfTest::OnCreated()
{
    Item::OnCreated();
    // Must come before CreateVB and FillVB, which take the merged layout flag and the vertices
    // from it.
    CreateMemVB(0, 0);
    // With memory drawing on, no buffers are made here. Turning it off later does not make them,
    // and paint goes on drawing from memory.
    if (!m_bDrawUp && CreateVB())
    {
        FillVB();
        FillIB();
    }
}

void UIPerfTest::CreateMemVB(int x0, int y0)
{
    Window* window = getWindow();
    const int windowWidth = window ? window->getWidth() : 0;
    // At least one column, even without a window, so the remainder taken in the loop never divides
    // by zero.
    const int columns = std::max(1, (windowWidth - x0) / (m_nRectWidth + 1));
    const int count = m_nRectCount;
    const float w = float(m_nRectWidth), h = float(m_nRectHeight);
    m_Vertices.clear();
    m_Vertices.reserve(size_t(count) * 4);
    int x = x0, y = y0;
    for (int i = 0; i < count; ++i)
    {
        // The test for i > 0 keeps the first rectangle on the first row, since 0 % columns is 0 as
        // well.
        if (i > 0 && i % columns == 0)
        {
            x = x0;
            y += m_nRectHeight + 1;
        }
        const float fx = float(x), fy = float(y);
        // Corners go top left, top right, bottom right, bottom left, the order m_Indices refers
        // to. The last two values run from 0 to 1 across the rectangle.
        m_Vertices.push_back({fx, fy, 0, 1, 0, 0});
        m_Vertices.push_back({fx + w, fy, 0, 1, 1, 0});
        m_Vertices.push_back({fx + w, fy + h, 0, 1, 1, 1});
        m_Vertices.push_back({fx, fy + h, 0, 1, 0, 1});
        x += m_nRectWidth + 2;
    }
    // Kept apart from m_bMerge so that a later change of the switch cannot disagree with the data
    // already laid out.
    m_bMergedLayout = m_bMerge;
    m_MergedIndices.clear();
    if (m_bMergedLayout)
    {
        m_MergedIndices.resize(size_t(count) * 6);
        // Rectangle i owns vertices 4i to 4i + 3. For i = 2, entries 12 to 17 are the six base
        // indices plus 8.
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 6; ++k)
                m_MergedIndices[size_t(i) * 6 + size_t(k)] = m_Indices[k] + uint32_t(4 * i);
    }
}

bool UIPerfTest::CreateVB()
{
    ReleaseBuffers();
    IDirect3DDevice9* d3d = LM3D_Device::GetD3DDevice();
    const int count = get_RectCount();
    if (!d3d || count == 0)
        return false;
    // Three rectangles merged take one vertex buffer of 288 bytes and 72 bytes of indices;
    // separately they take three buffers of 96 bytes that share 24 bytes of indices.
    const int buffers = m_bMergedLayout ? 1 : count;
    const UINT vbBytes = m_bMergedLayout ? kRectBytes * UINT(count) : kRectBytes;
    const UINT ibBytes = UINT(sizeof(uint32_t)) * 6 * (m_bMergedLayout ? UINT(count) : 1);
    // Filled with nulls first, so ReleaseBuffers can clean up a list that is only partly created.
    m_VBs.assign(size_t(buffers), nullptr);
    bool made = SUCCEEDED(d3d->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                                 &m_pIB, nullptr)) &&
                m_pIB;
    for (int i = 0; made && i < buffers; ++i)
        made = SUCCEEDED(d3d->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_DEFAULT, &m_VBs[size_t(i)],
                                                 nullptr)) &&
               m_VBs[size_t(i)];
    if (!made)
    {
        // Drawn from memory instead.
        ReleaseBuffers();
        return false;
    }
    // Set only once everything exists; ReleaseBuffers has cleared it on the failing paths.
    m_bMergedBuffers = m_bMergedLayout;
    return true;
}

void UIPerfTest::FillVB()
{
    if (m_VBs.empty())
        return;
    if (m_bMergedBuffers)
    {
        Fill(m_VBs[0], m_Vertices.data(), UINT(m_Vertices.size() * sizeof(Vertex)));
        return;
    }
    for (size_t i = 0; i < m_VBs.size(); ++i)
        Fill(m_VBs[i], &m_Vertices[i * 4], kRectBytes);
}

void UIPerfTest::FillIB()
{
    if (!m_pIB)
        return;
    // Indices do not depend on the vertex positions, so paint refills only the vertex buffers.
    if (m_bMergedBuffers)
        Fill(m_pIB, m_MergedIndices.data(), UINT(m_MergedIndices.size() * sizeof(uint32_t)));
    else
        Fill(m_pIB, m_Indices, UINT(sizeof(m_Indices)));
}

void UIPerfTest::paint(Graphics* g)
{
    (void)g;
    k3d::_Device* device = LM3D_EngineDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    const int count = get_RectCount();
    if (!d3d || count == 0)
        return;
    const bool buffers = !m_VBs.empty() && m_pIB;
    // Bound once for the whole paint. Drawing from memory would unbind it in Direct3D 9, but one
    // paint never mixes the two ways.
    if (!m_bDrawUp && buffers)
        d3d->SetIndices(m_pIB);
    // Null shaders select the fixed-function pipeline.
    device->set_VertexShader(nullptr);
    device->set_PixelShader(nullptr);
    if (m_bMergedLayout)
    {
        // One call can use only one texture here, so the alternating texture switch has no effect
        // on the merged layout.
        device->set_Texture(0, m_Textures[0].get());
        device->set_FVF(kFVF);
        if (m_bDrawUp || !buffers)
        {
            // No buffers, or drawing from memory: the same rectangles in one
            // call from memory.
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, UINT(2 * count), 0, UINT(4 * count), m_Vertices.data(),
                                           sizeof(Vertex), m_MergedIndices.data(), D3DFMT_INDEX32);
            return;
        }
        if (m_bUpdateVB)
            FillVB();
        d3d->SetStreamSource(0, m_VBs[0], 0, sizeof(Vertex));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, UINT(2 * count), 0, 0, UINT(4 * count), 0);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        // With alternation on, even rectangles take the first texture and odd ones the second.
        device->set_Texture(0, m_Textures[m_bCrossTex ? i % 2 : 0].get());
        device->set_FVF(kFVF);
        if (m_bDrawUp || !buffers)
        {
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 0, 4, &m_Vertices[size_t(i) * 4], sizeof(Vertex),
                                           m_Indices, D3DFMT_INDEX32);
            continue;
        }
        // Every buffer again before every draw: the cost the test shows.
        if (m_bUpdateVB)
            FillVB();
        d3d->SetStreamSource(0, m_VBs[size_t(i)], 0, sizeof(Vertex));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 0, 4, 0);
    }
}

const script::MemberTable& UIPerfTest::scriptMemberTable()
{
    using M = script::Members<UIPerfTest>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<UIPerfTest, Item>({
        M::method("DrawUp",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      p.set_DrawUp(a.toLong(0) > 0);
                      return Ret::ok();
                  })
            .doc("(on) draws the rectangles from memory; on at creation, no buffers are made"),
        M::method("CrossTex",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      p.set_CrossTex(a.toLong(0) > 0);
                      return Ret::ok();
                  })
            .doc("(on) rectangles take the two textures in turn"),
        M::method("UpdateVB",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      p.set_UpdateVB(a.toLong(0) > 0);
                      return Ret::ok();
                  })
            .doc("(on) fills the buffers again before drawing"),
        M::method("merge",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      // Any nonzero value turns merging on, negative ones included, whereas the
                      // switches above need a value above zero.
                      p.set_Merge(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) all rectangles in one buffer, drawn in one call (before creation)"),
        M::method("tex",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      // The temporary strings live until the call ends, which keeps both pointers
                      // valid during loading.
                      if (a.count() >= 2)
                          p.LoadTextures(std::string(a.text(0)).c_str(), std::string(a.text(1)).c_str());
                      return Ret::ok();
                  })
            .doc("(file, file) the two textures; with fewer files nothing changes"),
        M::method("rectsize",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      // The result is not passed on: a rejected size leaves the old one, and the
                      // script still gets ok.
                      p.set_RectSize(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(width, height) the rectangles' size in pixels, 0 to 65535 (before creation)"),
        M::method("rectnum",
                  [](UIPerfTest& p, MemberArgs& a)
                  {
                      p.set_RectNum(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(count) how many rectangles, 0 to 1000000 (before creation)"),
    });
    return t;
}
