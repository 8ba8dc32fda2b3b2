// The web texture over the scripted test page and the null view, on the
// null Direct3D device: loading and reloading, the texture and its grey
// fill, pages rendered opaque, page calls and who may make them, JavaScript
// values, input, and the UI texture's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engineview.h"
#include "ixprobe.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3duirender.h"
#include "k3dconfigobj.h"
#include "lm3dwebtexture.h"
#include "uiperftest.h"
#include "scriptedhtmlview.h"
#include "scriptvalue.h"
#include "trustedorigin.h"
#include "uiimageobjects.h"
#include "wincursor.h"
#include "winmessage.h"
#include "xevent.h"

namespace
{
// The receiver of page calls: records each call of "Hit" with its
// arguments as texts.
class Receiver : public Item
{
public:
    // Answers "Hit" itself and leaves other ids to Item, so the object still behaves as an
    // ordinary item for whatever else is called on it.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("Hit"))
            return Item::script_callfunc(id, args, extra);
        std::string line;
        // Joins the arguments with commas and puts "L" before a LongObject, so an integer 3 is
        // told from the text "3": the arguments 3 and "x" give "L3,x", and a null argument gives
        // "null".
        for (int i = 0; i < args.size(); ++i)
        {
            script::ScriptObject* a = args[i];
            line += (i ? "," : "") + std::string(dynamic_cast<script::LongObject*>(a) ? "L" : "") +
                    std::string(a ? a->to_string() : "null");
        }
        // The call is recorded before the victim goes, so a test can still count the call that
        // deleted the web texture.
        calls.push_back(line);
        if (victim)
            victim->del();
        return script::CFUNRESULT(1L);
    }
    std::vector<std::string> calls;
    // Deleted by the call, when set.
    Item* victim = nullptr;
};

// Gives each test a window with a parent item, scripted pages in place of a web engine, and
// helpers that read the texture back from the device. Items made here belong to the fixture, which
// deletes them in TearDown.
class WebTextures : public lm3dtest::MovableWindow
{
protected:
    // Clears the list of origins first, so one test's list does not reach the next. The items then
    // go while the window and the scripted pages still exist, because the base TearDown runs last
    // and the members are destroyed after it.
    void TearDown() override
    {
        lumoSetTrustedOrigins("");
        for (Item* item : made)
            item->del();
        made.clear();
        MovableWindow::TearDown();
    }

