#pragma once
// The page's document items: the page root Html with its style classes, the
// body, block items, line breaks, no-wrap groups, page images, and the tags
// that own their text (title, style, lml); the frame that loads another page
// and the link; the stereo display settings; the debug page that hosts a
// dialog of the trace service. adddHtmlClass registers the page tags.
#include <cstddef>
#include <cstdint>
#include <string>

#include "font.h"
#include "images.h"
#include "webfont.h"
#include "wintypes.h"

// The page root: keeps the page's style classes as its variables
// "STYLE_<selector>" and answers ADDSTYLEDEF.
class LUMO2_API Html : public Div
{
    LUMO_SCRIPT_CLASS(Html, "Html", Div, Div)
    // ADDSTYLEDEF (one style text).
    SCRIVO_MEMBER_TABLE(Html, Div)

public:
    // "100%" by "100%" through the item style; clips; a rectangle.
    Html();
    ~Html() override = default;

    // WebFont's creation; a page shown straight in a window gets a white
    // background.
    void OnCreat() override;
    // The item style gives the size again at the next automatic update.
    void OnSetParent() override;
    void OnCreated() override {}
    bool OnKeyChar(int) override { return false; }

    // Defines or extends style classes from a style text.
    void addStyleDefine(const char* text);
};

// The page body: the flow container with margins 12 that fills its clip
// ancestor and takes the scroll setting of the frame it stands in.
class LUMO2_API BODY : public TypeSet2
{
    LUMO_SCRIPT_CLASS(BODY, "BODY", TypeSet2, TypeSet2)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(BODY, TypeSet2)

public:
    BODY();
    ~BODY() override = default;

    void OnCreat() override;
    bool OnSize(int& width, int& height) override;
    // The tree's renumbering stops at a page body.
    void updateNo() override {}
};

// A block item: its fixed width, else its clip ancestor's client width.
class LUMO2_API Div2 : public Div
{
    LUMO_SCRIPT_CLASS(Div2, "Div2", Div, Div)
    // The property width (a plain number also fixes the width).
    SCRIVO_MEMBER_TABLE(Div2, Div)

public:
    Div2() = default;
    ~Div2() override = default;

    bool OnSize(int& width, int& height) override;
    int getFixedWidth() const { return m_fixedWidth; }
    void setFixedWidth(int width) { m_fixedWidth = width; }

private:
    int32_t m_fixedWidth = -1;
};

// div, p, li: a block item that starts at the width "10%".
class LUMO2_API Div3 : public Div2
{
    LUMO_SCRIPT_CLASS(Div3, "Div3", Div2, Div2)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(Div3, Div2)

public:
    Div3();
    ~Div3() override = default;
};

// A block that takes no children from the page reader.
class LUMO2_API NOCHILDDIV : public Div
{
    LUMO_SCRIPT_CLASS(NOCHILDDIV, "NOCHILDDIV", Div, Div)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(NOCHILDDIV, Div)

public:
    NOCHILDDIV();
    ~NOCHILDDIV() override = default;

    bool isHtmlEnableChild() override { return false; }
};

// A line break (enterheight 10001): draws only the text cursor when the
// window's cursor stands on it.
class LUMO2_API WebBr : public NOCHILDDIV
{
    LUMO_SCRIPT_CLASS(WebBr, "WebBr", NOCHILDDIV, NOCHILDDIV)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(WebBr, NOCHILDDIV)

public:
    WebBr();
    ~WebBr() override = default;

    void paint(Graphics* g) override;
    void update() override {}
    void OnCreated() override {}
};

// A no-wrap group: as wide as its children side by side.
class LUMO2_API WebNobr : public Div
{
    LUMO_SCRIPT_CLASS(WebNobr, "WebNobr", Div, Div)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(WebNobr, Div)

public:
    WebNobr() = default;
    ~WebNobr() override = default;

    void __adjustPosAndSize(Item* child) override;
};

// The page image: an Images that plays animations by the file's own
// timing and takes no children from the page reader.
class LUMO2_API WebImg : public Images
{
    LUMO_SCRIPT_CLASS(WebImg, "WebImg", Images, Images)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(WebImg, Images)

public:
    WebImg();
    ~WebImg() override = default;

    // The item tree's creation step only: no font copy, no tag class.
    void OnCreat() override { Item::OnCreat(); }
    bool isHtmlEnableChild() override { return false; }
};

// title: keeps its text as the page title; invisible.
class LUMO2_API WebTitle : public Div
{
    LUMO_SCRIPT_CLASS(WebTitle, "WebTitle", Div, Div)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(WebTitle, Div)

public:
    WebTitle();
    ~WebTitle() override = default;

    bool appendString(const char* text, int mode) override;
    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;
    const std::string& getTitle() const { return m_title; }

private:
    std::string m_title;
};

// style: its text defines style classes of the page root above it.
class LUMO2_API WebStyle : public Div
{
    LUMO_SCRIPT_CLASS(WebStyle, "WebStyle", Div, Div)
    // href, as method (one argument) and property.
    SCRIVO_MEMBER_TABLE(WebStyle, Div)

public:
    WebStyle() = default;
    ~WebStyle() override = default;

    // WebFont's creation, then invisible.
    void OnCreat() override;
    // Joins the run to the text (CR LF between runs) and applies the run.
    bool appendString(const char* text, int mode) override;
    // "<" class, the href, ">", then the text in a comment with its line
    // breaks written as CR LF.
    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;

    // Operations WebStyle adds, in order.
    virtual void setStyleHref(const char* href);
    // Sends the text up to the page root as ADDSTYLEDEF.
    virtual void applyStyleText(const char* text, bool isFile);

