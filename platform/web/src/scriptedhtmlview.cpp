// The scripted test page behind HTML views.
#include "scriptedhtmlview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace web
{
namespace
{
// The arguments are widened to long long, so a format must use %lld or %llx whatever type the
// caller holds; unused trailing zeros are ignored. Text past 95 characters is cut off.
std::string format(const char* fmt, long long a, long long b = 0, long long c = 0)
{
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b, c);
    return line;
}
} // namespace

ScriptedHtmlView::ScriptedHtmlView(ScriptedHtmlViews& set, int width, int height)
    : m_set(set), m_width(width), m_height(height)
{
    // The set keeps a bare pointer to the view and the view a reference to the set, so the set has
    // to outlive its views. The destructor takes the pointer out again, while made keeps counting
    // up.
    m_set.views.push_back(this);
    ++m_set.made;
}

ScriptedHtmlView::~ScriptedHtmlView()
{
    auto& views = m_set.views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void ScriptedHtmlView::Paint(uint32_t argb)
{
    Paint([argb](int, int) { return argb; });
}

void ScriptedHtmlView::Paint(std::function<uint32_t(int x, int y)> pattern)
{
    // The pattern is kept, not just its pixels, so that Resize can paint it again at the new size.
    m_pattern = std::move(pattern);
    repaint();
}

void ScriptedHtmlView::repaint()
{
    if (!m_pattern || m_width <= 0 || m_height <= 0)
        return;
    m_image.resize(size_t(m_width) * size_t(m_height));
    // Rows are stored top first without padding: at width 4, the pixel (1, 2) lands at index 2 * 4
    // + 1 = 9.
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            m_image[size_t(y) * size_t(m_width) + size_t(x)] = m_pattern(x, y);
    m_dirty = true;
}

void ScriptedHtmlView::Callback(const std::vector<JsValue>& args)
{
    if (m_listener && !m_callback.empty())
        m_listener->onCallback(m_callback, args, m_address);
}

void ScriptedHtmlView::ChangeCursor(PageCursor cursor)
{
    if (m_listener)
        m_listener->onChangeCursor(cursor);
}

void ScriptedHtmlView::LoadURL(const std::string& address)
{
    m_loads.push_back({false, address});
    // Nothing is fetched. The address is kept because Callback passes it to the listener as the
    // origin of the call.
    m_address = address;
}

void ScriptedHtmlView::LoadFile(const std::string& path)
{
    m_loads.push_back({true, path});
    m_address = path;
}

void ScriptedHtmlView::Resize(int width, int height)
{
    m_resizes.emplace_back(width, height);
    m_width = width;
    m_height = height;
    // Without a pattern the old pixels no longer fit the size, so they are dropped and Render
    // copies nothing until the next Paint.
    if (m_pattern)
        repaint();
    else
        m_image.clear();
}

void ScriptedHtmlView::Render(void* bits, int pitch)
{
    ++m_renders;
    // The flag is cleared even if there is nothing to copy, so a render counts as having consumed
    // the change.
    m_dirty = false;
    if (!bits || m_image.empty())
        return;
    // A pixel takes 4 bytes. The target's rows start pitch bytes apart, so at width 100 and pitch
    // 512 each row gets 400 bytes and the remaining 112 stay untouched.
    const size_t row = size_t(m_width) * 4;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch), &m_image[size_t(y) * size_t(m_width)],
                    row);
}

JsValue ScriptedHtmlView::ExecuteJavascriptWithResult(const std::string& script)
{
    m_scripts.push_back(script);
    // A script without a prepared answer yields a default JsValue; it has been recorded by then
    // either way.
    const auto it = m_set.answers.find(script);
    return it == m_set.answers.end() ? JsValue() : it->second;
}

void ScriptedHtmlView::InjectMouseMove(int x, int y)
{
    m_input.push_back(format("move %lld,%lld", x, y));
}

void ScriptedHtmlView::InjectMouseDown(int button)
{
    m_input.push_back(format("down %lld", button));
}

void ScriptedHtmlView::InjectMouseUp(int button)
{
    m_input.push_back(format("up %lld", button));
}

void ScriptedHtmlView::InjectMouseWheel(int delta)
{
    m_input.push_back(format("wheel %lld", delta));
}

void ScriptedHtmlView::InjectKeyboardEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    m_keyWindow = window;
    // The message and wParam are written in hexadecimal, lParam in decimal: 0x100, 0x41 and 1 give
    // "key 100 41 1".
    m_input.push_back(format("key %llx %llx %lld", message, (long long)wParam, (long long)lParam));
}

ScriptedHtmlViews::ScriptedHtmlViews()
{
    // The maker captures this set, so it must not stay installed after the set is gone; the
    // destructor puts the previous maker back.
    m_before = SetHtmlViewMaker(
        [this](int width, int height) -> std::unique_ptr<HtmlView>
        {
            // Read at each creation, so a test can switch refusal on or off while the set is
            // installed.
            if (refuseCreate)
                return nullptr;
            return std::make_unique<ScriptedHtmlView>(*this, width, height);
        });
}

ScriptedHtmlViews::~ScriptedHtmlViews()
{
    SetHtmlViewMaker(std::move(m_before));
}
} // namespace web
