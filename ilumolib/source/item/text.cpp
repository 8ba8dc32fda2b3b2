// The Text item: its model's life, creation, fonts and the text setters.
#include "text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "codepage.h"
#include "font.h"
#include "ixprobe.h"
#include "system.h"
#include "textcaret.h"

// Gives the Text item its life cycle and its setters, while the text, its font copy and its lines
// live in a TextPara that OnCreat makes. Until that model exists the setters do nothing. Most of
// them just store a field; setSrc and setAppsrc also lay the text out and place the caret. setSrc
// and getSrc hold one recursive lock shared by all texts, and a size changed under it is stored at
// once but announced only after the thread's outermost guard lets go.
Item* Text::KEYCHARITEM = nullptr;

// LineManage.

void LineManage::Add(const TextLine& line)
{
    if (m_count >= m_capacity)
    {
        // Room grows by five at a time: a list with 5 of 5 places used gets an array of 10. If the
        // allocation fails the new line is dropped, and the old array and count stay as they were.
        const int capacity = m_capacity + 5;
        TextLine* grown = new (std::nothrow) TextLine[capacity];
        if (!grown)
            return;
        for (int i = 0; i < m_count; ++i)
            grown[i] = m_lines[i];
        delete[] m_lines;
        m_lines = grown;
        m_capacity = capacity;
    }
    m_lines[m_count++] = line;
}

// TextPara.

TextPara::TextPara(Text* o) : owner(o) {}

TextPara::~TextPara()
{
    if (caret)
    {
        // The link back is cut first, because the caret is an item of its own that reads its owner
        // on update and may outlive this model.
        caret->setOwner(nullptr);
        caret->del();
    }
}

bool TextPara::isLead(int i) const
{
    return i >= 0 && i < length() && codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i]));
}

bool TextPara::ownerEditable() const
{
    return owner && owner->IsEdit();
}

int TextPara::clientWidth() const
{
    return owner ? owner->getClientWidth() : 0;
}

int TextPara::clientHeight() const
{
    return owner ? owner->getClientHeight() : 0;
}

// Text.

std::recursive_mutex& Text::lock()
{
    static std::recursive_mutex m;
    return m;
}

namespace
{
// A size stored under the text lock whose announcement (the size procedure,
// which takes the script engine's lock) waits until the lock is let go. Items
// live until the tidy pass of their parent's list, which cannot run before
// that; a counted reference is taken only on an item that has one already,
// as taking the first and dropping it would free an item the tree holds.
struct PendingAnnouncement
{
    Item* item = nullptr;
    script::VREFT<Item> keep;
};
thread_local int t_lockDepth = 0;
thread_local std::vector<PendingAnnouncement> t_pending;

// Stores the client size now; announces it now or, under this thread's text
// lock, when the lock is let go.
void resize(Item* item, int width, int height)
{
    if (t_lockDepth == 0)
    {
        item->setClientSize(width, height);
        return;
    }
    if (!item->storeClientSize(width, height))
        return;
    // One entry per item is enough, since it holds no size: two resizes of the same item under the
    // lock lead to one announcement after both are stored.
    for (const PendingAnnouncement& p : t_pending)
        if (p.item == item)
            return;
    PendingAnnouncement p;
    p.item = item;
    if (item->GetRef() > 0)
        p.keep = item;
    t_pending.push_back(std::move(p));
}
} // namespace

Text::LockGuard::LockGuard()
{
    lock().lock();
    ++t_lockDepth;
}

Text::LockGuard::~LockGuard()
{
    --t_lockDepth;
    // The lock goes before any announcement: holding it while a size procedure waits for the
    // script engine's lock could deadlock with a thread that takes the two the other way round.
    lock().unlock();
    if (t_lockDepth != 0)
        return;
    // A size procedure may change a text under the lock again.
    while (!t_pending.empty())
    {
        // The queue is moved out before the loop, because an announcement may add entries to
        // t_pending and so invalidate its iterators. Such entries are picked up by the next round
        // of the while loop.
        std::vector<PendingAnnouncement> pending = std::move(t_pending);
        t_pending.clear();
        for (PendingAnnouncement& p : pending)
            if (!p.item->isDestroyed())
                p.item->announceSize();
    }
}