    const std::string& getStyleText() const { return m_style; }
    const std::string& getHref() const { return m_href; }

private:
    std::string m_style;
    std::string m_href;
};

// lml: its text runs as page or script text in the parent item; src and
// href load a file into the parent.
class LUMO2_API WebLml : public WebStyle
{
    LUMO_SCRIPT_CLASS(WebLml, "WebLml", WebStyle, WebStyle)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(WebLml, WebStyle)

public:
    WebLml() = default;
    ~WebLml() override = default;

    void setSrc(const char* file) override;
    void applyStyleText(const char* text, bool isFile) override;

    // How deep lml blocks may run inside one another (a page that loads
    // itself stops there).
    static constexpr int kMaxNesting = 16;
};

// iframe: downloads a page into itself and offers the page's body to
// scripts as its variable BODY.
class LUMO2_API iframe : public WebFont
{
    LUMO_SCRIPT_CLASS(iframe, "iframe", WebFont, WebFont)
    // scroll, leftscrollbar, askscroll, removeurl, appendhtml.
    SCRIVO_MEMBER_TABLE(iframe, WebFont)

public:
    iframe();
    ~iframe() override = default;

    void setSrc(const char* address) override;
    const char* getSrc() override { return m_src.c_str(); }
    // A finished "iframe" download replaces the frame's content by the page.
    void OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                    const char* function) override;
    bool OnSize(int&, int&) override { return true; }
    // The page inside lays itself out through its body.
    void __adjustPosAndSize(Item*) override {}

    // The first flow container below the frame, in tree order; null when
    // there is none.
    Item* findPageBody();

private:
    void publishBody();
    std::string m_src;
};

// A link: four state fonts (link, hover, visited, active); a click follows
// the href.
class LUMO2_API WebA : public WebFont
{
    LUMO_SCRIPT_CLASS(WebA, "WebA", WebFont, WebFont)
    // href, target, as methods and properties.
    SCRIVO_MEMBER_TABLE(WebA, WebFont)

public:
    WebA();
    ~WebA() override = default;

    void OnCreat() override;
    // The state font in use.
    Font* getFont() override { return m_stateFonts[m_linkState].get(); }
    // Children without a font of their own take the state font.
    Font* getFontTop(Item*& from) override;
    void OnMouseOver() override;
    void OnMouseOut() override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;

    // A relative address (no ':') becomes the full name of the file.
    void setLinkHref(const char* href);
    void setTarget(const char* target) { m_target = target ? target : ""; }
    const std::string& getHref() const { return m_href; }
    const std::string& getTarget() const { return m_target; }
    int getLinkState() const { return m_linkState; }
    bool isVisited() const { return m_visited != 0; }
    Font& stateFont(int index) { return *m_stateFonts[index]; }

private:
    std::string m_href;
    std::string m_target;
    script::VREFT<Font> m_stateFonts[4];
    uint8_t m_visited = 0;
    uint8_t m_linkState = 0;
};

// Stereo display settings, published on the window as its variable
// SurroundConfig. The 3D objects read the six fields in place: their order
// and types are fixed.
class LUMO2_API SurroundConfig : public Item
{
    LUMO_SCRIPT_CLASS(SurroundConfig, "SurroundConfig", Item, Item)
    SCRIVO_MEMBER_TABLE(SurroundConfig, Item)

public:
    SurroundConfig() = default;
    // The Item part and the six fields.
    SurroundConfig(const SurroundConfig& other);
    SurroundConfig& operator=(const SurroundConfig& other);
    ~SurroundConfig() override = default;

    void OnCreat() override;
    void OnCreated() override {}

    // A whole number cut to 16 bits; negative results are stored as 0.
    void setType(long value);

    int16_t Type = 0;
    float EyeDistance = 0;
    float FocusDistance = 0;
    int32_t LeftEyeColor = 0;
    int32_t RightEyeColor = 0;
    float UiEyeDistance = 0;
};

// Hosts a dialog page of the trace service; the native control items are
// put into it.
class LUMO2_API DebugPage : public Item
{
    LUMO_SCRIPT_CLASS(DebugPage, "DebugPage", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(DebugPage, Item)

public:
    DebugPage() = default;
    ~DebugPage() override = default;

    // Asks the trace service for the dialog page once; later calls keep it.
    void setSrc(const char* name) override;
    void OnCreated() override {}
    // Every tenth tick the dialog's children follow their AUTOSIZE rules.
    void OnUpdate(unsigned long updateCount) override;
    // Answers only the find-native-window event, with the dialog.
    bool OnEvent(uint32_t message, Event* e) override;

    HWND getDialogWindow() const { return m_dialogWindow; }
    // The event a native control item sends up to find the window it goes
    // into; the page answers with the address of its dialog handle in
    // lParam (a pointer does not fit the 32-bit result field).
    static uint32_t EVENT_FINDNATIVEWND();
    // The dialog resource of the page: an empty child dialog.
    static constexpr int kDialogId = 111;

private:
    HWND m_dialogWindow = nullptr;
};

// The dialog procedure of a debug page: a command from a control whose
// store holds "THISITEMPTR" runs that item's "OnClick".
LUMO2_API LRESULT debugPageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One page tag: its name and the maker of its prototype.
struct PageTag
{
    const char* name;
    script::ScrivoObject* (*make)();
};
// The page tags in registration order.
LUMO2_API const PageTag* pageTags(size_t& count);
// Registers one prototype per page tag, in the table's order.
LUMO2_API void adddHtmlClass();
// Registers the native control classes (DebugPage).
LUMO2_API void _InitSomeCtrl();
