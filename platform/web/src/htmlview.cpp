// The HTML core, the choice of the views behind it, and the null view.
#include "htmlview.h"

#include <cmath>
#include <limits>

namespace web
{
namespace
{
// A static inside a function is built on first use, so a maker can be installed even while other
// globals are being set up.
HtmlViewMaker& maker()
{
    static HtmlViewMaker m;
    return m;
}

HtmlPump& pump()
{
    static HtmlPump p;
    return p;
}

// Never destroyed: views may outlive every owner's interest in it.
HtmlCore* g_core = nullptr;

// Remembers its size and nothing else. It is never dirty, so an owner that tests IsDirty does not
// draw it.
class NullHtmlView final : public HtmlView
{
public:
    NullHtmlView(int width, int height) : m_width(width), m_height(height) {}

    void SetListener(HtmlViewListener*) override {}
    void SetCallback(const std::string&) override {}
    void LoadURL(const std::string&) override {}
    void LoadFile(const std::string&) override {}
    void Resize(int width, int height) override
    {
        m_width = width;
        m_height = height;
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    std::string Address() const override { return ""; }
    bool IsDirty() const override { return false; }
    void Render(void*, int) override {}
    JsValue ExecuteJavascriptWithResult(const std::string&) override { return JsValue(); }
    void InjectMouseMove(int, int) override {}
    void InjectMouseDown(int) override {}
    void InjectMouseUp(int) override {}
    void InjectMouseWheel(int) override {}
    void InjectKeyboardEvent(HWND, UINT, WPARAM, LPARAM) override {}

private:
    int m_width;
    int m_height;
};
} // namespace

JsValue JsValue::Number(double v)
{
    // Whole numbers within 32 bits become integers: 3.0 gives Integer 3, while 3.5 and
    // 2147483648.0 stay doubles. Negative zero stays a double too, since an integer would lose its
    // sign. The finite test keeps out NaN and infinities.
    if (std::isfinite(v) && v == std::floor(v) && v >= std::numeric_limits<int32_t>::min() &&
        v <= std::numeric_limits<int32_t>::max() && !(v == 0 && std::signbit(v)))
        return Integer(int32_t(v));
    return Double(v);
}

HtmlViewMaker SetHtmlViewMaker(HtmlViewMaker made)
{
    // The previous maker is returned so that a caller can put it back later.
    HtmlViewMaker old = std::move(maker());
    maker() = std::move(made);
    return old;
}

bool HtmlViewMakerInstalled()
{
    return bool(maker());
}

HtmlPump SetHtmlPump(HtmlPump work)
{
    HtmlPump old = std::move(pump());
    pump() = std::move(work);
    return old;
}

HtmlCore* HtmlCore::GetPointer()
{
    return g_core;
}

HtmlCore* HtmlCore::Create()
{
    // Later calls return the same core; GetPointer gives null until the first one.
    if (!g_core)
        g_core = new HtmlCore();
    return g_core;
}

std::unique_ptr<HtmlView> HtmlCore::CreateWebView(int width, int height)
{
    // The maker is looked up for each view, so a change affects only views made afterwards.
    if (maker())
        return maker()(width, height);
    return MakeNullHtmlView(width, height);
}

void HtmlCore::Update()
{
    ++m_updates;
    // A copy: the work may install another pump.
    if (HtmlPump work = pump())
        work();
}

std::unique_ptr<HtmlView> MakeNullHtmlView(int width, int height)
{
    return std::make_unique<NullHtmlView>(width, height);
}
} // namespace web
