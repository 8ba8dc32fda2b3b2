#pragma once
// The scripted test page behind HTML views: a view whose page a test
// drives. It records what its owner asks of it (loads, resizes, renders,
// scripts run, injected input), paints the image the test gives it (one
// colour or a pattern), answers scripts from the test's table, and, when
// told, calls the owner back as page script calling the registered
// function would, or asks for another pointer shape. Synchronous: what the
// test raises reaches the listener before the call returns. Texts UTF-8.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "htmlview.h"

namespace web
{
class ScriptedHtmlViews;

class ScriptedHtmlView final : public HtmlView
{
public:
    ScriptedHtmlView(ScriptedHtmlViews& set, int width, int height);
    ~ScriptedHtmlView() override;

    // ---- what the owner did ----
    struct Load
    {
        bool file; // LoadFile, else LoadURL
        std::string text;
    };
    const std::vector<Load>& loads() const { return m_loads; }
    const std::vector<std::pair<int, int>>& resizes() const { return m_resizes; }
    const std::vector<std::string>& scripts() const { return m_scripts; }
    // Injected input, one line each: "move X,Y", "down B", "up B",
    // "wheel D", "key MESSAGE WPARAM LPARAM" (message and word in hex).
    const std::vector<std::string>& input() const { return m_input; }
    HWND keyWindow() const { return m_keyWindow; }
    const std::string& callbackName() const { return m_callback; }
    HtmlViewListener* listener() const { return m_listener; }
    int renders() const { return m_renders; }

    // ---- the page, as the test makes it ----
    // The document shown from now on (a load sets it to what was loaded).
    void SetAddress(const std::string& address) { m_address = address; }
    // The image: every pixel that colour (0xAARRGGBB), or the pattern's
    // colour of each pixel, at the view's size now and after a resize;
    // dirty.
    void Paint(uint32_t argb);
    void Paint(std::function<uint32_t(int x, int y)> pattern);
    void MarkDirty() { m_dirty = true; }
    // Page script calls the registered function with these arguments
    // (nothing without a listener or a registered name).
    void Callback(const std::vector<JsValue>& args);
    void ChangeCursor(PageCursor cursor);

    // ---- HtmlView ----
    void SetListener(HtmlViewListener* listener) override { m_listener = listener; }
    void SetCallback(const std::string& name) override { m_callback = name; }
    void LoadURL(const std::string& address) override;
    void LoadFile(const std::string& path) override;
    void Resize(int width, int height) override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    std::string Address() const override { return m_address; }
    bool IsDirty() const override { return m_dirty; }
    void Render(void* bits, int pitch) override;
    JsValue ExecuteJavascriptWithResult(const std::string& script) override;
    void InjectMouseMove(int x, int y) override;
    void InjectMouseDown(int button) override;
    void InjectMouseUp(int button) override;
    void InjectMouseWheel(int delta) override;
    void InjectKeyboardEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void repaint();

    ScriptedHtmlViews& m_set;
    int m_width;
    int m_height;
    HtmlViewListener* m_listener = nullptr;
    std::string m_callback;
    std::string m_address;
    std::vector<Load> m_loads;
    std::vector<std::pair<int, int>> m_resizes;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_input;
    HWND m_keyWindow = nullptr;
    std::function<uint32_t(int, int)> m_pattern;
    std::vector<uint32_t> m_image; // width x height once painted
    bool m_dirty = false;
    int m_renders = 0;
};

// While it lives, every HTML view made is a scripted one; the maker in
// force before comes back when it goes. Its views must be gone before it.
class ScriptedHtmlViews
{
public:
    ScriptedHtmlViews();
    ~ScriptedHtmlViews();
    ScriptedHtmlViews(const ScriptedHtmlViews&) = delete;
    ScriptedHtmlViews& operator=(const ScriptedHtmlViews&) = delete;

    // Refuse the next views.
    bool refuseCreate = false;
    // What a script answers (undefined for one not listed).
    std::map<std::string, JsValue> answers;
    // The views alive, in the order they were made.
    std::vector<ScriptedHtmlView*> views;
    int made = 0;

private:
    HtmlViewMaker m_before;
};
} // namespace web