    // A web texture under the parent, as scripts hold it ("w"); created
    // unless asked not to. Its size is the item's as a page gave it.
    LM3D_WebTexture* Make(int width = 1024, int height = 768, bool create = true)
    {
        // The order matters: the item gets its parent, size and change counter before OnCreat, so
        // the texture made on creation is already counted and Changed() is 1 right after a plain
        // Make().
        auto* w = new LM3D_WebTexture();
        w->setParent(parent.get(), nullptr);
        w->setSize(width, height);
        parent->setVar("w", w);
        // Counts its texture changes in its own variable.
        w->scripttxt("var changed = 0; void OnTexChanged() { changed = changed + 1; }", "webtex.gml");
        if (create)
            w->OnCreat();
        // Recorded also when creation was skipped, so TearDown deletes the item in both cases.
        made.push_back(w);
        return w;
    }
    long Changed(LM3D_WebTexture* w) { return w->getOwnVar("changed")->to_long(); }
    // The cast is unchecked and holds just while the scripted pages make the views. Tests that run
    // on the null view use get_WebView() directly.
    web::ScriptedHtmlView* View(LM3D_WebTexture* w) { return static_cast<web::ScriptedHtmlView*>(w->get_WebView()); }
    // Gives null while the item has no engine texture, which Pixel and AllBytes both check before
    // they lock.
    IDirect3DTexture9* D3D(LM3D_WebTexture* w)
    {
        return w->GetTexture() ? static_cast<IDirect3DTexture9*>(w->GetTexture()->GetD3DTexture()) : nullptr;
    }
    // The texture's pixel (x, y) as 0xAARRGGBB.
    uint32_t Pixel(LM3D_WebTexture* w, int x, int y)
    {
        // Reads through a read-only lock. Rows are Pitch bytes apart, which may be more than width
        // times 4, so pixel (40, 3) lies at 3 * Pitch + 160.
        D3DLOCKED_RECT locked{};
        IDirect3DTexture9* t = D3D(w);
        EXPECT_NE(t, nullptr);
        // EXPECT_NE above does not end the test, so the null pointer has to be caught here. The
        // odd return value makes the caller's comparison fail visibly.
        if (!t || FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * 4, 4);
        t->UnlockRect(0);
        return p;
    }
    // Whether every byte of the texture's rows is b.
    bool AllBytes(LM3D_WebTexture* w, uint8_t b)
    {
        // Compares width times 4 bytes of each row, alpha included, and leaves out any padding up
        // to the pitch. A missing texture or a failed lock counts as false, so EXPECT_TRUE on the
        // result reports it.
        D3DLOCKED_RECT locked{};
        D3DSURFACE_DESC desc{};
        IDirect3DTexture9* t = D3D(w);
        if (!t || FAILED(t->GetLevelDesc(0, &desc)) || FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return false;
        bool all = true;
        for (UINT y = 0; y < desc.Height && all; ++y)
        {
            const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
            for (UINT x = 0; x < desc.Width * 4 && all; ++x)
                all = row[x] == b;
        }
        t->UnlockRect(0);
        return all;
    }
    // Calls a script method by its id without going through script text. The raw pointers are
    // borrowed from values, which is taken by value and so keeps the objects alive until the call
    // has returned.
    script::CFUNRESULT Call(LM3D_WebTexture* w, int id, std::vector<VREF> values)
    {
        std::vector<script::ScriptObject*> raw;
        for (VREF& v : values)
            raw.push_back(v.get());
        return w->script_callfunc(id, script::Argument(raw.data(), int(raw.size())), nullptr);
    }

    // Collects the views the items ask for and holds the answers for RunJS. Declared before made,
    // it is destroyed after it.
    web::ScriptedHtmlViews pages;
    // The items TearDown still has to delete. A test that deletes one itself empties this list, or
    // del() would be called on the item again.
    std::vector<Item*> made;
};

VREF Text(const char* s)
{
    return VREF(new script::StringObject(s));
}
} // namespace

