// The page tags and the document items behind them: the page root and its
// style classes, the body, block items, breaks, no-wrap groups, images, and
// the title, style and lml tags that own their text.
#include "webpage.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "cssclass.h"
#include "graphics.h"
#include "ixprobe.h"
#include "lmlscript.h"
#include "system.h"
#include "window.h"

namespace
{
// Builds the items of a page from its tags and carries style text to where it is kept. A table
// pairs each tag name with a function that makes its item. Style text travels from a style tag up
// through its parents to the Html item, which splits it into rules and stores one CSSCLASS per
// selector name in its own script variables. The body asks the frame above it for scroll settings
// while it is created, and block items take their width from the nearest clipping parent. An lml
// tag runs its text or file on its parent, within a limit on nesting.
constexpr int kLineBreak = 10001;

// Changes only a to z, whatever the locale, so selector keys come out the same on each machine.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A selector name as the list splitter hands it over, without the blanks
// beside its commas and without the comma the splitter leaves on a list's
// last name when the list ends in one.
std::string trimName(std::string s)
{
    // " H1 ," becomes "H1". Text of nothing but blanks and commas gives an empty name, which
    // addStyleDefine skips.
    const size_t first = s.find_first_not_of(" ,");
    if (first == std::string::npos)
        return {};
    s.erase(0, first);
    s.erase(s.find_last_not_of(" ,") + 1);
    return s;
}

// The characters that end a selector: blanked before the selectors are read,
// which also takes the comment markers off a style text.
bool endsSelector(char c)
{
    // The test for c comes first because strchr also finds the terminating zero, so a character
    // already blanked would otherwise count as a match.
    return c && std::strchr("\n\t;\r}<!->", c) != nullptr;
}

// The (property, value) pairs of one brace body, appended to the class.
void addDeclarations(CSSCLASS* css, std::string body)
{
    // Each separator becomes a zero, and the pieces between them are read in turn as name and
    // value. "Color: Red; width:10" yields ("color", "Red") and then ("width", "10"): names are
    // put in lower case, values keep theirs. The body is passed by value because it is overwritten
    // here.
    for (char& c : body)
        if (c == ':' || c == ';' || c == '\r' || c == '\n')
            c = '\0';
    const size_t n = body.size();
    std::string pending;
    bool hasName = false;
    size_t j = 0;
    while (j < n)
    {
        if (body[j] == '\0')
        {
            ++j;
            continue;
        }
        if (!hasName)
        {
            while (j < n && (body[j] == ' ' || body[j] == '\t'))
                ++j;
            // Only blanks stood before the separator, so no name is taken; the top of the loop
            // steps over the zero.
            if (j >= n || body[j] == '\0')
                continue;
            // The find runs on a std::string, so it sees the zeros inside it. The last piece has
            // none after it and runs to the end of the body.
            const size_t end = body.find('\0', j);
            const size_t stop = end == std::string::npos ? n : end;
            // Blanks before the colon are not part of the name.
            pending = lower(body.substr(j, stop - j));
            // The piece starts with a character that is not blank, so the search finds one and the
            // erase cannot empty the name.
            pending.erase(pending.find_last_not_of(" \t") + 1);
            hasName = true;
            j = stop;
            continue;
        }
        while (j < n && (body[j] == ' ' || body[j] == '\t'))
            ++j;
        if (j >= n || body[j] == '\0')
            continue;
        const size_t end = body.find('\0', j);
        const size_t stop = end == std::string::npos ? n : end;
        std::string value = body.substr(j, stop - j);
        value.erase(value.find_last_not_of(' ') + 1);
        css->add(pending.c_str(), value.c_str());
        // Cleared only after the pair is added, so the next piece is read as a name. A last name
        // with no value after it is dropped.
        hasName = false;
        j = stop;
    }
}

// Turns a constructor into a plain function pointer, which is what lets the table below be a
// constant array.
template <class T> script::ScrivoObject* makeOf() { return new T(); }

// Shared by pageTags and adddHtmlClass, so a tag added here reaches both. Several names may use
// one class, as "div", "p" and "li" do.
const PageTag kPageTags[] = {
    {"DIVITEM", &makeOf<Div2>},
    {"div", &makeOf<Div3>},
    {"p", &makeOf<Div3>},
    {"li", &makeOf<Div3>},
    {"FONT", &makeOf<WebFont>},
    {"B", &makeOf<WebFont>},
    {"head", &makeOf<WebFont>},
    {"META", &makeOf<WebFont>},
    {"A", &makeOf<WebA>},
    {"nobr", &makeOf<WebNobr>},
    {"br", &makeOf<WebBr>},
    {"Html", &makeOf<Html>},
    {"body", &makeOf<BODY>},
    {"img", &makeOf<WebImg>},
    {"title", &makeOf<WebTitle>},
    {"style", &makeOf<WebStyle>},
    {"iframe", &makeOf<iframe>},
    {"lml", &makeOf<WebLml>},
    {"SurroundConfig", &makeOf<SurroundConfig>},
};

// lml blocks running inside one another on this thread.
thread_local int g_lmlNesting = 0;
} // namespace

