// 10,000 screen glyphs a frame through the device's single-byte text
// renderer on the null device, every glyph already in the font's cache:
// - TextLines: 100 lines of 100 characters, one RenderTextScaled each (the
//   vertex buffer, 50 batches);
// - Labels: 10,000 labelled characters each in its own colour (the vertex
//   array, drawn from memory).
// The null device's call log is emptied once a frame. No peer library does
// this work: the counter per_glyph is the time per glyph.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "k3dfontrender.h"
#include "winapi.h"

namespace
{
constexpr int kLines = 100;
constexpr int kColumns = 100;
constexpr int kGlyphs = kLines * kColumns;

struct Scene
{
    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "k3dtext_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "k3dtext_bench", "", WS_POPUP, 0, 0, 1600, 1200, nullptr, nullptr,
                                 nullptr, nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        if (device->BuildDevice() != 1)
            return;
        font = k3d::_HlpCreateFontA(device);
        LOGFONTA lf{};
        lf.lfHeight = 12;
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "宋体");
        if (font->InitObjects(&lf, 0, 256) != 1)
            return;
        render = device->GetFontRenderA();
        render->set_Font(font);
        // Letters, digits and a few Chinese characters (one glyph each),
        // all cached by the first frame.
        std::vector<std::string> glyphs;
        for (char c = 'A'; c <= 'Z'; ++c)
            glyphs.push_back(std::string(1, c)), glyphs.push_back(std::string(1, char(c + 32)));
        for (const char* wide : {"中", "文", "字", "体"})
            glyphs.push_back(wide);
        for (int line = 0; line < kLines; ++line)
        {
            std::string text;
            for (int column = 0; column < kColumns; ++column)
                text += glyphs[size_t(line + column) % glyphs.size()];
            lines.push_back(text);
        }
        for (int i = 0; i < kGlyphs; ++i)
        {
            k3d::K3FontText item{float(i % kColumns) * 8,
                                 float(i / kColumns) * 12,
                                 0,
                                 0xFF000000u | uint32_t(i),
                                 {char('A' + i % 26)}};
            labels.push_back(item);
        }
        built = true;
    }
    ~Scene()
    {
        if (render)
            render->set_Font(nullptr);
        font = nullptr;
        device = nullptr;
        DestroyWindow(window);
    }
    void Lines()
    {
        for (int line = 0; line < kLines; ++line)
            render->RenderTextScaled(0, float(line) * 12, 0, 1, 1, 0xFFFFFFFF, lines[size_t(line)].c_str(),
                                     -1, 0);
    }
    HWND window = nullptr;
    REF<k3d::_Device> device;
    REF<k3d::_FontA> font;
    k3d::_FontRenderA* render = nullptr;
    std::vector<std::string> lines;
    std::vector<k3d::K3FontText> labels;
    bool built = false;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

template <class Frame> void Run(benchmark::State& state, Frame frame)
{
    Scene& s = TheScene();
    if (!s.built)
    {
        state.SkipWithError("no device or font");
        return;
    }
    s.device->BeginDraw();
    frame(s); // every glyph cached
    D3D9NullClearLog(s.device->GetD3DDevice());
    int64_t glyphs = 0;
    for (auto _ : state)
    {
        frame(s);
        glyphs += kGlyphs;
        D3D9NullClearLog(s.device->GetD3DDevice());
    }
    s.device->EndDraw();
    // Seconds per glyph (shown with its prefix, "n" for nanoseconds).
    state.counters["per_glyph"] =
        benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TextLines(benchmark::State& state)
{
    Run(state, [](Scene& s) { s.Lines(); });
}
BENCHMARK(TextLines)->Unit(benchmark::kMicrosecond);

void Labels(benchmark::State& state)
{
    Run(state, [](Scene& s) { s.render->RenderTextScaled(s.labels.data(), int(s.labels.size()), 1, 1, 0); });
}
BENCHMARK(Labels)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