TEST(WebTextureAddress, ADriveLetterAfterBlanksIsAFileAndAnythingElseAnAddress)
{
    struct Case
    {
        const char* text;
        bool url;
    };
    // After the leading blanks, a file needs a letter with a colon right behind it: " \t
    // \td:/pages/a.htm" starts with "d:" and is a file, while "ab:c" has its colon one place too
    // late. "c", the empty text and blanks alone end before a colon could come and count as
    // addresses.
    const Case cases[] = {
        {"C:\\pages\\a.htm", false},
        {" \t \td:/pages/a.htm", false},
        {"http://127.0.0.1/a.htm", true},
        {"pages/a.htm", true}, // a file on disk, but its second character is no colon
        {"ab:c", true},
        {"c", true},
        {"", true},
        {" \t", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LM3D_WebTexture::IsURL(c.text), c.url) << "[" << c.text << "]";
}

TEST_F(WebTextures, CreationMakesTheViewAndAGreyTexture)
{
    auto* w = Make();
    ASSERT_EQ(pages.views.size(), 1u);
    web::ScriptedHtmlView* view = View(w);
    EXPECT_EQ(view->Width(), 1024);
    EXPECT_EQ(view->Height(), 768);
    EXPECT_EQ(view->callbackName(), "AppCall");
    // The cast gives the address of the listener part inside the web texture, which is what the
    // view holds and may differ from the address of the whole object.
    EXPECT_EQ(view->listener(), static_cast<web::HtmlViewListener*>(w));
    EXPECT_EQ(w->get_WebCore(), web::HtmlCore::GetPointer());
    ASSERT_NE(w->get_Texture(), nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D(w)->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 768u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // Direct3D 9 does not allow dynamic usage in the managed pool, so the two values go together.
    // A dynamic texture in the default pool can be locked, which the pixel helpers here depend on.
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_TRUE(AllBytes(w, 0xEF));
    EXPECT_EQ(Changed(w), 1);
    // The UI texture shows it, drawable.
    EXPECT_EQ(w->GetUITexture()->GetEngineTexture(), w->GetTexture());
    EXPECT_TRUE(w->GetUITexture()->IsART());
}

TEST_F(WebTextures, AnAddressGivenBeforeCreationWaitsForTheNextUrlWhileTheSizeStays)
{
    auto* w = Make(1024, 768, false);
    // Without a view the address is just stored. Creation and the frames that follow do not load
    // it, because neither a new size nor another url call gives them a reason to.
    Call(w, lm3dname::url, {Text("http://127.0.0.1/early.htm")});
    EXPECT_EQ(w->get_Address(), "http://127.0.0.1/early.htm");
    w->OnCreat();
    for (int i = 0; i < 3; ++i)
        w->OnUpdate(i);
    web::ScriptedHtmlView* view = View(w);
    EXPECT_TRUE(view->loads().empty());
    EXPECT_TRUE(view->resizes().empty());
    // The core is reached through a static accessor and may have been updated before this test, so
    // just a lower bound for the three frames can be checked.
    EXPECT_EQ(web::HtmlCore::GetPointer()->updates() >= 3, true);

    // With the view in place the call loads at once, with no frame in between, and replaces the
    // address stored earlier.
    Run("w.url(\"http://127.0.0.1/late.htm\");");
    ASSERT_EQ(view->loads().size(), 1u);
    EXPECT_FALSE(view->loads()[0].file);
    EXPECT_EQ(view->loads()[0].text, "http://127.0.0.1/late.htm");
}

TEST_F(WebTextures, ALocalFileIsLoadedAgainAsAnAddressAfterAResize)
{
    auto* w = Make();
    // The backslashes are escaped twice, once for C++ and once for the script, so the item
    // receives a space, a tab and C:\pages\box.htm.
    Run("w.url(\" \tC:\\\\pages\\\\box.htm\");");
    web::ScriptedHtmlView* view = View(w);
    ASSERT_EQ(view->loads().size(), 1u);
    EXPECT_TRUE(view->loads()[0].file);
    // Two different things are remembered: the script value behind "Texture", which has to stay
    // the same across a resize, and the engine texture inside it, which has to be replaced.
    LM3D_Texture* value = w->get_Texture();
    k3d::_Texture* first = w->GetTexture();

    w->setSize(320, 200);
    // The frame after setSize does the work: it resizes the view, loads the stored address again
    // and makes the texture anew.
    w->OnUpdate(0);
    ASSERT_EQ(view->resizes().size(), 1u);
    EXPECT_EQ(view->resizes()[0], std::make_pair(320, 200));
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_FALSE(view->loads()[1].file);
    // The reload passes the text as it was stored, leading blanks included, and as an address
    // although the first load took it for a file.
    EXPECT_EQ(view->loads()[1].text, " \tC:\\pages\\box.htm");
    // "Texture" is the same value, with a new texture of the new size.
    Run("t = w.Texture;");
    EXPECT_EQ(Var("t").get(), value);
    EXPECT_NE(w->GetTexture(), first);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D(w)->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 200u);
    // One change from creation and one from the resize.
    EXPECT_EQ(Changed(w), 2);
    EXPECT_TRUE(AllBytes(w, 0xEF));
    // The same size again: nothing more.
    w->OnUpdate(1);
    EXPECT_EQ(view->loads().size(), 2u);
    EXPECT_EQ(Changed(w), 2);
}

TEST_F(WebTextures, APageWithTransparentPixelsLandsOpaque)
{
    auto* w = Make(64, 32);
    web::ScriptedHtmlView* view = View(w);
    // Three regions with different alpha: 0 in the left half, 0x80 at the upper right and 0xFF at
    // the lower right. The pixels read below cover each of them.
    view->Paint([](int x, int y) { return x < 32 ? 0x00112233u : (y < 16 ? 0x80A0B0C0u : 0xFF405060u); });
    EXPECT_TRUE(view->IsDirty());
    w->OnUpdate(0);
    EXPECT_EQ(view->renders(), 1);
    EXPECT_FALSE(view->IsDirty());
    EXPECT_EQ(Pixel(w, 0, 0), 0xFF112233u);
    EXPECT_EQ(Pixel(w, 31, 31), 0xFF112233u);
    // Alpha is replaced and the colour is left as it is, not scaled by the old alpha: 0x80A0B0C0
    // becomes 0xFFA0B0C0.
    EXPECT_EQ(Pixel(w, 40, 3), 0xFFA0B0C0u);
    EXPECT_EQ(Pixel(w, 63, 31), 0xFF405060u);
    // Nothing changed: nothing rendered.
    w->OnUpdate(1);
    EXPECT_EQ(view->renders(), 1);
}

TEST_F(WebTextures, AFailedTextureKeepsTheOldOneAndRaisesNothing)
{
    auto* w = Make(64, 32);
    web::ScriptedHtmlView* view = View(w);
    view->Paint(0x00FF0000u);
    k3d::_Texture* old = w->GetTexture();
    // Injected after Make, so the fault meets the texture for the new size and not the one from
    // creation.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    w->setSize(128, 64);
    w->OnUpdate(0);
    EXPECT_EQ(w->GetTexture(), old);
    EXPECT_EQ(w->GetUITexture()->GetEngineTexture(), old);
    // The count stays at the one from creation: OnTexChanged is not raised when the old texture is
    // kept.
    EXPECT_EQ(Changed(w), 1);
    // The page, now larger than the texture, still lands in it, cut.
    EXPECT_EQ(view->renders(), 1);
    // The painted 0x00FF0000 arrives with its alpha set to 0xFF, so a frame whose texture could
    // not be made still renders the page.
    EXPECT_EQ(Pixel(w, 63, 31), 0xFFFF0000u);
}

TEST_F(WebTextures, AppCallRunsTheTargetsMethodWithConvertedArguments)
{
    auto* w = Make();
    script::VREFT<Receiver> receiver(new Receiver());
    receiver->setParent(parent.get(), nullptr);
    parent->setVar("r", receiver.get());
    Run("w.JsCallbackTo(r);");
    EXPECT_EQ(w->get_CallbackTarget(), receiver.get());
    web::ScriptedHtmlView* view = View(w);
    // The page has to be a local one here, since a call from an unlisted web address would be
    // refused before the target is asked.
    view->SetAddress("file:///game/pages/menu.htm");
    view->Callback({web::JsValue::String("Hit"), web::JsValue::Integer(3), web::JsValue::String("x")});
    ASSERT_EQ(receiver->calls.size(), 1u);
    // The first value names the method and is not passed on, so the target sees just the other
    // two, the integer as a LongObject.
    EXPECT_EQ(receiver->calls[0], "L3,x");

    // A first argument that is no text: the box of text 10, no call.
    view->Callback({web::JsValue::Integer(5), web::JsValue::Integer(3)});
    EXPECT_EQ(receiver->calls.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Lumo3DStrings().GetStringRes(10));
    // The text as the string file has it, and no more than that one line.
    EXPECT_NE(boxes[0].text.find("AppCall"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find('\n'), std::string::npos) << boxes[0].text;
    // No arguments: nothing at all.
    view->Callback({});
    EXPECT_EQ(boxes.size(), 1u);

    // A target that is no item: the web texture itself again.
    Run("w.JsCallbackTo(5);");
    // A null target stands for the web texture itself, so a script can undo JsCallbackTo by
    // passing something that is no item.
    EXPECT_EQ(w->get_CallbackTarget(), nullptr);

    // A call that deletes the web texture, and with it the view that
    // called: the view goes, nothing is touched after.
    w->set_CallbackTarget(receiver.get());
    // The receiver deletes the web texture from inside the call, while the view's Callback is
    // still running further up the stack.
    receiver->victim = w;
    view->Callback({web::JsValue::String("Hit")});
    EXPECT_EQ(receiver->calls.size(), 2u);
    // The view has already left the list when Callback returns, so the code behind the call may
    // not use the view or its item any more.
    EXPECT_TRUE(pages.views.empty());
    EXPECT_EQ(w->get_WebView(), nullptr);
    receiver->del();
}

TEST_F(WebTextures, OnlyLocalPagesAndListedOriginsMayCall)
{
    auto* w = Make();
    script::VREFT<Receiver> receiver(new Receiver());
    receiver->setParent(parent.get(), nullptr);
    w->set_CallbackTarget(receiver.get());
    web::ScriptedHtmlView* view = View(w);
    // The same call is made from each address, so the address alone decides whether it is served.
    const std::vector<web::JsValue> call{web::JsValue::String("Hit"), web::JsValue::Integer(1)};
    struct Case
    {
        const char* address;
        bool served;
    };
    // Drive paths, file addresses, pack paths and relative paths count as local. Web addresses, a
    // data address and an empty one do not, even when the host is this machine, as with 127.0.0.1.
    const Case cases[] = {
        {"C:\\pages\\local.htm", true},
        {"file:///game/local.htm", true},
        {"lpack<ui.lpk>://pages/a.htm", true},
        {"pages/a.htm", true},
        {"https://shop.example.com/buy.htm", false},
        {"http://127.0.0.1:8080/a.htm", false},
        {"data:text/html,<script>AppCall('Hit')</script>", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        receiver->calls.clear();
        // Emptied for each case, so that what is found in the trace below comes from this call and
        // not from an earlier refusal.
        ixprobe::getInstance()->clearPrintText();
        view->SetAddress(c.address);
        view->Callback(call);
        EXPECT_EQ(receiver->calls.size(), c.served ? 1u : 0u);
        const std::string trace = ixprobe::getInstance()->getPrintText();
        if (!c.served)
        {
            // A refused call is not silent: the trace names the method in quotes and the page that
            // asked.
            EXPECT_NE(trace.find("\"Hit\""), std::string::npos) << trace;
            EXPECT_NE(trace.find(c.address), std::string::npos) << trace;
        }
    }
    // The same web page once its origin is listed.
    lumoSetTrustedOrigins("https://shop.example.com, http://127.0.0.1:8080");
    // The list holds origins without a path and may have blanks after its commas. A page matches
    // by its scheme, host and port, whatever its path.
    for (const char* address : {"https://shop.example.com/buy.htm", "http://127.0.0.1:8080/a.htm"})
    {
        receiver->calls.clear();
        view->SetAddress(address);
        view->Callback(call);
        EXPECT_EQ(receiver->calls.size(), 1u) << address;
    }
    // Another port is another origin.
    receiver->calls.clear();
    // Same scheme and host as a listed origin, but port 8081 instead of 8080, so the call is
    // refused.
    view->SetAddress("http://127.0.0.1:8081/a.htm");
    view->Callback(call);
    EXPECT_TRUE(receiver->calls.empty());
    receiver->del();
}

TEST_F(WebTextures, RunJSAnswersScriptValues)
{
    auto* w = Make();
    // Answers are looked up by the exact script text. A script without an entry, such as
    // "unknown()" below, has no answer of its own.
    pages.answers["1.5*2+0.25"] = web::JsValue::Double(3.25);
    pages.answers["6*7"] = web::JsValue::Integer(42);
    pages.answers["document.title"] = web::JsValue::String("\xE4\xB8\xAD\xE6\x96\x87 title"); // UTF-8
    pages.answers["true"] = web::JsValue::Boolean(true);
    pages.answers["false"] = web::JsValue::Boolean(false);
    pages.answers["({})"] = web::JsValue::Of(web::JsValue::Kind::Object);
    pages.answers["null"] = web::JsValue::Of(web::JsValue::Kind::Null);
    struct Case
    {
        const char* script;
        const char* kind; // "double", "long" or "string"
        std::string text;
    };
    // A boolean becomes the long 1 or 0. An object, null and a script without an answer all become
    // 0, so the calling script cannot tell these from a real zero. Text is turned from the page's
    // UTF-8 into the GBK that scripts use.
    const Case cases[] = {
        {"1.5*2+0.25", "double", "3.25"}, {"6*7", "long", "42"},
        {"document.title", "string", "中文 title"}, // GBK here
        {"true", "long", "1"},           {"false", "long", "0"},
        {"({})", "long", "0"},           {"null", "long", "0"},
        {"unknown()", "long", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Handed over in a variable, so the JavaScript needs no escaping inside the script's own
        // quotes.
        parent->setVar("js", c.script);
        Run("r = w.RunJS(js);");
        VREF r = Var("r");
        ASSERT_TRUE(r);
        const std::string kind = dynamic_cast<script::DoubleObject*>(r.get())   ? "double"
                                 : dynamic_cast<script::LongObject*>(r.get())   ? "long"
                                 : dynamic_cast<script::StringObject*>(r.get()) ? "string"
                                                                                : "other";
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(std::string(r->to_string()), c.text);
    }
    // The script without an answer was still passed to the view; its 0 is not a shortcut taken by
    // the item.
    EXPECT_EQ(View(w)->scripts().back(), "unknown()");
}

TEST_F(WebTextures, WithoutAViewRunJSIsZeroAndUrlOnlyStores)
{
    // Set before Make, because the view is asked for during creation.
    pages.refuseCreate = true;
    auto* w = Make();
    EXPECT_EQ(w->get_WebView(), nullptr);
    Run("w.url(\"http://127.0.0.1/a.htm\"); r = w.RunJS(\"6*7\");");
    EXPECT_EQ(w->get_Address(), "http://127.0.0.1/a.htm");
    EXPECT_EQ(Var("r")->to_long(), 0);
    // Input and frames do nothing.
    MouseEvent e(0, 5, 5);
    EXPECT_FALSE(w->OnMouseMove(&e, 5, 5));
    w->setSize(10, 10);
    w->OnUpdate(0);
    // The texture from creation was counted even without a view, and the new size does not lead to
    // another one.
    EXPECT_EQ(Changed(w), 1);
}

TEST_F(WebTextures, KeysCharactersAndTheMouseReachThePage)
{
    auto* w = Make();
    web::ScriptedHtmlView* view = View(w);
    struct Key
    {
        UINT message;
        uintptr_t wParam;
        intptr_t lParam;
        bool consumed;
    };
    // The key and character messages are consumed, while the wheel is passed to the page and still
    // reported as not consumed. Its distance travels in the high word: -240 is stored there as
    // 0xFF10 and has to be read back as a signed number.
    const Key keys[] = {
        {WM_KEYDOWN, 0x41, 0x1E0001, true},
        {WM_KEYUP, 0x10041, 0x1E0001, true}, // only the low word passes
        {WM_CHAR, 0x61, 0, true},
        {WM_SYSKEYDOWN, 0x12, 0, true},
        {WM_SYSKEYUP, 0x12, 0, true},
        {WM_SYSCHAR, 0x66, 0, true},
        {WM_IME_CHAR, 0xD6D0, 0, true}, // GBK 中: lead byte high
        {WM_IME_CHAR, 0x41, 0, true},   // a single byte
        {WM_MOUSEWHEEL, uintptr_t(uint16_t(-240)) << 16, 0, false},
    };
    for (const Key& k : keys)
    {
        Event e(k.message, k.wParam, k.lParam);
        EXPECT_EQ(w->OnEvent(k.message, &e), k.consumed) << std::hex << k.message;
    }
    MouseEvent m(0, 0, 0);
    EXPECT_FALSE(w->OnMouseMove(&m, 12, 34));
    EXPECT_FALSE(w->OnMouseDownL(&m, 12, 34));
    EXPECT_FALSE(w->OnMouseUpL(&m, 12, 34));
    EXPECT_FALSE(w->OnMouseDownR(&m, 12, 34));
    EXPECT_FALSE(w->OnMouseUpR(&m, 12, 34));
    // The wheel handler of the mouse events takes its distance from the high word as well, here
    // 120.
    m.wParam = uintptr_t(uint16_t(120)) << 16;
    EXPECT_FALSE(w->OnMouseWhell(&m, 12, 34));
    // Forwarded by another item: the key and character messages; others
    // are ignored.
    Event other(WM_CHAR, 0x62, 0);
    w->RecvOtherEvent(WM_CHAR, &other);
    Event paint(WM_PAINT, 0, 0);
    w->RecvOtherEvent(WM_PAINT, &paint);
    // The keys list message and character in hexadecimal but the last number in decimal: 0x1E0001
    // is 1966081. The GBK character D6D0 arrives as the Unicode value 4e2d. Button 0 is the left
    // one and 2 the right one. WM_PAINT leaves no entry, and the wheel appears once from OnEvent
    // and once from the mouse handler.
    const std::vector<std::string> want = {
        "key 100 41 1966081", "key 101 41 1966081", "key 102 61 0",   "key 104 12 0",  "key 105 12 0",
        "key 106 66 0",       "key 286 4e2d 0",     "key 286 41 0",   "wheel -240",    "move 12,34",
        "down 0",             "up 0",               "down 2",         "up 2",          "wheel 120",
        "key 102 62 0",
    };
    // Comparing the whole list checks the order too, and that nothing was sent twice or in
    // addition.
    EXPECT_EQ(view->input(), want);
    EXPECT_EQ(view->keyWindow(), hwnd);
}

TEST_F(WebTextures, ThePagesCursorBecomesCurrent)
{
    auto* w = Make();
    // Starts from the arrow so that both changes show, and keeps the cursor that was set before to
    // put it back at the end. System cursors are shared, so loading one again gives the same
    // handle to compare with.
    const HCURSOR before = SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    View(w)->ChangeCursor(web::PageCursor::Hand);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));
    View(w)->ChangeCursor(web::PageCursor::IBeam);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_IBEAM));
    SetCursor(before);
}