const PageTag* pageTags(size_t& count)
{
    count = sizeof kPageTags / sizeof kPageTags[0];
    return kPageTags;
}

// Makes one object per tag name, not per class: "div" and "p" are registered with separate Div3
// objects.
void adddHtmlClass()
{
    for (const PageTag& tag : kPageTags)
        script::ScrivoObject::addClass(tag.name, tag.make());
}

// Html.

Html::Html()
{
    setSize("100%", "100%");
    enableClip(true);
    __setIsRect(true);
}

void Html::OnCreat()
{
    WebFont::OnCreat();
    Item* parent = getParent();
    // Only a page placed directly in the window gets the white background; one inside a frame has
    // another parent and keeps what lies behind it.
    if (parent && parent == static_cast<Item*>(getWindow()))
        fun("bgcolor", script::ARGS("#FFFFFF"));
    _autoSizeUpdate();
}

void Html::OnSetParent()
{
    setSize(-1, -1);
}

// Reads the text in one pass, working on a copy in which used characters become zeros. For "h1, p
// {color:red}" the brace is at 6, the selector is "H1, P" and the body "color:red", so the
// declaration goes to STYLE_H1 and STYLE_P. Rules handled before an early return stay in force.
void Html::addStyleDefine(const char* text)
{
    if (!text)
        return;
    std::string s(text);
    const size_t n = s.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = s[i];
        if (endsSelector(c))
        {
            s[i] = '\0';
            continue;
        }
        if (c != '{')
            continue;
        const size_t open = i;
        s[open] = '\0';
        const size_t close = s.find('}', open + 1);
        // A rule that is never closed ends the reading.
        if (close == std::string::npos)
            return;
        s[close] = '\0';

        size_t first = start;
        while (first < open && (s[first] == '\0' || s[first] == ' '))
            ++first;
        // Nothing but blanks stood before the brace. The text is traced and the rest of it is not
        // read.
        if (first >= open)
        {
            ixprobe::getInstance()->trace("addStyleDefine err :%s\n", text);
            return;
        }
        // This cannot run past first, which is known to hold a character that is neither zero nor
        // a space.
        size_t last = open - 1;
        while (s[last] == '\0' || s[last] == ' ')
            --last;
        // Up to the last selector character, and within it up to a blanked
        // character.
        std::string selector = s.substr(first, last - first + 1);
        selector = upper(selector.substr(0, selector.find('\0')));
        // The body is cut out before the scan reaches it, so its semicolons and hyphens are still
        // there for addDeclarations.
        const std::string body = s.substr(open + 1, close - open - 1);

        // The format string on the call below has to describe as many names as this array holds,
        // so change the two together.
        constexpr int kNames = 16;
        script::VARDATA names[kNames];
        const int count = LmlScript::getParamByStr("ssssssssssssssss", selector.c_str(), names, -1);
        for (int k = 0; k < count; ++k)
        {
            const qfx_singlebyte::XString& bytes = names[k].getBytes();
            const std::string name = trimName(std::string(bytes, static_cast<size_t>(bytes.GetLength())));
            if (name.empty())
                continue;
            const std::string key = "STYLE_" + name;
            // An existing class is reused, so a later rule for the same name adds to the earlier
            // declarations and does not replace the class.
            VREF found = getOwnVar(key.c_str());
            auto* css = dynamic_cast<CSSCLASS*>(found.get());
            if (!css)
            {
                css = new CSSCLASS();
                found = VREF(css);
                setVar(key.c_str(), css);
            }
            addDeclarations(css, body);
        }
        // Continues after the body. The closing brace is a zero by now, so the next selector
        // search steps over it.
        i = close;
        start = close;
    }
}

