// The simple editor camera drawn for real on the OpenGL back-end, headless:
// a tool page wires "simpcam" to the scene's camera with a key editor
// linked to an "InputEventDisp", and a red post stands at the world origin
// (a debug line through the drawing service). The right arrow, injected
// through the window layer, steps the camera one unit along +x: the post,
// in the middle of the first frame, stands left of the middle in the next.
// Both frames are written as PNG (ORVANE_FRAME_DIR) for a person to look
// at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "frameshot.h"
#include "inspectkit.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dscene.h"
#include "scrivoobject.h"
#include "window.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;

bool IsRed(uint32_t rgb)
{
    return ((rgb >> 16) & 255) > 200 && ((rgb >> 8) & 255) < 60 && (rgb & 255) < 60;
}

// The post: a red line up from the origin, drawn every frame.
class Post : public Item
{
public:
    void OnUpdate(unsigned long) override
    {
        if (InspectKit* kit = InspectKit::GetInstance())
            kit->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 6, 0), 0xFFFF0000u);
    }
};

class EditorCameraOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "inspect_gl_editorcamera";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "inspect_gl_editorcamera", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(0x00202020);
    }
    void TearDown() override
    {
        platform_win::InjectKey(VK_RIGHT, false);
        Pump();
        if (window)
        {
            for (const char* name : {"sc", "dd", "keys", "post", "s"})
                if (Item* i = window->find(name, 5))
                    i->del();
            if (Item* d = window->getD3D())
                d->del();
            window->_tidyVar();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    // One frame as the runtime runs it, captured.
    Frame Shoot(const char* name)
    {
        window->update();
        window->flip(nullptr);
        Frame f;
        f.width = kWidth;
        f.height = kHeight;
        EXPECT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &f), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(f, FramePath(name)));
        return f;
    }
    // The middle of the red pixels of a row, -1 when there are none.
    static int RedColumn(const Frame& f, int row)
    {
        int sum = 0, n = 0;
        for (int x = 0; x < kWidth; ++x)
            if (IsRed(f.Rgb(UINT(x), UINT(row))))
            {
                sum += x;
                ++n;
            }
        return n ? sum / n : -1;
    }

    script::VREFT<Window> window;
    HWND hwnd = nullptr;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

TEST_F(EditorCameraOnOpenGL, TheRightArrowStepsTheCameraAndThePostMovesLeft)
{
    window->scripttxt("<scene name=s width=200 height=150><inspectkit name=k/></scene>", "tools.lml");
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    auto* post = new Post();
    post->setParent(window.get(), nullptr);
    post->setName("post");
    post->OnCreat();
    window->scripttxt("<DataDefine name=dd AddData(Vec3,x,float,y,float,z,float)/>"
                      "<InputEventDisp name=keys/>"
                      "<simpcam name=sc/>",
                      "tools.lml");
    window->scripttxt(
        "class keyeditor baseeditor {"
        "  initfunc(\"hook\");"
        "  function hook() { linkinputevt(window.find(\"keys\", 5)); }"
        "  function onkeyevent(t, k) { if (t == 2 && k == 39) setdata(\"x\", getdata(\"x\") + 1); }"
        "}"
        "var sc = find(\"sc\", 5);"
        "sc.setcam(find(\"s\", 5).camera);"
        "sc.setdatadef(find(\"dd\", 5));"
        "sc.seteditor(\"pos\", \"Vec3\", \"keyeditor\");",
        "tools.gml");
    auto* scene = dynamic_cast<LM3D_Scene*>(window->find("s", 5));
    ASSERT_NE(scene, nullptr);
    LM3D_Camera* camera = scene->get_Camera();

    // The first frame creates the editor camera: the eye goes to (0, 3, -11)
    // looking along +z, the post straight ahead.
    const Frame before = Shoot("inspect_editorcamera_before");
    EXPECT_FLOAT_EQ(camera->get_Pos().x, 0);
    EXPECT_FLOAT_EQ(camera->get_Pos().y, 3);
    EXPECT_FLOAT_EQ(camera->get_Pos().z, -11);
    const int row = kHeight / 2;
    const int middle = RedColumn(before, row);
    ASSERT_GE(middle, 0) << "no post in the first frame";
    EXPECT_NEAR(middle, kWidth / 2, 2);

    platform_win::InjectKey(VK_RIGHT, true);
    Pump();
    const Frame after = Shoot("inspect_editorcamera_after");
    EXPECT_FLOAT_EQ(camera->get_Pos().x, 1);
    const int moved = RedColumn(after, row);
    ASSERT_GE(moved, 0) << "no post after the step";
    EXPECT_LT(moved, middle - 3) << "the post stands where it stood";
}