TEST_F(WebTextures, UITextureIsOneHandleUntilTheItemGoes)
{
    auto* w = Make();
    Run("a = w.UITexture; b = w.UITexture;");
    const long handle = Var("a")->to_long();
    EXPECT_GT(handle, 0);
    // Reading the property again gives the same number and does not enter the texture a second
    // time.
    EXPECT_EQ(Var("b")->to_long(), handle);
    EXPECT_EQ(UIImageObjects::instance().find(int(handle)), w->GetUITexture());
    // No address in it: a number the table knows, nothing else.
    EXPECT_NE(uintptr_t(handle), reinterpret_cast<uintptr_t>(w->GetUITexture()));
    // Deleting the item also takes its entry out of the table, so a handle a script still holds
    // finds nothing instead of a texture that is gone.
    w->del();
    made.clear();
    EXPECT_EQ(UIImageObjects::instance().find(int(handle)), nullptr);
}

TEST_F(WebTextures, ACopySharesTheViewAndCoreWithoutOwningThem)
{
    auto* w = Make();
    web::HtmlView* view = w->get_WebView();
    {
        // The inner block ends the copy's life before the checks on the original below.
        script::VREFT<LM3D_WebTexture> copy(new LM3D_WebTexture(*w));
        EXPECT_EQ(copy->get_WebView(), view);
        EXPECT_EQ(copy->get_WebCore(), w->get_WebCore());
        EXPECT_EQ(copy->get_Texture(), w->get_Texture());
        EXPECT_EQ(copy->GetUITexture(), w->GetUITexture());
        EXPECT_EQ(copy->get_Address(), w->get_Address());
        // For the copy, deletion just drops its pointer to the view. Destroying the view here
        // would leave the original with a dangling pointer.
        copy->OnDelete();
        EXPECT_EQ(copy->get_WebView(), nullptr);
    }
    // The original's view outlived the copy.
    ASSERT_EQ(pages.views.size(), 1u);
    EXPECT_EQ(w->get_WebView(), view);
    // The copy used the same UI texture, and no reference of its is left behind: the count is back
    // to the original's one.
    EXPECT_EQ(w->GetUITexture()->GetRefCount(), 1);
    w->del();
    made.clear();
    // The view goes with the original, which is the one that owns it.
    EXPECT_TRUE(pages.views.empty());
}

