// TextAni: one character a step.
#include "textani.h"

#include "codepage.h"
#include "wintime.h"

// Reveals a text in timed steps that OnUpdate drives. SetData stores the text and calls Start,
// which resets the byte count and the clock; each step then lengthens the prefix passed to ShowTxt
// until Complete shows everything and runs ShowBtn.
void TextAni::Start()
{
    m_bRunning = 1;
    m_iShownBytes = 0;
    m_dwLastTick = timeGetTime();
}

void TextAni::Complete()
{
    if (!m_bRunning)
        return;
    // Cleared before the page is called, so a handler that calls AniComplete returns at once and
    // ShowBtn does not run twice.
    m_bRunning = 0;
    scriptprc("ShowTxt", script::ARGS(m_strText.c_str()));
    scriptprc("ShowBtn");
}

void TextAni::OnUpdate(unsigned long updateCount)
{
    const uint32_t now = timeGetTime();
    // The unsigned difference survives the wrap of timeGetTime. Comparing in 64 bits keeps a
    // negative interval negative, so it means a step on every update and not a huge wait.
    if (m_bRunning && int64_t(uint32_t(now - m_dwLastTick)) > int64_t(m_iInterval))
    {
        // The byte after the end counts as one.
        const size_t at = size_t(m_iShownBytes);
        const bool lead = at < m_strText.size() && codepage::IsDBCSLeadByte(uint8_t(m_strText[at]));
        m_iShownBytes += lead ? 2 : 1;
        // The end is noticed one step after the last character: "ab" shows 1 byte, then 2, and the
        // step to 3 completes. An empty text completes on its first step, and so does a lead byte
        // cut off at the end.
        if (size_t(m_iShownBytes) > m_strText.size())
            Complete();
        else
        {
            scriptprc("ShowTxt", script::ARGS(m_strText.substr(0, size_t(m_iShownBytes)).c_str()));
            // Taken from the current time, so after a long frame the reveal goes on by one
            // character and does not catch up.
            m_dwLastTick = now;
        }
    }
    Item::OnUpdate(updateCount);
}

const script::MemberTable& TextAni::scriptMemberTable()
{
    using M = script::Members<TextAni>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<TextAni, Item>({
        M::event("ShowTxt", "(text) the part of the text revealed so far (the whole text at the end)"),
        M::event("ShowBtn", "() the whole text is shown"),
        M::method("SetInterval",
                  [](TextAni& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.m_iInterval = int(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) the time between two revealed characters"),
        M::method("SetData",
                  [](TextAni& t, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      t.m_strText = std::string(a.text(0));
                      t.Start();
                      return Ret::ok();
                  })
            .doc("(text) reveals the text from its first character"),
        M::method("AniComplete",
                  [](TextAni& t, MemberArgs&)
                  {
                      t.Complete();
                      return Ret::ok();
                  })
            .doc("() shows the whole text at once and ends (ShowBtn)"),
    });
    return t;
}