void Text::resizeClient(int width, int height)
{
    // Our own resize must not pin the size as a script's resize does.
    const bool wasResizing = m_para && m_para->resizing;
    if (m_para)
        m_para->resizing = true;
    resize(this, width, height);
    // The former value is put back instead of false, so a nested call leaves an outer resize still
    // marked.
    if (m_para)
        m_para->resizing = wasResizing;
}

void Text::resizeItemClient(Item* item, int width, int height)
{
    if (item)
        resize(item, width, height);
}

Text::Text()
{
    // Only fetches the mutex, without locking it, so that this function-local static exists before
    // the first text is finished and, at exit, outlives texts with static storage.
    lock();
    enableChild(false);
}

Text::~Text()
{
    // The key item is only compared, never followed; a new item at the same
    // address must not inherit the keys.
    if (KEYCHARITEM == this)
        KEYCHARITEM = nullptr;
    delete m_para;
    m_para = nullptr;
}

void Text::OnCreat()
{
    if (!m_para)
        m_para = new TextPara(this);
    Item::OnCreat();
    Item* parent = getParent();
    if (!parent)
        return;
    Item* from = parent;
    const Font* f = parent->getFontTop(from);
    if (!f)
        return;
    TextFont& tf = m_para->font;
    tf.weight = f->getWeight();
    tf.width = f->getWidth();
    tf.height = f->getSize();
    tf.color = f->getColor();
    tf.face = f->getFace();
    tf.underline = f->getUnderline();
    tf.antialias = f->getAnti();
    setColor(tf.color);
}

void Text::OnCreated()
{
    Item::OnCreated();
    if (!m_para)
        return;
    if (IsEdit() && !m_para->caret)
    {
        // The caret is a sibling of the text, so it paints over it.
        Cursor* caret = new Cursor();
        m_para->caret = caret;
        caret->setOwner(this);
        caret->setParent(getParent(), nullptr);
        // A delay set before the caret existed was only stored in the model, so it is handed over
        // here.
        if (caret->getBlinkDelay() != m_para->cursordelay)
            caret->setBlinkDelay(m_para->cursordelay);
        setCursor("edit");
    }
    if (!m_para->showcursor)
    {
        if (m_para->caret)
            m_para->caret->setBlinkEnabled(false);
        setCursor("arrow");
    }
    if (m_para->selectall)
        setSelectall(true);
    m_para->font.color = 255;
    Item* from = this;
    if (const Font* own = getFontTop(from))
        m_para->font.antialias = own->getAnti();
}

void Text::setSrc(const char* text)
{
    if (!m_para)
        return;
    LockGuard guard;
    TextPara& p = *m_para;
    const char* t = text ? text : "";
    // Setting the same text again ends here, so the scroll position and the caret are not
    // disturbed. A null text counts as empty.
    if (p.text == t)
        return;
    p.text = t;
    p.after = false;
    p.areaWidth = getClientWidth();
    p.areaHeight = getClientHeight();
    p.scrollX = 0;
    p.scrollY = 0;
    p.layout();
    p.CalcCursorPos();
    p.column = p.caretX;
    p.layout();
    repaint(true);
}

const char* Text::getSrc()
{
    if (!m_para)
        return nullptr;
    LockGuard guard;
    // The caller gets a pointer into a copy made under the lock, so later edits of the model do
    // not touch it. It holds until the next getSrc on this item or the item's end.
    m_srcCopy = m_para->text;
    return m_srcCopy.c_str();
}

bool Text::OnSize(int& width, int& height)
{
    (void)width, (void)height;
    // A resize that resizeClient did not mark counts as set from outside and pins the size.
    // wheelScroll and pageBy do nothing while fixedSize is off.
    if (m_para && !m_para->resizing)
        m_para->fixedSize = true;
    return true;
}

void Text::getDocumentSize(int& width, int& height)
{
    width = m_para ? m_para->allWidth : 0;
    height = m_para ? m_para->allHeight : 0;
}

void Text::moveView(int dx, int dy)
{
    if (m_para)
        m_para->scrollTo(m_para->scrollX + dx, m_para->scrollY + dy);
}

void Text::moveViewTo(int x, int y)
{
    if (m_para)
        m_para->scrollTo(x, y);
}