TEST_F(WebTextures, APageMakesAWebTextureThroughTheRegisteredName)
{
    // The tag can be resolved to a class once the table has been registered, so this comes before
    // the page text is read.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    parent->scripttxt("<webtexture name=page url(http://127.0.0.1/p.htm)/>", "web.lml");
    ASSERT_EQ(parent->node_size(), 1);
    auto* w = dynamic_cast<LM3D_WebTexture*>(parent->node_getChild(0));
    ASSERT_NE(w, nullptr);
    // This item was made by the page and not by Make, so it is added by hand for TearDown to
    // delete.
    made.push_back(w);
    EXPECT_STREQ(w->getClassName(), "LM3D_WebTexture");
    // A view shows that the page ran the item's creation as well, which Make otherwise does by
    // calling OnCreat.
    ASSERT_NE(w->get_WebView(), nullptr);
    EXPECT_EQ(w->get_Address(), "http://127.0.0.1/p.htm");
}

// The null view: what a program without the web engine shows.
class NullWebTextures : public WebTextures
{
protected:
    // The empty maker is set after the base SetUp and before a test makes an item, so views come
    // from the null view. The maker it replaces is kept for TearDown.
    void SetUp() override
    {
        WebTextures::SetUp();
        before = web::SetHtmlViewMaker({});
    }
    // The items are deleted first, while the null view's maker is still set. The former maker is
    // back before the pages member is destroyed.
    void TearDown() override
    {
        WebTextures::TearDown();
        web::SetHtmlViewMaker(std::move(before));
    }
    web::HtmlViewMaker before;
};

