// k3dcube: the engine run stand-alone through its application frame: a
// window of its own, a textured cube turning at the fixed logic step, and
// a line of text. On a desktop it runs until its window is closed.
//
//   k3dcube [--frames N] [--shot file.png]
//
// --frames N posts WM_CLOSE to the window once N frames are drawn, as a
// user closing it would; --shot saves the last frame drawn as PNG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d3dx9tex.h"
#include "k3dapplication.h"
#include "k3ddevice.h"
#include "k3dfontrender.h"
#include "k3dtexture.h"
#include "windesktop.h"
#include "winmessage.h"

namespace
{
// The field order and the lack of gaps must match the vertex format OnRender sets: three position
// floats, then one pair of texture coordinates.
struct CubeVertex
{
    float x, y, z;
    float u, v;
};

// Six faces of two triangles each, every face the whole texture.
void BuildCube(CubeVertex (&out)[36])
{
    // Each face: its four corners counter-clockwise seen from outside.
    static const float faces[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    };
    static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    static const int corners[6] = {0, 1, 2, 0, 2, 3};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 6; ++i)
        {
            // Corners 0 and 2 occur in both triangles, which share that diagonal. For face 2 and i
            // = 4 this fills vertex 16 with corner 2.
            const int c = corners[i];
            out[f * 6 + i] = {faces[f][c][0], faces[f][c][1], faces[f][c][2], uv[c][0], uv[c][1]};
        }
}

class CubeApp : public k3d::Application
{
public:
    CubeApp(int frames, std::string shot) : m_nFramesToDraw(frames), m_strShot(std::move(shot))
    {
        // Title and size are set in the constructor because main calls BuildDevice right after it.
        set_Title("k3dcube");
        set_Size(SIZE{640, 480});
        BuildCube(m_Cube);
    }

    int OnBuildDevice() override
    {
        // The base class goes first; the device, camera and view fetched below are used only after
        // it has run.
        Application::OnBuildDevice();
        k3d::_Device* device = GetDevice();
        if (GetCamera())
            GetCamera()->SetPosLookAtUp(D3DXVECTOR3(0, 1.5f, -5), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0),
                                        1);
        if (GetDeviceView() && GetDeviceView()->get_EyeProject())
            GetDeviceView()->get_EyeProject()->MakePerspective(float(M_PI / 4), float(m_Size.cx),
                                                               float(m_Size.cy), 0.5f, 100.0f);
        device->set_EyeProject(GetDeviceView() ? GetDeviceView()->get_EyeProject() : nullptr);
        MakeTexture(device);
        return 1;
    }

    // Advances by logic steps, not by drawn frames, so the speed of turning does not depend on the
    // frame rate. A full turn takes about 126 steps, since 2π / 0.05 is 125.7.
    void OnLogic() override { m_fAngle += 0.05f; }

    void OnRender() override
    {
        // A frame that cannot begin is neither drawn nor counted towards --frames.
        if (!BeginDraw(1, 1))
            return;
        k3d::_Device* device = GetDevice();
        D3DXMATRIX spin, tilt, world;
        D3DXMatrixRotationY(&spin, m_fAngle);
        D3DXMatrixRotationX(&tilt, m_fAngle * 0.5f);
        // D3DX multiplies row vectors, so the cube first spins about its Y axis and is then tilted
        // about X, at half the angle.
        D3DXMatrixMultiply(&world, &spin, &tilt);
        device->SetWorldTransform(world);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Drops triangles whose corners run counter-clockwise on screen. The corner order in
        // BuildCube and this mode belong together; changing one alone shows the cube's inside.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->set_FVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->set_Texture(0, m_pTexture.get());
        // 12 triangles of 3 vertices use all 36 entries of m_Cube.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, m_Cube, sizeof(CubeVertex));
        if (k3d::_FontRenderA* text = device->GetFontRenderA())
        {
            char line[96];
            std::snprintf(line, sizeof line, "Orvane3D 旋转的立方体  %.1f fps", double(GetFPS()));
            text->RenderTextScaled(12, 12, 0, 1, 1, 0xFFFFFF40, line, -1, 0);
        }
        EndDraw(1, 1);
        ++m_nFramesDrawn;
        // Equality makes this happen once, even if more frames are drawn before the loop ends.
        // With N of 0 or less it does not happen, and the window stays until it is closed.
        if (m_nFramesToDraw > 0 && m_nFramesDrawn == m_nFramesToDraw)
        {
            if (!m_strShot.empty())
                SaveShot();
            // Posted rather than sent, so this function returns before the close is handled.
            PostMessageA(GetWindow(), WM_CLOSE, 0, 0);
        }
    }

    void OnFinalCleanup() override
    {
        // The texture was created from the device, so the reference is dropped before the base
        // class cleans up.
        m_pTexture = nullptr;
        Application::OnFinalCleanup();
    }

    // Public because main compares it with the requested count after the loop.
    int m_nFramesDrawn = 0;