const script::MemberTable& Html::scriptMemberTable()
{
    using M = script::Members<Html>;
    static const script::MemberTable t = script::MemberTable::make<Html, Div>({
        M::method("ADDSTYLEDEF",
                  [](Html& h, script::MemberArgs& a)
                  {
                      // Style tags reach this by name through funtoparent, so renaming the member
                      // would cut them off.
                      if (a.count() >= 1)
                          h.addStyleDefine(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  })
            .doc("(css) adds style classes, written as a <style> block's text, to the page"),
    });
    return t;
}

// BODY.

BODY::BODY()
{
    setEnableSystemMenu(true);
    setName("SYSTEM::BODY");
}

void BODY::OnCreat()
{
    const int margin = 12;
    setMargin(&margin, &margin, &margin, &margin);
    // A frame above the body answers with its scroll setting.
    script::CLALLFUNEXDATA data("askscroll", this);
    // When nothing above answers, as for a page outside a frame, the body keeps its own scroll
    // settings.
    if (funtoparent("askscroll", script::Argument(), &data).IsCall())
    {
        if (data.result)
        {
            const script::CHashString scroll = data.result->to_string();
            setScroll(scroll);
        }
        // The iframe's askscroll sets 1 when it has a leftscrollbar variable, and 0 otherwise.
        if (data.resultNumber == 1)
            fun("leftscrollbar", script::Argument());
    }
    WebFont::OnCreat();
    enableClip(true);
    __setIsRect(true);
    fun("width", script::ARGS("100%"));
    setSize("100%", "100%");
    _autoSizeUpdate();
}

// The body fills the client area of the nearest clipping parent, whatever size was asked for.
// Having turned on clipping itself, it may be the item the search returns; then the given size
// stands, as it does when none is found.
bool BODY::OnSize(int& width, int& height)
{
    Item2D* clip = __findEnableClipParent();
    if (clip && clip != static_cast<Item2D*>(this))
    {
        width = clip->getClientWidth();
        height = clip->getClientHeight();
    }
    return true;
}

// Div2 and Div3.

bool Div2::OnSize(int& width, int& height)
{
    (void)height;
    // Without a rectangle of its own the item keeps the size it was given.
    if (!__getIsRect())
        return true;
    if (m_fixedWidth >= 0)
        width = m_fixedWidth;
    else
        width = __findEnableClipParent()->getClientWidth();
    return true;
}

const script::MemberTable& Div2::scriptMemberTable()
{
    using M = script::Members<Div2>;
    static const script::MemberTable t = script::MemberTable::make<Div2, Div>({
        M::setter("width",
                  [](Div2& d, script::MemberArgs& a)
                  {
                      const std::string value(a.text(0));
                      // "300" stores a fixed width of 300, which OnSize then prefers to the
                      // parent's width; "50%" is not stored. Both texts go on to the width method.
                      if (value.find('%') == std::string::npos)
                          d.setFixedWidth(std::atoi(value.c_str()));
                      d.fun("width", script::ARGS(value.c_str()));
                      return true;
                  })
            .doc("(width) the width in pixels (fixed) or a percentage of the parent"),
    });
    return t;
}

Div3::Div3()
{
    fun("width", script::ARGS("10%"));
}

// NOCHILDDIV and WebBr.

NOCHILDDIV::NOCHILDDIV()
{
    enableChild(false);
}

WebBr::WebBr()
{
    createFont()->setEnterHeight(kLineBreak);
    setSize(2, 2);
}

// A break shows nothing but the text cursor, and that only while the window's cursor is attached
// to this very item.
void WebBr::paint(Graphics* g)
{
    if (getHeight() < 1)
        return;
    Window* window = getWindow();
    if (window && window->getConnectCursorItem() == static_cast<Item*>(this))
        paintMyCursor(this, g);
}

// WebNobr.

void WebNobr::__adjustPosAndSize(Item* child)
{
    Child* list = getChild();
    // Only a call about the group itself measures it; for a child, the base class alone does the
    // work. Visible children of 40x10 and 25x16 give 65x16, which puts them on one line. Hidden or
    // destroyed ones add nothing, and a group without children keeps its size.
    if (list && list->size() > 0 && child == static_cast<Item*>(this))
    {
        int width = 0, height = 0;
        for (int i = 0; i < list->size(); ++i)
        {
            Item* c = list->elementAt(i);
            if (!c || c->isDestroyed() || !c->isVisible())
                continue;
            width += c->getWidth();
            if (c->getHeight() > height)
                height = c->getHeight();
        }
        setSize(width, height);
    }
    WebFont::__adjustPosAndSize(child);
}

// WebImg.

WebImg::WebImg()
{
    setPlayByGifDefine();
    // The qualified call asks Item2D directly, past any override, and may return no font.
    if (Font* own = Item2D::getFont())
        own->setEnterHeight(-1);
}

// WebTitle.

WebTitle::WebTitle()
{
    setVisible(false);
}

// Despite its name this replaces the earlier text, so the last run given is the title.
bool WebTitle::appendString(const char* text, int mode)
{
    (void)mode;
    m_title = text ? text : "";
    // A page's title is the game's name in the window's title bar.
    size_t begin = m_title.find_first_not_of(" \t\r\n");
    size_t end = m_title.find_last_not_of(" \t\r\n");
    // If begin was found then end was too, so one test is enough. "  My Page\r\n" gives 2 and 8,
    // hence 7 characters. A blank title leaves the caption as it is.
    if (begin != std::string::npos && Window::MAINHWND)
        if (HWND root = getRootWindow(Window::MAINHWND))
            SetWindowTextA(root, m_title.substr(begin, end - begin + 1).c_str());
    return true;
}

void WebTitle::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    (void)name;
    const std::string s = "<WebTitle>" + m_title;
    out = qfx_singlebyte::XString(s.c_str(), static_cast<int>(s.size()));
}