TEST_F(NullWebTextures, UrlStoresAndTheTextureStaysGrey)
{
    auto* w = Make(64, 32);
    // Unlike a refused creation there is a view here, one that shows nothing, so the item takes
    // the same paths as with a real page.
    ASSERT_NE(w->get_WebView(), nullptr);
    EXPECT_TRUE(pages.views.empty());
    Run("w.url(\"http://127.0.0.1/a.htm\"); r = w.RunJS(\"6*7\");");
    EXPECT_EQ(w->get_Address(), "http://127.0.0.1/a.htm");
    EXPECT_EQ(Var("r")->to_long(), 0);
    MouseEvent m(0, 0, 0);
    w->OnMouseMove(&m, 3, 4);
    w->OnMouseDownL(&m, 3, 4);
    Event key(WM_KEYDOWN, 0x41, 0);
    // The key is consumed because a view exists, even though no page reacts to it.
    EXPECT_TRUE(w->OnEvent(WM_KEYDOWN, &key));
    for (int i = 0; i < 3; ++i)
        w->OnUpdate(i);
    EXPECT_TRUE(AllBytes(w, 0xEF));
    w->setSize(32, 16);
    // The texture for the new size is filled with the grey again, since the null view paints
    // nothing over it.
    w->OnUpdate(3);
    EXPECT_TRUE(AllBytes(w, 0xEF));
    // Made at 1024 x 768, then at the item's two sizes.
    EXPECT_EQ(Changed(w), 3);
}