private:
    // A checker of two warm colours with a dark frame, made in memory.
    void MakeTexture(k3d::_Device* device)
    {
        m_pTexture = REF<k3d::_Texture>(K3_NEW k3d::_Texture(device));
        // A failure here or at the lock below is not reported; OnRender then draws with whatever
        // m_pTexture holds.
        if (!m_pTexture || FAILED(m_pTexture->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)))
            return;
        auto* texture = static_cast<IDirect3DTexture9*>(m_pTexture->GetD3DTexture());
        D3DLOCKED_RECT locked{};
        if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, 0)))
            return;
        for (int y = 0; y < 64; ++y)
        {
            // Pitch is in bytes and may exceed 64 * 4, so rows are stepped in bytes before the
            // cast to pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x)
            {
                // The frame is three pixels wide on each side, 0 to 2 and 61 to 63; the squares
                // inside measure 16. Pixel (20, 5) has 1 + 0, which is odd, and takes the darker
                // colour.
                const bool edge = x < 3 || y < 3 || x > 60 || y > 60;
                const bool odd = ((x / 16) + (y / 16)) & 1;
                row[x] = edge ? 0xFF202020u : odd ? 0xFFE08020u : 0xFFF0E0A0u;
            }
        }
        texture->UnlockRect(0);
    }

    // The presented frame, read back as the screen shows it.
    void SaveShot()
    {
        IDirect3DDevice9* d3d = GetDevice()->GetD3DDevice();
        IDirect3DSurface9* copy = nullptr;
        const HRESULT made =
            d3d ? d3d->CreateOffscreenPlainSurface(UINT(m_Size.cx), UINT(m_Size.cy), D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &copy, nullptr)
                : D3DERR_INVALIDCALL;
        // The order matters: without a device, made has already failed and d3d is not
        // dereferenced. A failed shot is only reported and does not change the exit code.
        if (FAILED(made) || FAILED(d3d->GetFrontBufferData(0, copy)) ||
            FAILED(D3DXSaveSurfaceToFileA(m_strShot.c_str(), D3DXIFF_PNG, copy, nullptr, nullptr)))
            std::fprintf(stderr, "k3dcube: could not save %s\n", m_strShot.c_str());
        // Still null if the surface was not created; otherwise released whether or not the save
        // worked.
        if (copy)
            copy->Release();
    }

    CubeVertex m_Cube[36];
    float m_fAngle = 0.0f;
    REF<k3d::_Texture> m_pTexture;
    int m_nFramesToDraw;
    std::string m_strShot;
};
} // namespace

int main(int argc, char** argv)
{
    int frames = 0;
    std::string shot;
    for (int i = 1; i < argc; ++i)
    {
        // An option given last, without its value, falls through to the usage message. atoi yields
        // 0 for text that is no number, which means no frame limit.
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--frames N] [--shot file.png]\n", argv[0]);
            return 2;
        }
    }
    const char* backend = platform_win::UseDesktopBackend();
    int drawn = 0;
    try
    {
        // The application lives only inside this block, so the frame count is copied out before it
        // is destroyed.
        CubeApp app(frames, shot);
        app.BuildDevice(1);
        app.MainLoop();
        drawn = app.m_nFramesDrawn;
        if (app.GetWindow())
        {
            std::fprintf(stderr, "k3dcube: the loop ended with the window still open\n");
            return 1;
        }
    }
    catch (k3d::Exception* e)
    {
        // The engine throws a pointer and this handler owns it, so the message is printed before
        // the delete.
        e->ReportError();
        std::fprintf(stderr, "k3dcube: %s\n", static_cast<const char*>(e->m_strMessage));
        delete e;
        return 1;
    }
    std::printf("k3dcube: %d frames drawn on the %s window back-end, closed\n", drawn, backend);
    // With --frames, closing the window early, or drawing past the count, makes the run fail;
    // without it any number of frames is a success.
    return frames > 0 && drawn != frames ? 1 : 0;
}
