#pragma once
// The off-screen HTML view: a page of a given size that is never shown by
// itself. Its owner loads it (by address or by file), lets it work once a
// frame, asks whether its image changed and has it render that image into
// memory of its own (a texture's locked bits); it runs JavaScript with a
// result, lets page script call one named function into native code, and
// takes mouse and keyboard input as window messages.
//
// Views come from the process's one HTML core. What stands behind them is
// chosen in one place, SetHtmlViewMaker: the null view by default (made,
// loads nothing, never changes, every script undefined), the scripted test
// page for tests (scriptedhtmlview.h), the web engine where the program
// shows pages with it. Texts are UTF-8. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wintypes.h"

namespace web
{
enum class PageCursor;

// A JavaScript value as the view hands it over: numbers that are whole and
// fit 32 bits count as integers, other numbers as doubles.
struct JsValue
{
    enum class Kind
    {
        Undefined,
        Null,
        Double,
        Integer,
        String,
        Boolean,
        Object, // objects, arrays and functions: no value of their own here
    };
    Kind kind = Kind::Undefined;
    double number = 0;
    int32_t integer = 0;
    bool boolean = false;
    std::string text;

    static JsValue Double(double v)
    {
        JsValue j;
        j.kind = Kind::Double;
        j.number = v;
        return j;
    }
    static JsValue Integer(int32_t v)
    {
        JsValue j;
        j.kind = Kind::Integer;
        j.integer = v;
        return j;
    }
    static JsValue String(std::string v)
    {
        JsValue j;
        j.kind = Kind::String;
        j.text = std::move(v);
        return j;
    }
    static JsValue Boolean(bool v)
    {
        JsValue j;
        j.kind = Kind::Boolean;
        j.boolean = v;
        return j;
    }
    static JsValue Of(Kind kind)
    {
        JsValue j;
        j.kind = kind;
        return j;
    }
    // A JavaScript number as the view reads it: an integer when it is whole
    // and fits, else a double.
    static JsValue Number(double v);

    bool isDouble() const { return kind == Kind::Double; }
    bool isInteger() const { return kind == Kind::Integer; }
    bool isString() const { return kind == Kind::String; }
    bool isBoolean() const { return kind == Kind::Boolean; }
};

// What a view tells its owner, on the main thread, from within the core's
// Update (or a call into the view). The owner must not destroy the view
// from inside a notification.
class HtmlViewListener
{
public:
    // Page script called the registered function with these arguments; the
    // address is that of the document that called.
    virtual void onCallback(const std::string& name, const std::vector<JsValue>& args,
                            const std::string& address) = 0;
    // The page wants another pointer shape.
    virtual void onChangeCursor(PageCursor cursor) = 0;

protected:
    ~HtmlViewListener() = default;
};

// Mouse buttons as views take them.
enum HtmlMouseButton
{
    kHtmlLeft = 0,
    kHtmlMiddle = 1,
    kHtmlRight = 2,
};

class HtmlView
{
public:
    virtual ~HtmlView() = default;

    // The owner's listener (null: none). Kept, not owned.
    virtual void SetListener(HtmlViewListener* listener) = 0;
    // The one name page script may call into native code with (window.name);
    // a second call replaces the first.
    virtual void SetCallback(const std::string& name) = 0;
    // Starts loading; the page arrives later, during Update.
    virtual void LoadURL(const std::string& address) = 0;
    virtual void LoadFile(const std::string& path) = 0;
    // Lays the page out at the new size; the next image has it.
    virtual void Resize(int width, int height) = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The address of the document shown ("" before one is).
    virtual std::string Address() const = 0;
    // Whether the page's image changed since it last rendered.
    virtual bool IsDirty() const = 0;
    // Writes the whole image, width x height pixels of 4 bytes (B, G, R, A
    // in memory: A8R8G8B8), into rows pitch bytes apart; no longer dirty.
    // What the page has not painted yet is left as it was.
    virtual void Render(void* bits, int pitch) = 0;
    // Runs the script in the page's main frame and answers its value;
    // undefined when it fails or the page cannot run it.
    virtual JsValue ExecuteJavascriptWithResult(const std::string& script) = 0;

    // ---- input, in view coordinates ----
    virtual void InjectMouseMove(int x, int y) = 0;
    virtual void InjectMouseDown(int button) = 0;
    virtual void InjectMouseUp(int button) = 0;
    // Windows wheel units: 120 a notch, positive away from the user.
    virtual void InjectMouseWheel(int delta) = 0;
    // A key or character window message: WM_KEYDOWN, WM_KEYUP,
    // WM_SYSKEYDOWN, WM_SYSKEYUP with the virtual key; WM_CHAR, WM_SYSCHAR
    // with a GBK byte (a double-byte character's lead byte first); and
    // WM_IME_CHAR with one UTF-16 unit.
    virtual void InjectKeyboardEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Makes the view behind one new HTML view; null refuses it.
using HtmlViewMaker = std::function<std::unique_ptr<HtmlView>(int width, int height)>;
// Installs the maker (empty: the null view); returns the one it replaces.
HtmlViewMaker SetHtmlViewMaker(HtmlViewMaker maker);
// Whether a maker is installed.
bool HtmlViewMakerInstalled();
// Work the back-end wants done once a frame (the engine's pending work);
// empty: nothing. Returns the one it replaces.
using HtmlPump = std::function<void()>;
HtmlPump SetHtmlPump(HtmlPump pump);

// The process's HTML core: made once, never destroyed.
class HtmlCore
{
public:
    // The core, or null before one is made.
    static HtmlCore* GetPointer();
    // The core, made on the first call.
    static HtmlCore* Create();

    // A view of that size from the maker in force; null when it refuses.
    std::unique_ptr<HtmlView> CreateWebView(int width, int height);
    // The back-end's pending work.
    void Update();
    // Updates run so far.
    uint64_t updates() const { return m_updates; }

private:
    HtmlCore() = default;
    uint64_t m_updates = 0;
};

// The null view: made at its size; loads nothing, is never dirty, every
// script is undefined, input goes nowhere.
std::unique_ptr<HtmlView> MakeNullHtmlView(int width, int height);
} // namespace web