// WebStyle.

void WebStyle::OnCreat()
{
    WebFont::OnCreat();
    setVisible(false);
    _autoSizeUpdate();
}

// Only the new run is applied, since Html adds to its classes and applying the whole text again
// would repeat the earlier declarations. A rule must therefore lie within one run. The joined text
// is kept for getLmlstring.
bool WebStyle::appendString(const char* text, int mode)
{
    (void)mode;
    const std::string run = text ? text : "";
    if (m_style.size() > 1)
        m_style += "\r\n";
    m_style += run;
    applyStyleText(run.c_str(), false);
    return true;
}

void WebStyle::setStyleHref(const char* href)
{
    m_href = href ? href : "";
    applyStyleText(m_href.c_str(), true);
}

void WebStyle::applyStyleText(const char* text, bool isFile)
{
    (void)isFile;
    // Html carries the member that takes this call, so a style tag has to stand somewhere below an
    // Html item to have an effect.
    funtoparent("ADDSTYLEDEF", script::ARGS(text ? text : ""), nullptr);
}

void WebStyle::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    (void)name;
    const char* cls = getLmlClassName();
    std::string s = "<";
    s += cls && *cls ? cls : getClassName();
    if (m_href.size() > 1)
        s += " href=\"" + m_href + "\"";
    s += ">";
    if (!m_style.empty())
    {
        // The comment marks are among the characters addStyleDefine blanks, so they do no harm
        // when the text is read again.
        s += "\r\n<!--\r\n";
        for (char c : m_style)
        {
            if (c == '\r' || c == '\n')
                s += "\r\n";
            else
                s += c;
        }
        s += "\r\n-->\r\n";
    }
    out = qfx_singlebyte::XString(s.c_str(), static_cast<int>(s.size()));
}

