// Frames and links: iframe downloads another page into itself and offers its
// body to scripts; WebA changes its font with the mouse and follows its href
// when clicked.
#include <string>

#include "download.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "system.h"
#include "webpage.h"
#include "xevent.h"

namespace
{
// Gives a page two kinds of link to other pages. A frame asks for its address with a download
// tagged by the name below; when a finished download comes back under that tag, the old children
// are deleted, the base class loads the new page, and the body found among the new children is
// stored in the script variable BODY. The script members then work through that variable and
// through scroll settings that a page inside asks for while it is created. A link keeps its
// address, target and visited mark, and changes its state as the mouse enters, leaves or clicks.
constexpr char kFrameDownload[] = "iframe";
} // namespace

// iframe.

iframe::iframe()
{
    setCaptureMouse(true);
    enableClip(true);
    __setIsRect(true);
    __setEnableMouseChk(true);
    createFont()->setEnterHeight(0);
}

// Sets the address and requests the page. The old children stay until OnDownload replaces them, so
// the publishBody call here finds whatever body the frame holds at that moment, and OnDownload
// publishes again once a page has been loaded.
void iframe::setSrc(const char* address)
{
    if (!address)
        return;
    ixprobe::getInstance()->trace("iframe src=%s\n", address);
    m_src = address;
    // The text may be the frame's own: the download gets a copy.
    const std::string copy = m_src;
    download(copy.c_str(), kFrameDownload, 0, 0, 0);
    publishBody();
}

void iframe::OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                        const char* function)
{
    // The base class gets every call that is not a finished frame download, with its arguments
    // unchanged. Status 40 under the frame's tag is passed on, while status 100 under the same tag
    // replaces the page.
    if (status < 100 || !function || std::string(function) != kFrameDownload)
    {
        WebFont::OnDownload(webFile, address, file, size, status, function);
        return;
    }
    // The new page's code runs before this method ends and may let go of the frame, which
    // publishBody still needs.
    script::VREFT<Item> keep(this);
    // The old items must go first, or the new page would stand beside them and the search for a
    // body could meet the old one.
    delAllChild();
    // The shared load path runs the page here, and decides on its origin.
    WebFont::OnDownload(webFile, address, file, size, 100, "load");
    publishBody();
}

// Sends a search event down to the children and returns the item left in the event, or null when
// no child takes it.
Item* iframe::findPageBody()
{
    Event e(TypeSet2::EVENT_FINDTYPESET(), 0, 0);
    if (!outEventToChild(&e, true, false))
        return nullptr;
    return e.resultItem;
}

// The cast selects the setVar overload for script objects. A null item stays null through it, so
// BODY is overwritten even when nothing was found.
void iframe::publishBody()
{
    // A page without a body leaves none: the old body went with the old
    // page.
    setVar("BODY", static_cast<script::ScriptObject*>(findPageBody()));
}

