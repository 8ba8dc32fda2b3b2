// HTML views shown by the web engine: an engine view that no window hosts,
// its frames copied into the owner's memory, its named callback and its
// pointer shape handed to the owner's listener.
#include <memory>

#include "codepage.h"
#include "engineview.h"
#include "htmlview.h"
#include "pageinput.h"
#include "winmessage.h"

namespace web
{
namespace
{
// How long a script's value is waited for.
constexpr int kScriptWaitMs = 5000;

// Joins an EngineView to the HtmlView interface. Input goes straight to the engine, pictures are
// fetched by the owner through IsDirty and Render, and callbacks and pointer changes go to the
// listener.
class EngineHtmlView final : public HtmlView
{
public:
    EngineHtmlView(std::unique_ptr<EngineView> view, int width, int height)
        : m_view(std::move(view)), m_width(width), m_height(height)
    {
        // No host and no window: the view is laid out at the origin, and its picture is only
        // reached through Render.
        m_view->Attach(nullptr, nullptr, RECT{0, 0, width, height});
    }
    ~EngineHtmlView() override
    {
        // The callback holds this object's address, so it is taken back before the object goes
        // away.
        m_view->SetNamedCallback(m_name, {});
        m_view->Detach();
    }

    // Not owned; null switches the notifications off.
    void SetListener(HtmlViewListener* listener) override { m_listener = listener; }
    void SetCallback(const std::string& name) override
    {
        // Stored because the callback below reports the name from the member, and the destructor
        // needs it to remove the callback.
        m_name = name;
        m_view->SetNamedCallback(name,
                                 [this](const std::vector<JsValue>& args)
                                 {
                                     if (m_listener)
                                         m_listener->onCallback(m_name, args, m_view->address());
                                 });
    }
    void LoadURL(const std::string& address) override { m_view->Navigate(codepage::Utf8ToUtf16(address)); }
    // A path without a scheme is a file to the engine.
    void LoadFile(const std::string& path) override { m_view->Navigate(codepage::Utf8ToUtf16(path)); }
    void Resize(int width, int height) override
    {
        m_width = width;
        m_height = height;
        m_view->SetRect(RECT{0, 0, width, height});
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    std::string Address() const override { return m_view->address(); }
    // Compares frame numbers, so several frames since the last Render count as one change.
    bool IsDirty() const override { return m_view->frame().serial != m_rendered; }
    void Render(void* bits, int pitch) override
    {
        // The number is noted before copying: should a newer frame turn up in between, the view
        // stays dirty and is drawn again instead of missing it.
        m_rendered = m_view->frame().serial;
        m_view->CopyFrame(bits, pitch, m_width, m_height);
    }
    JsValue ExecuteJavascriptWithResult(const std::string& script) override
    {
        return m_view->RunScript(script, kScriptWaitMs);
    }
    void InjectMouseMove(int x, int y) override
    {
        m_x = x;
        m_y = y;
        m_view->MouseMove(x, y, HeldModifiers());
        // Read after the move is sent. The listener hears of changes only; as m_cursor starts as
        // the arrow, a first arrow is not reported.
        const PageCursor shape = m_view->cursor();
        if (shape != m_cursor)
        {
            m_cursor = shape;
            if (m_listener)
                m_listener->onChangeCursor(shape);
        }
    }
    // Button and wheel calls carry no position, so the last one from InjectMouseMove is used, or
    // 0,0 before any move.
    void InjectMouseDown(int button) override { m_view->MouseButtonEvent(m_x, m_y, buttonOf(button), true, HeldModifiers()); }
    void InjectMouseUp(int button) override { m_view->MouseButtonEvent(m_x, m_y, buttonOf(button), false, HeldModifiers()); }
    void InjectMouseWheel(int delta) override { m_view->Wheel(m_x, m_y, delta, HeldModifiers()); }
    void InjectKeyboardEvent(HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        const uint32_t modifiers = HeldModifiers();
        switch (message)
        {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // Zero means the key has no keysym here, as with a plain letter; its text comes as a
            // character message instead.
            if (const uint32_t keysym = KeysymOfKey(UINT(wParam), modifiers))
                m_view->Key(keysym, message == WM_KEYDOWN || message == WM_SYSKEYDOWN, modifiers);
            return;
        case WM_CHAR:
        case WM_SYSCHAR:
            // With Ctrl or Alt the key went to the page already.
            if (!(modifiers & (kModControl | kModAlt)))
                m_typing.Char(*m_view, unsigned(wParam) & 0xFF);
            // One byte per message; m_typing keeps a lead byte until its second half arrives.
            return;
        case WM_IME_CHAR:
            // Carries a whole UTF-16 unit, unlike WM_CHAR above, so no pairing is needed. Control
            // characters are dropped.
            if (wParam >= 0x20)
                m_view->Text(codepage::Utf16ToUtf8(std::u16string(1, char16_t(wParam))));
            return;
        default:
            return;
        }
    }

private:
    static MouseButton buttonOf(int button)
    {
        // Any value other than right or middle counts as left.
        return button == kHtmlRight ? MouseButton::Right : button == kHtmlMiddle ? MouseButton::Middle : MouseButton::Left;
    }

    std::unique_ptr<EngineView> m_view;
    HtmlViewListener* m_listener = nullptr;
    std::string m_name;
    int m_width;
    int m_height;
    uint64_t m_rendered = 0;
    int m_x = 0;
    int m_y = 0;
    PageCursor m_cursor = PageCursor::Arrow;
    PageTyping m_typing;
};
} // namespace

void UseEngineForHtmlViews(Engine* engine)
{
    // Without an engine the installed maker and pump stay as they are. Otherwise both keep the
    // bare pointer, so the engine must outlive them.
    if (!engine)
        return;
    SetHtmlViewMaker(
        [engine](int width, int height) -> std::unique_ptr<HtmlView>
        {
            std::unique_ptr<EngineView> view = engine->CreateView();
            // A view the engine cannot make is replaced by a null view, so the caller still gets
            // an object.
            if (!view)
                return MakeNullHtmlView(width, height);
            return std::make_unique<EngineHtmlView>(std::move(view), width, height);
        });
    SetHtmlPump([engine] { engine->Pump(0); });
}
} // namespace web
