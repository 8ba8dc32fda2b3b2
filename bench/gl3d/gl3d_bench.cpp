// BM_MeshFrame: one frame of 1,000 draws of a 500-triangle mesh (a 25 x 10
// grid, indexed, position, normal and texture coordinates from a vertex
// buffer through a declaration) with an effect pass that transforms, lights
// and textures it; each draw sets its world-view-projection matrix and
// commits it. The frame is timed to its presented image read back, so the
// rasteriser's work is in it. Counters: draws per second; the time per
// iteration is the frame time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "d3dx9math.h"

namespace
{
// Renders a frame of many small draws through the D3D9 interface on its OpenGL backend and
// measures the frame time. Scene holds the device and its resources: Make creates them once, Frame
// draws with them and can be repeated, and the destructor releases them, also after a Make that
// stopped halfway. Frame reads the presented image back into a system-memory surface of this size,
// so a frame ends only when its pixels have arrived. The benchmark runs one frame before timing
// and stops at the first failure.
constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
constexpr int kDraws = 1000;
constexpr int kColumns = 25, kRows = 10; // 500 triangles

// Nrm goes into the light term without being rotated by the draw's matrix. All grid normals are
// (0, 0, -1), so light is 0.8 / 0.99 = 0.81 at every vertex and the 0.2 floor is not reached.
const char kEffect[] = R"(
float4x4 WorldViewProj : WorldViewProjection;
float3 LightDir = {0.3, -0.5, 0.8};
texture2D Diffuse;
sampler2D DiffuseSampler = sampler_state { Texture = <Diffuse>; MinFilter = Linear; MagFilter = Linear; };
vertex_input float3 Pos : POSITION;
vertex_input float3 Nrm : NORMAL;
vertex_input float2 Uv : TEXCOORD0;
glsl {
varying vec2 uv;
varying float light;
void vs()
{
    gl_Position = WorldViewProj * vec4(Pos, 1.0);
    light = max(dot(Nrm, -normalize(LightDir)), 0.2);
    uv = Uv;
}
void ps() { color0 = texture(DiffuseSampler, uv) * light; }
}
technique Main { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";

// The declaration in Make repeats this layout as byte offsets 0, 12 and 24, and sizeof(Vertex),
// 32, is the stream stride; a change to the fields has to be made there too.
struct Vertex
{
    float x, y, z, nx, ny, nz, u, v;
};

class Scene
{
public:
    // Returns false at the first failed step and leaves what was made in the members for the
    // destructor. Call it once per Scene, since it overwrites the pointers without releasing them.
    bool Make()
    {
        D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (!m_d3d ||
            FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &m_device)))
            return false;
        std::vector<Vertex> vertices;
        for (int r = 0; r <= kRows; ++r)
            for (int c = 0; c <= kColumns; ++c)
            {
                const float u = float(c) / kColumns, v = float(r) / kRows;
                vertices.push_back({u - 0.5f, 0.5f - v, 0.1f * std::sin(u * 6.0f), 0, 0, -1, u, v});
            }
        std::vector<uint16_t> indices;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
            {
                // a and b are the upper corners of a cell, d and e the lower ones. Row 1, column 2
                // gives a = 28, b = 29, d = 54, e = 55 and the triangles (28, 29, 54) and (29, 55,
                // 54), both clockwise as the camera sees them before any spin.
                const uint16_t a = uint16_t(r * (kColumns + 1) + c), b = uint16_t(a + 1),
                               d = uint16_t(a + kColumns + 1), e = uint16_t(d + 1);
                indices.insert(indices.end(), {a, b, d, b, e, d});
            }
        m_vertexCount = UINT(vertices.size());
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        void* to = nullptr;
        if (FAILED(m_device->CreateVertexDeclaration(elements, &m_declaration)) ||
            FAILED(m_device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0,
                                                D3DPOOL_MANAGED, &m_vertices, nullptr)) ||
            FAILED(m_vertices->Lock(0, 0, &to, 0)))
            return false;
        std::memcpy(to, vertices.data(), vertices.size() * sizeof(Vertex));
        m_vertices->Unlock();
        if (FAILED(m_device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_MANAGED, &m_indices, nullptr)) ||
            FAILED(m_indices->Lock(0, 0, &to, 0)))
            return false;
        std::memcpy(to, indices.data(), indices.size() * 2);
        m_indices->Unlock();
        D3DLOCKED_RECT locked{};
        if (FAILED(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr)) ||
            FAILED(m_texture->LockRect(0, &locked, nullptr, 0)))
            return false;
        // Pitch is in bytes and may exceed 64 * 4, so a row starts at pixel y * Pitch / 4. The
        // squares are 8 texels wide: (8, 0) gives 1 and the light colour, (8, 8) gives 2 and the
        // dark one.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                    ((x / 8 + y / 8) % 2) ? 0xFFE0C080 : 0xFF406080;
        m_texture->UnlockRect(0);
        ID3DXBuffer* errors = nullptr;
        if (FAILED(D3DXCreateEffect(m_device, kEffect, UINT(sizeof kEffect - 1), nullptr, nullptr, 0, nullptr,
                                    &m_effect, &errors)))
        {
            if (errors)
                errors->Release();
            return false;
        }
        m_effect->SetTexture(m_effect->GetParameterByName(nullptr, "Diffuse"), m_texture);
        m_wvp = m_effect->GetParameterByName(nullptr, "WorldViewProj");
        m_device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_readBack,
                                              nullptr);
        const D3DXVECTOR3 eye(0, 0, -12), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&m_view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&m_projection, 0.9f, float(kWidth) / kHeight, 1.0f, 100.0f);
        return m_readBack != nullptr;
    }

    // One frame; false when a call fails.
    bool Frame()
    {
        bool ok = SUCCEEDED(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202830, 1.0f, 0)) &&
                  SUCCEEDED(m_device->BeginScene());
        m_device->SetVertexDeclaration(m_declaration);
        m_device->SetStreamSource(0, m_vertices, 0, sizeof(Vertex));
        m_device->SetIndices(m_indices);
        UINT passes = 0;
        ok = ok && SUCCEEDED(m_effect->Begin(&passes, 0)) && SUCCEEDED(m_effect->BeginPass(0));
        for (int i = 0; ok && i < kDraws; ++i)
        {
            D3DXMATRIX world, spin;
            D3DXMatrixRotationY(&spin, 0.01f * float(i));
            // Spreads the draws over 40 columns and 25 rows at seven depths. Draw 85 is column 5,
            // row 2, depth 1, which puts it at (-7.5, -3.8, 1).
            D3DXMatrixTranslation(&world, float(i % 40) * 0.5f - 10.0f, float(i / 40) * 0.35f - 4.5f,
                                  float(i % 7));
            const D3DXMATRIX wvp = spin * world * m_view * m_projection;
            m_effect->SetMatrix(m_wvp, &wvp);
            // Inside an open pass a parameter change reaches the device only through
            // CommitChanges; without it the draw would use an earlier matrix.
            m_effect->CommitChanges();
            ok = SUCCEEDED(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, 0,
                                                          kColumns * kRows * 2));
        }
        // ok short-circuits the chain: after a failure the remaining calls are skipped, End and
        // EndScene among them, so a Scene whose Frame returned false should not be drawn again.
        // The front buffer is read after Present because only then does it hold this frame.
        ok = ok && SUCCEEDED(m_effect->EndPass()) && SUCCEEDED(m_effect->End()) && SUCCEEDED(m_device->EndScene()) &&
             SUCCEEDED(m_device->Present(nullptr, nullptr, nullptr, nullptr)) &&
             SUCCEEDED(m_device->GetFrontBufferData(0, m_readBack));
        return ok;
    }

    ~Scene()
    {
        for (IUnknown* u : std::initializer_list<IUnknown*>{m_effect, m_readBack, m_texture, m_indices, m_vertices,
                                                            m_declaration})
            if (u)
                u->Release();
        if (m_device)
        {
            // The device holds references to bound objects, so they are unbound before its own
            // release; the IDirect3D9 object goes last.
            m_device->SetVertexDeclaration(nullptr);
            m_device->SetStreamSource(0, nullptr, 0, 0);
            m_device->SetIndices(nullptr);
            m_device->Release();
        }
        if (m_d3d)
            m_d3d->Release();
    }

private:
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexBuffer9* m_vertices = nullptr;
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DSurface9* m_readBack = nullptr;
    ID3DXEffect* m_effect = nullptr;
    D3DXHANDLE m_wvp = nullptr;
    D3DXMATRIX m_view, m_projection;
    UINT m_vertexCount = 0;
};

void BM_MeshFrame(benchmark::State& state)
{
    Scene scene;
    // The untimed first frame shows that drawing works and keeps first-use costs out of the loop.
    if (!scene.Make() || !scene.Frame())
    {
        state.SkipWithError("the OpenGL device or the scene cannot be made");
        return;
    }
    for (auto _ : state)
        if (!scene.Frame())
        {
            state.SkipWithError("a frame failed");
            return;
        }
    state.counters["draws_per_second"] =
        benchmark::Counter(double(state.iterations()) * kDraws, benchmark::Counter::kIsRate);
    state.counters["triangles_per_draw"] = kColumns * kRows * 2;
}
// Uses wall-clock time, so that waiting for work done off the calling thread counts too.
BENCHMARK(BM_MeshFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
