#pragma once
// What the engine's tests share: an engine over a texture manager and image
// table of its own (the table asks the engine for file names), image files
// written here, a recording render driver, and the assertion reports and
// traces the engine writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flatrender_ok.h"
#include "texmgr_fixtures.h"
#include "windebug.h"

namespace enginetest
{
using namespace texmgrtest;

// A recording driver that also logs the clear colours it is given.
class Driver : public RecRenderer
{
public:
    HRESULT SetClearColor(uint32_t colour) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "SetClearColor %08X", colour);
        log.push_back(text);
        return 0;
    }
    void SetPresentWindow(HWND window) override
    {
        log.push_back("SetPresentWindow " + std::to_string(reinterpret_cast<uintptr_t>(window)));
    }
};

class Engine : public testing::Test
{
protected:
    Engine()
    {
        g_now = 1000;
        UIRenderMgr::ResetBound();
        table.setNameSource(&g);
        m_oldSink = platform_win::SetDebugOutputSink([this](std::string_view text) { debug += text; });
    }
    ~Engine() override
    {
        platform_win::SetDebugOutputSink(m_oldSink);
        UIRenderMgr::ResetBound();
    }
    void TearDown() override
    {
        for (ImageSect* s : table.slots())
            if (s)
                s->Release();
    }

    // A 32-bit top-down TGA of w x h whose pixel (x, y) is pixel(x, y); its
    // path, not yet registered.
    template <class F> std::string tga(const std::string& name, int w, int h, F pixel)
    {
        const std::string path = dir / name;
        xleaftest::writeFile(path, imagetest::tgaBytes(w, h, pixel));
        return path;
    }
    // A registered image of one colour.
    int image(int w, int h, uint32_t colour = 0xFF336699)
    {
        const std::string path =
            tga("img" + std::to_string(++m_files) + ".tga", w, h, [colour](int, int) { return colour; });
        return g.getImageId(path.c_str());
    }

    size_t queued() { return g.renderMgr().commandCount(); }
    const DrawCommand& at(size_t i) { return g.renderMgr().command(i); }
    DrawStats stats()
    {
        DrawStats s;
        g.getStats(&s);
        return s;
    }
    // The assertion reports written since the last call.
    std::vector<std::string> asserts()
    {
        std::vector<std::string> out;
        size_t from = 0;
        while ((from = debug.find("xassert failed: ", from)) != std::string::npos)
        {
            from += 16;
            const size_t end = debug.find(", file ", from);
            out.push_back(debug.substr(from, end - from));
        }
        debug.clear();
        return out;
    }

    xleaftest::TempDir dir;
    Image2d table;
    TextureMgr mgr{&table, fakeClock};
    // Outlives the engine, whose texture pool it made.
    Driver driver;
    flatrender_ok g{&mgr};
    std::string debug;

private:
    platform_win::DebugOutputSink m_oldSink;
    int m_files = 0;
};

inline bool nearIdentity(const Matrix3& m, float eps = 1e-5f)
{
    const Matrix3 id;
    for (int i = 0; i < 9; ++i)
        if (std::fabs(m.m[i] - id.m[i]) > eps)
            return false;
    return true;
}

// A clip rectangle with the given edges.
inline testing::AssertionResult rectIs(const RECT& r, LONG left, LONG top, LONG right, LONG bottom)
{
    if (r.left == left && r.top == top && r.right == right && r.bottom == bottom)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}, want {" << left
           << ", " << top << ", " << right << ", " << bottom << "}";
}
} // namespace enginetest
