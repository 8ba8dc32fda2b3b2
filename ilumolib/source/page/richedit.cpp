// The multi-line editor: its text as character items, filtered as they
// are appended.
#include "richedit.h"

#include "child.h"

RichEdit::RichEdit() : m_settings(new RichEditSettings())
{
    setCaptureMouse(true);
}

RichEdit::~RichEdit()
{
    delete m_settings;
}

void RichEdit::OnCreat()
{
    // The flow container's editing switch has no effect of its own.
    TypeSet2::OnCreat();
}

void RichEdit::OnCreated()
{
    TypeSet2::OnCreated();
    // selectall: the flow container has no selection to set, so the flag is
    // only kept.
}

void RichEdit::setSelectall(int on)
{
    m_settings->selectall = on;
}

void RichEdit::setSrc(const char* text)
{
    if (Child* children = getChild())
        for (int i = 0; i < children->size(); ++i)
            if (Item* child = children->elementAt(i); child && !child->isDestroyed())
                child->del();
    appendString(text ? text : "", 0);
}

const char* RichEdit::getSrc()
{
    m_text = getText();
    return m_text.c_str();
}

int RichEdit::OnAppend(Item* child)
{
    static const int charClass = script::ScrivoObject::hascord("CharClass", -1);
    if (!child || !child->ISTHISCLASS(charClass))
        return 1;
    const char* src = child->getSrc();
    if (!src || !*src)
        return 1;
    const unsigned char first = static_cast<unsigned char>(src[0]);
    const RichEditSettings& s = *m_settings;
    if (s.onlynumber && !((first >= '0' && first <= '9') || first == '-' || first == '+'))
        return 0;
    if (!s.canenter && (first == 13 || first == 10))
        return 0;
    if (s.maxsize == kNoLimit)
        return 1;
    Child* children = getChild();
    if (!children)
        return 1;
    int count = 0;
    for (int i = 0; i < children->size(); ++i)
        if (Item* item = children->elementAt(i); item && !item->isDestroyed() && item->ISTHISCLASS(charClass))
            ++count;
    if (count <= s.maxsize)
        return 1;
    // Room for the new one.
    Item* victim = nullptr;
    if (s.delfirst)
    {
        // The oldest live one: a child deleted earlier in the same burst of
        // appends stays in the list until the tidy pass, and skipping it
        // keeps the limit.
        for (int i = 0; i < children->size() && !victim; ++i)
            if (Item* item = children->elementAt(i); item && !item->isDestroyed())
                victim = item;
    }
    else
        victim = children->findLastOf(1);
    if (victim)
        victim->del();
    return 1;
}

const script::MemberTable& RichEdit::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<RichEdit, TypeSet2>({});
    return t;
}