void Text::getView(int& x, int& y)
{
    x = m_para ? m_para->scrollX : 0;
    y = m_para ? m_para->scrollY : 0;
}

// Fonts.

void Text::setFont(const char* face, int width, int height, bool antialias)
{
    if (!m_para)
        return;
    TextFont& f = m_para->font;
    // Keeps the height as asked for, so setZoom starts from it and repeated zooming does not add
    // up: height 20 at 150 percent is 30, and back at 100 it is 20 again.
    m_para->baseHeight = height;
    if (face)
        f.face = face;
    f.width = width;
    // A negative height becomes 16 here while baseHeight stays negative. At a positive zoom
    // setZoom then gets a result below 4, returns early and leaves the 16 in place.
    f.height = height < 0 ? 16 : height;
    f.antialias = antialias ? 1 : 0;
    setZoom(m_para->zoom);
}

void Text::setZoom(int percent)
{
    if (!m_para)
        return;
    // The product is taken in 64 bits so it cannot overflow, and the division drops the fraction:
    // 13 at 150 percent gives 19. Results of 3 or less, such as 20 at 15 percent, change nothing.
    const int h = static_cast<int>(static_cast<int64_t>(m_para->baseHeight) * percent / 100);
    if (h <= 3)
        return;
    m_para->font.height = h;
    if (m_para->caret)
        m_para->caret->setClientSize(m_para->caret->getClientWidth(), h);
    m_para->relayout = true;
}

void Text::setTxtunderline(int value)
{
    if (m_para)
        m_para->font.underline = value;
}

void Text::setItalic(int value)
{
    if (m_para)
        m_para->font.italic = value;
}

void Text::setBold(bool on)
{
    if (m_para)
        m_para->font.weight = on ? 700 : -1;
}

void Text::setGraytype(int value)
{
    if (m_para)
        m_para->font.graytype[0] = value;
}

int Text::readColour(const char* text, int def, bool numeric)
{
    if (!text || !*text)
        return def;
    // Where allowed, a decimal number is tried first: "255" gives 255. Text without a leading
    // number reads as 0 and goes on to toRgb, as do "0" and negative numbers.
    if (numeric)
    {
        const long v = std::strtol(text, nullptr, 10);
        if (v >= 1)
            return static_cast<int>(v);
    }
    return toRgb(text);
}

void Text::setTxtborder(const char* colour)
{
    if (m_para)
        m_para->font.borderColor = readColour(colour, -1, true);
}

void Text::setChoicebkcolor(const char* colour)
{
    if (m_para)
        m_para->choicebkcolor = readColour(colour, 0x08246B, false);
}

void Text::setChoicecolor(const char* colour)
{
    if (m_para)
        m_para->choicecolor = readColour(colour, -1, true);
}

void Text::setChoicetxtborder(const char* colour)
{
    if (m_para)
        m_para->choicetxtborder = readColour(colour, -2, true);
}

void Text::setLostfocuschoicebkcolor(const char* colour)
{
    if (m_para)
        m_para->lostfocuschoicebkcolor = toRgb(colour ? colour : "");
}

void Text::setCursorcolor(const char* colour)
{
    if (m_para)
        m_para->cursorcolor = readColour(colour, 0, false);
}

void Text::setCursordelay(int ms)
{
    if (!m_para)
        return;
    m_para->cursordelay = ms;
    if (m_para->caret)
        m_para->caret->setBlinkDelay(ms);
}

// The text setters.

void Text::setAppsrc(const char* text)
{
    if (!m_para || !text)
        return;
    TextPara& p = *m_para;
    p.text += text;
    // Laid out in the client area as it is now, like a replaced text.
    p.areaWidth = getClientWidth();
    p.areaHeight = getClientHeight();
    p.cursor += p.length();
    p.relayout = true;
    p.after = true;
    p.layout();
    p.CalcCursorPos();
    p.column = p.caretX;
}

void Text::setSrcs(const char* text)
{
    setSrc(System::getLanguageStr(text ? text : ""));
}

void Text::setNoAddChr(const char* chars, bool replace)
{
    if (!m_para)
        return;
    // Without replace the characters add to the list: "ab" and then "c" excludes a, b and c. With
    // replace and null the list ends empty. isCharAllowed searches it for single-byte characters.
    if (replace)
        m_para->excluded.clear();
    if (chars)
        m_para->excluded += chars;
    ixprobe::getInstance()->trace("不包含字符：[%s]\r\n", m_para->excluded.c_str());
}

