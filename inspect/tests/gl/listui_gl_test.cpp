// A data list with its scroll bar drawn for real on the OpenGL back-end,
// headless: a tool page with a list of text cells, more records than rows,
// scrolled by one through its bar. The frame is written as PNG
// (ORVANE_FRAME_DIR) for a person to look at; probe pixels check the
// background, the bar's grey parts and the glyphs of the rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "d3d9layer.h"
#include "flatbind.h"
#include "frameshot.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "window.h"
#include "xevent.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr uint32_t kWindowColour = 0x101010;
constexpr uint32_t kListColour = 0x203048;

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

const char kPage[] = R"(
<lml>
class cell Text {
    color("#FFFFFF");
    font("DejaVu Sans Mono,-1,14");
    void SetVal(t) { src(t); }
}
</lml>
<DataList name=log pos="10,10" size="220,80" bgcolor=#203048 SetScrollCls(MyScrollBar) SetUIFieldH(20)
          SetUIFieldInfo(what,cell,130,0,when,cell,60,1)/>
<lml>
var log = find("log", 0);
for (var i = 0; i < 6; i = i + 1) log.AddData(i, "record " + i, "t" + i);
</lml>
)";

class ListOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "inspect_gl_list";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "inspect_gl_list", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        InitAllClass(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(kWindowColour);
    }
    void TearDown() override
    {
        if (camera)
            camera->del();
        camera = nullptr;
        if (window)
        {
            if (Item* i = window->find("log", 0))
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

    script::VREFT<Window> window;
    script::VREFT<LM3D_Camera> camera;
    HWND hwnd = nullptr;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

TEST_F(ListOnOpenGL, TheRowsShowTheRecordsFromTheBarsValueBesideTheGreyBar)
{
    // A 3D item makes the device; the page's 2D items are drawn through it.
    camera = new LM3D_Camera();
    camera->setParent(window.get(), nullptr);
    camera->OnCreat();
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    window->scripttxt(kPage, "listpage.lml");
    Item* list = window->find("log", 0);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        window->update();
        window->flip(nullptr);
    }
    // The bar the list made, and its parts: decrement, increment, thumb.
    Item* bar = nullptr;
    for (int i = 0; i < list->node_size(); ++i)
        if (auto* c = dynamic_cast<Item*>(list->node_getChild(i)); c && !c->isDestroyed() &&
                                                                  std::string(c->getClassName()) == "UIScrollBar")
            bar = c;
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->node_size(), 3);
    Item* inc = dynamic_cast<Item*>(bar->node_getChild(1));
    Item* thumb = dynamic_cast<Item*>(bar->node_getChild(2));
    ASSERT_TRUE(inc && thumb);
    const int barX = 10 + bar->getX(), barY = 10 + bar->getY();
    EXPECT_EQ(thumb->getY(), 18);
    // A click on the increment button, as the window delivers it.
    const int clickX = barX + inc->getX() + 9, clickY = barY + inc->getY() + 9;
    window->__setMousePos(clickX, clickY);
    for (int action : {MouseEvent::LBDOWN, MouseEvent::LBUP})
    {
        MouseEvent e(action, clickX, clickY);
        e.source = window.get();
        window->outEvent(&e, false, true);
    }
    for (int i = 0; i < 3; ++i)
    {
        window->update();
        window->flip(nullptr);
    }
    EXPECT_GT(thumb->getY(), 18);

    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &frame), D3D_OK);
    EXPECT_TRUE(WriteFramePNG(frame, FramePath("inspect_datalist")));

    EXPECT_TRUE(Near(frame.Rgb(5, 5), kWindowColour, 2)) << std::hex << frame.Rgb(5, 5);
    EXPECT_TRUE(Near(frame.Rgb(205, 85), kListColour, 2)) << std::hex << frame.Rgb(205, 85);
    // The bar at the list's right edge: its decrement button at the top,
    // the increment button at the bottom and the thumb moved one step off
    // the track's start, all grey.
    const int thumbY = barY + thumb->getY();
    for (auto [x, y] : {std::pair{barX + 10, barY + 8}, std::pair{barX + 10, thumbY + 3},
                        std::pair{barX + 10, barY + inc->getY() + 9}})
        EXPECT_TRUE(Near(frame.Rgb(UINT(x), UINT(y)), 0x777777, 2))
            << x << "," << y << ": " << std::hex << frame.Rgb(UINT(x), UINT(y));

    // Glyphs in white on every row of the first column.
    for (int row = 0; row < 4; ++row)
    {
        int lit = 0;
        for (int y = 10 + row * 20 + 2; y < 10 + row * 20 + 18; ++y)
            for (int x = 12; x < 130; ++x)
                lit += Near(frame.Rgb(UINT(x), UINT(y)), 0xFFFFFF, 90);
        EXPECT_GT(lit, 15) << "row " << row;
    }
}
