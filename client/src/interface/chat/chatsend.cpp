// ChatSend, CInputChatEdit and FrameDispose.
#include "chatsend.h"

#include <algorithm>

#include "gamelib/config/myconfig.h"
#include "interface/itemarg.h"
#include "window.h"

namespace
{
// Serves the chat input with a history of sent lines, the recent private partners, the handling of
// Enter and a small holder for the page. The history lives in memory and is browsed with a cursor.
// Partners go through a database table: AddName stores a rising counter in the name's row, and
// GetUserName reads the table sorted by "pos", highest first, and steps through it. AddName also
// restarts that stepping, so the two methods share m_nameCycle.
constexpr char kPrivateNames[] = "CHAT_PRIVATENAME";
}

void ChatSend::AddContent(const std::string& line)
{
    // A line already present keeps its old place; sending it again does not move it to the newest
    // end.
    if (std::find(m_history.begin(), m_history.end(), line) == m_history.end())
        m_history.push_back(line);
    m_cursor = -1;
}

std::string ChatSend::GetPreContent(long direction)
{
    const int size = int(m_history.size());
    if (size == 0)
        return std::string();
    // A cursor of -1 means that browsing has not begun and is put one past the newest line. With
    // three lines it becomes 3, so going older gives 2, 1, 0 and then stays at 0, while going
    // newer at once is clamped to 2.
    if (m_cursor < 0 || m_cursor > size)
        m_cursor = size;
    const int next = std::clamp(direction ? m_cursor - 1 : m_cursor + 1, 0, size - 1);
    m_cursor = next;
    return m_history[size_t(next)];
}

void ChatSend::AddName(const char* name)
{
    // The cycle restarts even when the name is null and no row is written.
    m_nameCycle = 0;
    ++m_nameCounter;
    if (!name)
        return;
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(ksc::kGameUiDb, kPrivateNames, 0, name, 1));
    if (!row->IsValid())
        return;
    row->SetInt(1, m_nameCounter);
    row->Update();
    m_rows.push_back(row);
}

std::string ChatSend::GetUserName()
{
    const std::string sql = std::string("SELECT * FROM ") + kPrivateNames + " ORDER BY " + "pos" + " DESC";
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(ksc::kGameUiDb, sql.c_str());
    const int count = table->GetRowCount();
    // Besides giving the empty answer, this keeps the remainder below from dividing by zero.
    if (count <= 0)
        return std::string();
    // Counted up before use, so with three partners the calls after AddName read rows 1, 2, 0 and
    // 1 again; with a single partner the remainder is always 0.
    ++m_nameCycle;
    xref<TBDATA::CDBRow> row = table->GetRow(m_nameCycle % count);
    const char* name = row ? row->GetString(0) : nullptr;
    // A std::string must not be built from a null pointer, so a missing row or text becomes an
    // empty string.
    return name ? std::string(name) : std::string();
}

const script::MemberTable& ChatSend::scriptMemberTable()
{
    using M = script::Members<ChatSend>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ChatSend, Item>({
        M::method("AddContent",
                  [](ChatSend& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.AddContent(std::string(a.text(0)));
                      return Ret::ok();
                  }).doc("(line) adds a sent line to the history (unless it is there); browsing starts again from the newest"),
        M::method("GetPreContent",
                  [](ChatSend& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::text(c.GetPreContent(a.toLong(0)));
                  }).doc("(older) one line older (non-zero) or newer (0) in the history (\"\" when empty)"),
        M::method("AddName",
                  [](ChatSend& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.text(0));
                      c.AddName(name.c_str());
                      return Ret::ok();
                  }).doc("(name) makes the name the most recent private partner"),
        M::method("GetUserName", [](ChatSend& c, MemberArgs&) { return Ret::text(c.GetUserName()); }).doc("() the next private partner, most recent first (\"\" when none)"),
    });
    return t;
}

void CInputChatEdit::OnCreated()
{
    Edit::OnCreated();
    // Comes after the base's OnCreated so that it overrides any focus set there.
    setFocus(false);
}

bool CInputChatEdit::OnKeyChar(int character)
{
    bool controlled = false;
    if (Window* w = getWindow())
    {
        VREF v = w->getVar("_ChatController");
        // Read anew at each key; without a window or the variable the line counts as not
        // controlled.
        controlled = v && v->to_long() == 1;
    }
    // 13 is the carriage return that Enter sends.
    if (controlled || isFocus() || character != 13)
        return Edit::OnKeyChar(character);
    script::VREFT<CInputChatEdit> keep;
    // The object is held while the focus changes, but only if it is already counted: taking and
    // dropping a reference on a count of 0 could itself end it.
    if (GetRef() > 0)
        keep = this;
    setHot(true);
    // This Enter goes on as a key-down and skips Edit's OnKeyChar.
    return Edit::OnKeyDown(character);
}

void CInputChatEdit::setFocus(bool on)
{
    Edit::setFocus(on);
}

const script::MemberTable& CInputChatEdit::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CInputChatEdit, Edit>({});
    return t;
}

const script::MemberTable& FrameDispose::scriptMemberTable()
{
    using M = script::Members<FrameDispose>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<FrameDispose, Item>({
        M::method("SetDispose",
                  [](FrameDispose& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Also sets the holder's flag to 0, which is 1 until the first call.
                      f.SetDispose(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(number) the number the chat page keeps here"),
        M::method("SetItem",
                  [](FrameDispose& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The holder keeps its reference until another SetItem or its own OnDelete.
                      f.SetItem(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(item) the item the chat page keeps here"),
    });
    return t;
}