// Flags and layout parameters.

#define LUMO_TEXT_FIELD(name, type, field)                                                                   \
    void Text::name(type v)                                                                                  \
    {                                                                                                        \
        if (m_para)                                                                                          \
            m_para->field = v;                                                                               \
    }

// These setters start no layout or repaint, so a new value counts from the next time the model
// reads the field.
LUMO_TEXT_FIELD(setAutoenter, bool, autoenter)
LUMO_TEXT_FIELD(setPassword, bool, password)
LUMO_TEXT_FIELD(setAutoheight, bool, autoheight)
LUMO_TEXT_FIELD(setDrawstartx, int, drawstartx)
LUMO_TEXT_FIELD(setDrawstarty, int, drawstarty)
LUMO_TEXT_FIELD(setDrawendx, int, drawendx)
LUMO_TEXT_FIELD(setDrawendy, int, drawendy)
LUMO_TEXT_FIELD(setOnlynumber, bool, onlynumber)
LUMO_TEXT_FIELD(setMaxsize, int, maxsize)
LUMO_TEXT_FIELD(setDelfirst, bool, delfirst)
LUMO_TEXT_FIELD(setXspace, int, xspace)
LUMO_TEXT_FIELD(setYspace, int, yspace)
LUMO_TEXT_FIELD(setCanenter, bool, canenter)
LUMO_TEXT_FIELD(setCanctrlenter, bool, canctrlenter)
LUMO_TEXT_FIELD(setCantab, bool, cantab)
LUMO_TEXT_FIELD(setReadOnly, bool, readOnly)
#undef LUMO_TEXT_FIELD

void Text::setXcenter(bool on)
{
    // halign is 0 for left, 1 for centre and 2 for right, so turning centring off means left, even
    // if the text was right-aligned before. valign follows the same scheme from the top.
    if (m_para)
        m_para->halign = on ? 1 : 0;
}

void Text::setXleft()
{
    if (m_para)
        m_para->halign = 0;
}

void Text::setXright()
{
    if (m_para)
        m_para->halign = 2;
}

void Text::setYcenter(bool on)
{
    if (m_para)
        m_para->valign = on ? 1 : 0;
}

void Text::setYtop()
{
    if (m_para)
        m_para->valign = 0;
}

void Text::setYbottom()
{
    if (m_para)
        m_para->valign = 2;
}

// Selection, caret and focus.

void Text::setSelectall(bool on)
{
    if (!m_para)
        return;
    TextPara& p = *m_para;
    if (on)
    {
        p.selA = 0;
        p.selB = p.cursor = p.length();
        p.caretDirty = true;
        return;
    }
    // Home over the whole text: the cursor to the start, the selection
    // collapsed there.
    if (!p.showcursor)
        return;
    p.cursor = 0;
    p.after = false;
    p.CalcCursorPos();
    p.column = p.caretX;
    p.selA = p.selB = p.cursor;
}

void Text::SetShowCursor(bool on)
{
    if (!m_para)
        return;
    m_para->showcursor = on;
    // The caret blinks only while the cursor is shown and the text has focus. This method and
    // chgHotCursor each change one half and test the other.
    if (m_para->caret)
        m_para->caret->setBlinkEnabled(on && m_para->focused);
    // KEY_TAB looks for type 99 among the siblings, so a text with a hidden cursor drops out of
    // the Tab order.
    setObjectType(on ? 99 : 0);
    setCursor(on ? "edit" : "arrow");
}

void Text::chgHotCursor(bool on)
{
    if (!m_para)
        return;
    m_para->focused = on;
    if (m_para->caret)
        m_para->caret->setBlinkEnabled(on && m_para->showcursor);
    // Both ends move to the cursor, which leaves nothing selected, unless saveselected keeps the
    // selection past the loss of focus.
    if (IsEdit() && !on && !m_para->saveselected)
        m_para->selA = m_para->selB = m_para->cursor;
}

void Text::ResetCursorPos()
{
    if (m_para)
        m_para->CalcCursorPos();
}