const script::MemberTable& WebStyle::scriptMemberTable()
{
    using M = script::Members<WebStyle>;
    static const auto href = [](WebStyle& w, script::MemberArgs& a)
    {
        // Any number of arguments other than one leaves the styles as they were.
        if (a.count() == 1)
            w.setStyleHref(std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<WebStyle, Div>({
        M::method("href", href).doc("(file) reads the style classes from a style sheet file"),
        M::setter("href", [](WebStyle& w, script::MemberArgs& a) { return href(w, a), true; })
            .doc("as href(file)"),
    });
    return t;
}

// WebLml.

namespace
{
// Runs one lml step inside the nesting bound; false (with a trace) past it.
template <class F> bool nested(const char* what, F&& step)
{
    // Stops lml that loads or runs itself without end. The count covers the whole chain on this
    // thread, through whichever tags it passes, and a refused step leaves it unchanged.
    if (g_lmlNesting >= WebLml::kMaxNesting)
    {
        ixprobe::getInstance()->trace("lml nested too deep, not run: [%s]\n", what ? what : "");
        return false;
    }
    ++g_lmlNesting;
    step();
    --g_lmlNesting;
    return true;
}
} // namespace

void WebLml::setSrc(const char* file)
{
    Item* parent = getParent();
    if (!parent || !file)
        return;
    // The file is loaded into the parent, so its items become the tag's siblings. The load may
    // remove the parent, and this reference keeps it until the call is over.
    script::VREFT<Item> keep(parent);
    nested(file, [&] { parent->load(file, 0); });
}

void WebLml::applyStyleText(const char* text, bool isFile)
{
    Item* parent = getParent();
    if (!parent || !text)
        return;
    script::VREFT<Item> keep(parent);
    if (isFile)
        nested(text, [&] { parent->load(text, 0); });
    else
    {
        // Run as the lines of the page it is written in, so that an error
        // names the page and the line a designer sees.
        const char* page = getCreateFile();
        const int line = getCreateLine();
        // Without a file name or a line from 1 up there is no place to report, so the text runs as
        // plain lml.
        if (!page || !*page || line < 1)
        {
            nested(text, [&] { parent->lml(text, nullptr, false); });
            return;
        }
        nested(text, [&] { parent->scripttxtAt(text, page, line); });
    }
}

const script::MemberTable& BODY::scriptMemberTable()
{
    // An empty list adds no members of its own and only names the base class. The table is built
    // on the first call and shared by all later ones; the tables below work alike.
    static const script::MemberTable t = script::MemberTable::make<BODY, TypeSet2>({});
    return t;
}

const script::MemberTable& Div3::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<Div3, Div2>({});
    return t;
}

const script::MemberTable& NOCHILDDIV::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<NOCHILDDIV, Div>({});
    return t;
}

const script::MemberTable& WebBr::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<WebBr, NOCHILDDIV>({});
    return t;
}

const script::MemberTable& WebNobr::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<WebNobr, Div>({});
    return t;
}

const script::MemberTable& WebImg::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<WebImg, Images>({});
    return t;
}

const script::MemberTable& WebTitle::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<WebTitle, Div>({});
    return t;
}

const script::MemberTable& WebLml::scriptMemberTable()
{
    // The href member is defined in the table of WebStyle, the base named here.
    static const script::MemberTable t = script::MemberTable::make<WebLml, WebStyle>({});
    return t;
}