TEST_F(WebTextures, Fun1ShowsItsValuesOnlyThroughAFormatThatTakesThem)
{
    // The pointer is not needed: the script finds the item through the variable "w" that Make
    // sets.
    Make();
    Run("w.fun1(3, 4, \"abc\");");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "fun1: 3, 4, abc");
    // A string file whose text 11 asks for what is not passed: the text
    // itself, nothing read from where no argument is.
    const std::string bad = "10 ten\r\n11 %s %s %n\r\n";
    // Replaces the loaded strings for the next call. Each line is a number, a blank and the text,
    // so text 11 becomes "%s %s %n".
    ASSERT_TRUE(Lumo3DStrings().LoadStringResFromMemory(bad.c_str(), int(bad.size())));
    // With the arguments 3, 4 and "abc" the first %s would take the number 3 for a pointer and %n
    // would write through the last argument, so the text may not be used as a format here.
    Run("w.fun1(3, 4, \"abc\");");
    // Put back before the checks, so that a failing ASSERT does not leave the changed strings to
    // later tests.
    LoadPluginStrings();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "%s %s %n");
}

TEST(Lumo3DNewClasses, AnswerToTheirClassNamesAndDuplicateToThemselves)
{
    struct Case
    {
        VREF object;
        const char* name;
        int id;
    };
    const Case cases[] = {
        {VREF(new LM3D_WebTexture()), "LM3D_WebTexture", LM3D_WebTexture::kClassId},
        {VREF(new UIPerfTest()), "UIPerfTest", UIPerfTest::kClassId},
        {VREF(new K3DConfigObj()), "K3DConfigObj", K3DConfigObj::kClassId},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* o = static_cast<Item*>(c.object.get());
        EXPECT_STREQ(o->type_name(), c.name);
        EXPECT_STREQ(o->getClassName(), c.name);
        // An object answers to its own class name and to its base Item with itself, and to a class
        // it does not derive from with null. ISTHISCLASS follows the same rule with ids.
        EXPECT_EQ(o->QueryInterface(c.name).get(), o);
        EXPECT_EQ(o->QueryInterface("Item").get(), o);
        EXPECT_EQ(o->QueryInterface("LM3D_Fog").get(), nullptr);
        EXPECT_EQ(o->ISTHISCLASS(c.id), 1);
        EXPECT_EQ(o->ISTHISCLASS(script::idOf("Item")), 1);
        // These are reference types: duplicate hands back the same object, so an assignment in a
        // script shares it. clone is the call that makes a second object of the same class.
        EXPECT_EQ(o->duplicate("", 0).get(), o);
        EXPECT_TRUE(o->is_reftype());
        VREF made(o->clone("", 0));
        EXPECT_NE(made.get(), o);
        EXPECT_STREQ(made->type_name(), c.name);
    }
}
