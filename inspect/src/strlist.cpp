// The string list (strlist.h).
#include "strlist.h"

#include <cstdio>
#include <cstring>

#include "evtmgrfind.h"
#include "qfxdiskname.h"
#include "shellopen.h"

// Keeps log lines in m_Lines and shows the newest of them in child items held in m_Rows. Lines
// arrive by the script's push or by a hub event through OnListenEvent; both end in AddLine, which
// cuts the text, stores it and calls Redraw. BuildRows replaces the rows but leaves the lines
// alone, so the two sizes are independent. The hub is stored only as a handle and looked up again
// for each use through get_EventMgr.
UIStrList::~UIStrList()
{
    // The rows go with the list's own children.
    m_Rows.clear();
}

namespace
{
// How many bytes of text to keep: at most limit, never half of a
// double-byte character (lead bytes 0x81 to 0xFE).
size_t KeptLength(const char* text, size_t limit)
{
    size_t i = 0;
    while (i < limit && text[i])
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte counts as two only when another byte follows, so a lone one before the
        // terminator cannot carry the scan past the end. With limit 3 and the bytes 'a', 'b',
        // 0xD6, 0xD0, i reaches 2, the next step would make 4, and the result is 2.
        const size_t step = c >= 0x81 && c <= 0xFE && text[i + 1] ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}
} // namespace

void UIStrList::OnCreated()
{
    Item::OnCreated();
    // A list without a hub keeps working for lines pushed by scripts; only the registration below
    // is left out.
    m_nEvtMgr = FindEventMgrHandle(getGroup());
    IEventMgr* hub = get_EventMgr();
    if (!hub)
        return;
    // Linked to the list itself: its destruction empties the hub's entry.
    IObjPtrT<EventListener> self(static_cast<EventListener*>(this));
    self = static_cast<IBeRefObject*>(this);
    hub->AddListener(self, GEVT_DBGTEXT);
}

bool UIStrList::OnDelete()
{
    // Scripts may hold a deleted list a while longer; the hub lets go now.
    DelSelf();
    DeleteRows();
    return Item::OnDelete();
}

IEventMgr* UIStrList::get_EventMgr() const
{
    return ResolveEventMgr(m_nEvtMgr);
}

void UIStrList::DeleteRows()
{
    // A slot may be empty because its creation failed in BuildRows, and a row may already have
    // been destroyed on its own; both are passed over before del.
    for (script::VREFT<Item>& row : m_Rows)
        if (row && !row->isDestroyed())
            row->del();
    m_Rows.clear();
}

bool UIStrList::OnListenEvent(GameEventRec* e)
{
    if (e && e->kind == GEVT_DBGTEXT)
        AddLine(e->iValue, e->text);
    return true;
}

void UIStrList::SetCapacity(int n)
{
    // Only the upper end is limited here, to 65,536; a negative number goes to the ring buffer as
    // it is.
    m_Lines.SetCapacity(n > kMaxLines ? kMaxLines : n);
}

void UIStrList::BuildRows(int n)
{
    // The old rows go first whatever n is, so zero or a negative number leaves the list without
    // rows.
    DeleteRows();
    if (n <= 0)
        return;
    if (n > kMaxRows)
        n = kMaxRows;
    m_Rows.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        Item* row = __NEW(__FILE__, __LINE__, "text", this, true);
        if (!row)
            continue;
        // Slot k belongs to the row at height 18 * k, so a row that could not be made leaves its
        // slot empty instead of moving the later ones up.
        m_Rows[static_cast<size_t>(k)] = row;
        row->setPos(0, kRowPitch * k);
        row->setColor(0);
    }
}

void UIStrList::AddLine(int32_t color, const char* text)
{
    StrLine line;
    line.color = color;
    if (text)
        line.text.assign(text, KeptLength(text, kMaxLineLength));
    m_Lines.Push(std::move(line));
    Redraw();
}

void UIStrList::Redraw()
{
    const int count = m_Lines.Count();
    const int first = count - static_cast<int>(m_Rows.size());
    for (int i = first < 0 ? 0 : first; i < count; ++i)
    {
        Item* row = m_Rows[static_cast<size_t>(i - first)].get();
        if (!row || row->isDestroyed())
            continue;
        const StrLine& line = m_Lines.At(i);
        row->setColor(line.color);
        row->setSrc(line.text.c_str());
    }
}

bool UIStrList::SendDbgCmd(const char* command)
{
    IEventMgr* hub = get_EventMgr();
    if (!hub)
        return false;
    // The text lives to the end of the synchronous dispatch.
    const std::string text(command ? command : "");
    GameEventRec e(GEVT_DBGCMD);
    e.text = text.c_str();
    hub->FireEvent(&e);
    return true;
}

bool UIStrList::Save(const char* fileName)
{
    if (!fileName || !*fileName)
        return false;
    FILE* f = qfx::disk::FOpen(fileName, "w");
    if (!f)
        return false;
    for (int i = 0; i < m_Lines.Count(); ++i)
    {
        const std::string& text = m_Lines.At(i).text;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fputc('\n', f);
    }
    const bool written = std::fclose(f) == 0;
    // The file is closed before the desktop opens it, so the other program finds the buffered text
    // already written out.
    if (written)
        lumo2::ShellOpenFile(fileName);
    return written;
}

const script::MemberTable& UIStrList::scriptMemberTable()
{
    using M = script::Members<UIStrList>;
    // Members that read arguments do nothing without them; every member
    // answers OK.
    static const script::MemberTable t = script::MemberTable::make<UIStrList, Item>({
        M::method("listnum",
                  [](UIStrList& l, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          l.SetCapacity(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(n) how many lines the list keeps (negative: none); the newest lines held stay"),
        M::method("txtnum",
                  [](UIStrList& l, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          l.BuildRows(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(n) rebuilds the list with n text rows (negative: none), 18 pixels apart"),
        M::method("push",
                  [](UIStrList& l, script::MemberArgs& a)
                  {
                      if (a.count() >= 2)
                      {
                          const std::string text(a.text(0));
                          l.AddLine(static_cast<int32_t>(a.toLong(1)), text.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(text, colour) adds a line in that colour (0xRRGGBB) at the bottom; the text is shown as "
                 "it is, at most 1,023 characters"),
        M::method("save",
                  [](UIStrList& l, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          const std::string name(a.text(0));
                          l.Save(name.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(file) writes the lines' texts, one a line, oldest first, and opens the file with the "
                 "desktop's program for its type; a file that cannot be written is skipped"),
        M::method("SetEvtMgr", [](UIStrList&, script::MemberArgs&) { return script::Ret::ok(); })
            .doc("() does nothing: the list finds the game's event hub itself when it is created"),
        M::method("SendDbgCmd",
                  [](UIStrList& l, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          const std::string command(a.text(0));
                          l.SendDbgCmd(command.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(command) sends the text to the game as a debug command (event kind 18); nothing without "
                 "the game's event hub"),
    });
    return t;
}