const script::MemberTable& iframe::scriptMemberTable()
{
    using M = script::Members<iframe>;
    // These lambdas are static so that the table's entries can use them without a capture, and a
    // method and its setter share one body. A call without an argument changes nothing.
    static const auto scroll = [](iframe& f, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            f.setVar("scroll", std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const auto leftbar = [](iframe& f, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            f.setVar("leftscrollbar", std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const auto appendhtml = [](iframe& f, script::MemberArgs& a)
    {
        if (a.count() < 1)
            return script::Ret::ok();
        // BODY is an ordinary script variable, so its content is checked each time: it may be
        // empty, hold something other than an Item, or hold an item already destroyed. In those
        // cases the markup is dropped and the call still returns ok.
        VREF body = f.getOwnVar("BODY");
        if (auto* page = dynamic_cast<Item*>(body.get()); page && !page->isDestroyed())
            page->fun("appendHtml", script::ARGS(std::string(a.text(0)).c_str()));
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<iframe, WebFont>({
        M::method("scroll", scroll).doc("(mode) the frame's scroll bars: \"no\", \"yes\" or \"auto\""),
        M::method("leftscrollbar", leftbar).doc("(on) the frame's vertical scroll bar stands on the left"),
        M::method("askscroll",
                  [](iframe& f, script::MemberArgs& a)
                  {
                      // BODY::OnCreat makes this call and passes the data block that is filled
                      // here. A caller without one just gets the 1.
                      if (script::CLALLFUNEXDATA* data = a.extra())
                      {
                          // "scrolling" takes precedence, and "scroll" is read only when it is
                          // unset. With neither set the result stays empty and the body skips its
                          // setScroll call.
                          VREF setting = f.getOwnVar("scrolling");
                          if (!setting)
                              setting = f.getOwnVar("scroll");
                          data->result = setting;
                          data->resultNumber = f.hasVar("leftscrollbar") ? 1 : 0;
                      }
                      return script::Ret::integer(1);
                  })
            .doc("() asked by the page inside: 1, with the frame's scroll setting"),
        M::method("removeurl",
                  [](iframe&, script::MemberArgs& a)
                  {
                      // An address is needed; without one nothing is removed.
                      if (a.count() >= 1)
                          DownLoad::removefile(std::string(a.text(0)).c_str());
                      return script::Ret::integer(1);
                  })
            .doc("(address) forgets the downloaded copy of the address, so it is fetched again"),
        M::method("appendhtml", appendhtml)
            .doc("(markup) adds the markup's items to the end of the frame's page"),
        M::setter("scroll", [](iframe& f, script::MemberArgs& a) { return scroll(f, a), true; })
            .doc("as scroll(mode)"),
        M::setter("leftscrollbar", [](iframe& f, script::MemberArgs& a) { return leftbar(f, a), true; })
            .doc("as leftscrollbar(on)"),
        M::setter("appendhtml", [](iframe& f, script::MemberArgs& a) { return appendhtml(f, a), true; })
            .doc("as appendhtml(markup)"),
    });
    return t;
}

// WebA.

WebA::WebA()
{
    for (auto& font : m_stateFonts)
        font = new Font();
    enableClip(false);
    __setIsRect(false);
    __setEnableMouseChk(true);
    __setEditCanChoiceChild(false);
}

// Gives each state font the parent's font as its base, then lays the colours and the underline
// over it. The copy has to come first, or it would overwrite them.
void WebA::OnCreat()
{
    WebFont::OnCreat();
    setCursor("hand");
    Item* parent = getParent();
    Item* holder = nullptr;
    // The parent is asked, not the link, because the link's own getFontTop would answer with the
    // link itself.
    const Font* inherited = parent ? parent->getFontTop(holder) : nullptr;
    for (auto& font : m_stateFonts)
        if (inherited)
            Font::copyFont(inherited, font.get());
    m_stateFonts[1]->setColor(toRgb("#AAAAAA"));
    m_stateFonts[1]->setUnderline(1);
    m_stateFonts[2]->setColor(toRgb("#FF"));
    m_stateFonts[3]->setColor(toRgb("#FF"));
    // The class id is looked up once and kept for later links. A link outside an Html page is only
    // traced, and works on.
    static const int htmlId = System::hascord("Html", -1);
    if (!getThisClassInTop(htmlId))
    {
        const char* cls = parent ? parent->getLmlClassName() : nullptr;
        ixprobe::getInstance()->trace("no htm parent=%s\n", cls ? cls : "");
    }
}

// Ends the upward search for a font here, so items inside the link take the link's font and not
// the one of the text around it.
Font* WebA::getFontTop(Item*& from)
{
    from = this;
    return getFont();
}

void WebA::OnMouseOver()
{
    m_linkState = 1;
    repaint(true);
}

void WebA::OnMouseOut()
{
    // State 2 needs an earlier click; a link that was only passed over returns to 0.
    m_linkState = m_visited ? 2 : 0;
    repaint(true);
}

bool WebA::OnMouseUpL(MouseEvent*, int, int)
{
    // A link without an address takes the click but is not marked visited.
    if (m_href.empty())
        return true;
    m_visited = 1;
    repaint(true);
    // The handler may replace the page that holds the link.
    script::VREFT<Item> keep(this);
    // Copies, because following the link may change or clear the members while setHref is still
    // using the text.
    const std::string href = m_href, target = m_target;
    setHref(href.c_str(), target.c_str(), nullptr);
    return true;
}

// An address with a colon is kept as written, which covers both a scheme and a drive letter. One
// without, such as "help.lml", is turned into a full file name; null counts as empty text.
void WebA::setLinkHref(const char* href)
{
    m_href = href ? href : "";
    if (m_href.find(':') == std::string::npos)
    {
        qfx_singlebyte::XString full(m_href.c_str());
        File::getFullFileName(full);
        m_href = static_cast<const char*>(full);
    }
}

const script::MemberTable& WebA::scriptMemberTable()
{
    using M = script::Members<WebA>;
    // Without an argument the address stays as it was.
    static const auto href = [](WebA& l, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            l.setLinkHref(std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const auto target = [](WebA& l, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            l.setTarget(std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<WebA, WebFont>({
        M::method("href", href)
            .doc("(address) where the link leads: a page of the game, or an address with a \":\""),
        M::method("target", target).doc("(frame) the name of the frame the link opens in"),
        M::setter("href", [](WebA& l, script::MemberArgs& a) { return href(l, a), true; })
            .doc("as href(address)"),
        M::setter("target", [](WebA& l, script::MemberArgs& a) { return target(l, a), true; })
            .doc("as target(frame)"),
    });
    return t;
}
