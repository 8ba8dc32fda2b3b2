/*
 * Pages another item found by name under the same parent: it holds a current page and a page
 * count, writes both between two buttons and gives the target the row to start from. Row counts
 * arrive through the table calls and pass through takeRowCount and CountPageNum; a page count can
 * also be set directly or asked of the target. Button presses and setpageto end in PageUp or
 * PageDown. These paths meet in ShowPageNum, which brings the number, the page's script, the
 * buttons and the target into line with the shared counters. OnCreat has to make the children
 * before OnCreated can size them.
 */
#include "lm2pagectrl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/membernames.h"
#include "common/scriptcalls.h"
#include "dbmanage.h"
#include "ixprobe.h"
#include "lm2button/lm2button.h"
#include "lmlscript.h"
#include "stringmethod.h"
#include "system.h"
#include "tbdata.h"
#include "text.h"
#include "window.h"

namespace
{
// (The names shared with other controls are interned in common/membernames.)
const bool g_interned =
    Lumo2CtrlInternNames({"SetPageStop", "IsCirclePage", "countperpage", "setcountpage", "vertical", "targetname",
                          "setpageto", "GetCurPage", "ReMoveRegDbTable"});

// The two calls made on the target: the first passes the row to start from, the second asks for a
// page count.
constexpr int kRowViewOff = ctrlnames::kRowViewOff;
constexpr int kGetCountPage = ctrlnames::kGetCountPage;

// A method of one integer argument; CFUN_ERR without it.
template <class F> script::Ret withInt(script::MemberArgs& a, F f)
{
    if (a.count() < 1)
        return script::Ret::err();
    // The long from the script is narrowed to int here. Whatever f does, the script gets ok, so a
    // page request that was cut to the range is not reported back.
    f(static_cast<int>(a.toLong(0)));
    return script::Ret::ok();
}

// Page arithmetic runs in 64 bits: page numbers, sizes and stops are any
// int a script gives.
int clampToInt(int64_t v)
{
    // SetPageTo shows the need: from page 1 to INT32_MIN the distance is 2147483649, one more than
    // an int can hold plus one, so it is cut to 2147483647; PageUp then still ends on page 1.
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

// The members are listed by hand, so a field added to the class must be added here and in the
// assignment too, or copies silently start with its default.
LM2PageCtrl::LM2PageCtrl(const LM2PageCtrl& other)
    : Item(), m_ltBtn(other.m_ltBtn), m_rbBtn(other.m_rbBtn), m_text(other.m_text), m_pcType(other.m_pcType),
      m_perPage(other.m_perPage), m_rowCount(other.m_rowCount), m_curPage(other.m_curPage),
      m_pageCount(other.m_pageCount), m_targetName(other.m_targetName), m_circular(other.m_circular),
      m_pageStop(other.m_pageStop)
{
}

// Only this class's own fields are taken over; the Item part keeps its state. Nothing is redrawn
// and no event is raised, since ShowPageNum is not called.
LM2PageCtrl& LM2PageCtrl::operator=(const LM2PageCtrl& other)
{
    if (this == &other)
        return *this;
    m_ltBtn = other.m_ltBtn;
    m_rbBtn = other.m_rbBtn;
    m_text = other.m_text;
    m_pcType = other.m_pcType;
    m_perPage = other.m_perPage;
    m_rowCount = other.m_rowCount;
    m_curPage = other.m_curPage;
    m_pageCount = other.m_pageCount;
    m_targetName = other.m_targetName;
    m_circular = other.m_circular;
    m_pageStop = other.m_pageStop;
    return *this;
}

LM2PageCtrl::~LM2PageCtrl() = default;

// Makes the three children by class name and publishes each as a script variable of the control,
// so that page scripts can reach them as LTBTN, RBBTN and MTEXT.
void LM2PageCtrl::OnCreat()
{
    Item::OnCreat();
    struct Slot
    {
        // A reference to the member itself, so that assigning through the slot fills m_ltBtn,
        // m_rbBtn or m_text even though the loop copies the slot.
        script::VREFT<Item>& ref;
        const char* cls;
        const char* var;
    };
    for (Slot slot : {Slot{m_ltBtn, "LM2Button", "LTBTN"}, Slot{m_rbBtn, "LM2Button", "RBBTN"},
                      Slot{m_text, "text", "MTEXT"}})
    {
        // A child that is already there, as in a copy that shares its children, is kept and not
        // made a second time.
        if (slot.ref)
            continue;
        slot.ref = __NEW(__FILE__, __LINE__, slot.cls, this, true);
        setVar(slot.var, slot.ref.get());
    }
    // Presses of the two buttons come back as "lm2btneventonpress".
    for (Item* b : {m_ltBtn.get(), m_rbBtn.get()})
        if (auto* button = dynamic_cast<LM2Button*>(b))
            button->SetEventToParent(1);
}

// Sizes the children from the control's final size. The direction is read from m_pcType here and
// SetPCType does no layout, so a later "vertical" changes the way the number is written but not
// the places of the children.
void LM2PageCtrl::OnCreated()
{
    Item::OnCreated();
    const int w = getWidth(), h = getHeight();
    if (m_pcType == 0)
    {
        // Buttons are square until they would take more than a third of the width each. At 300 by
        // 40 a button is 40 wide and the text gets 220 from x 40; at 60 by 40 a button is 20 wide
        // and the text keeps 20.
        const int b = std::min(h, w / 3);
        for (Item* button : {m_ltBtn.get(), m_rbBtn.get()})
            if (button)
                button->setSize(b, h);
        if (m_text)
        {
            m_text->setPos(b, 0);
            m_text->setSize(w - 2 * b, h);
        }
    }
    else
    {
        // The same rule turned upright: at 40 by 300 each button is 40 high and the text gets 220
        // from y 40.
        const int b = std::min(w, h / 3);
        for (Item* button : {m_ltBtn.get(), m_rbBtn.get()})
            if (button)
                button->setSize(w, b);
        if (m_text)
        {
            m_text->setPos(0, b);
            m_text->setSize(w, h - 2 * b);
        }
    }
}

// Asks the database manager item, when the window has one, to drop this control's registration,
// then lets go of the children. The request comes first, while the control is still complete.
bool LM2PageCtrl::OnDelete()
{
    if (Window* window = getWindow())
        if (Item* dbm = window->find("G_DBMANAGE", 0))
        {
            // The id is looked up once, on the first deletion that finds a manager, and kept for
            // later ones.
            static const int kRemove = System::hascord("ReMoveRegDbTable", -1);
            // Holds the manager for the length of the call, which runs code of another item.
            script::VREFT<Item> keep(dbm);
            dbm->fun(kRemove, script::ARGS(static_cast<script::ScriptObject*>(this)));
        }
    m_ltBtn = nullptr;
    m_rbBtn = nullptr;
    m_text = nullptr;
    return true;
}

// Works on the children as well as the control, so it has an effect on them only after OnCreat.
// The casts let a child of another class, or a missing one, pass without a change.
void LM2PageCtrl::DefaultView(int style)
{
    setBorderSize(1);
    setBorderColor(0);
    setBgcolor(0xDDDDDD);
    if (m_text)
    {
        m_text->setHalign(50, 0);
        m_text->setValign(50, 0);
        if (auto* text = dynamic_cast<Text*>(m_text.get()))
        {
            text->setXcenter(true);
            text->setYcenter(true);
        }
    }
    for (Item* b : {m_ltBtn.get(), m_rbBtn.get()})
        if (auto* button = dynamic_cast<LM2Button*>(b))
            button->DefaultView(style);
    // Only the second button is aligned here, to the far end; the first stays at the control's
    // origin.
    if (m_rbBtn)
    {
        m_rbBtn->setHalign(100, 0);
        m_rbBtn->setValign(100, 0);
    }
}

// Turns m_rowCount and m_perPage into a page count and redraws. It runs after each row count taken
// from a table, so it replaces a count set earlier through SetCountPage.
void LM2PageCtrl::CountPageNum()
{
    // Rows per page of 0 or less count as one row a page.
    const int perPage = m_perPage > 0 ? m_perPage : 1;
    // The division drops a part page, so a remainder adds one: 25 rows at 10 a page give 2 and
    // then 3, while 20 rows stay at 2. No rows give 0, raised to 1, so an empty table still shows
    // one page.
    m_pageCount = m_rowCount / perPage;
    if (m_rowCount % perPage > 0 || m_pageCount == 0)
        ++m_pageCount;
    // After rows were removed the current page may lie past the end: page 8 of a table that now
    // has 3 pages becomes page 3. A page still in range is kept.
    if (m_curPage > m_pageCount)
        m_curPage = m_pageCount;
    ShowPageNum();
}

// Sets the page count without touching m_rowCount; the next row count from a table works the page
// count out anew.
void LM2PageCtrl::SetCountPage(int n)
{
    m_pageCount = n;
    if (m_curPage > n)
        m_curPage = n;
    ShowPageNum();
}

// Just stores the size. The page count follows at the next row count from a table, and the
// target's first row at the next ShowPageNum, so set this before the table is bound.
void LM2PageCtrl::SetCountPerPage(int n)
{
    m_perPage = n;
}

void LM2PageCtrl::SetPCType(int type)
{
    m_pcType = type;
}

// A null name keeps the former target. The new target is not scrolled until the next ShowPageNum
// looks it up.
void LM2PageCtrl::SetTargetName(const char* name)
{
    if (name)
        m_targetName = name;
}

// Moves back n pages, not below page 1, and redraws even if the page stayed the same.
int LM2PageCtrl::PageUp(int n)
{
    // Circular paging wraps from page 1 whatever n is: with 5 pages and no page stop, PageDown(4)
    // lands on page 5. The two methods cannot call each other endlessly, because PageDown wraps
    // only on the last page and the count here is above 1.
    if (m_circular && m_pageCount > 1 && m_curPage == 1)
    {
        PageDown(m_pageCount - 1);
        return m_pageCount - 1;
    }
    // From page 3 with n of 5 the target is -2, raised to 1, and the step answered is 2, not 5.
    int64_t target = int64_t(m_curPage) - n;
    if (target < 1)
        target = 1;
    const int step = clampToInt(int64_t(m_curPage) - target);
    m_curPage = clampToInt(target);
    ShowPageNum();
    return step;
}

// The mirror of PageUp: it moves forward n pages up to the limit set by the page stop, and on the
// last page of a circular control it goes back to page 1 through PageUp.
int LM2PageCtrl::PageDown(int n)
{
    if (m_circular && m_pageCount > 1 && m_curPage == m_pageCount)
    {
        PageUp(m_pageCount - 1);
        return m_pageCount - 1;
    }
    // With 10 pages and a page stop of 2 the limit is 8, so page 7 with n of 3 goes to 8 and the
    // step is 1.
    const int64_t limit = int64_t(m_pageCount) - m_pageStop;
    int64_t target = int64_t(m_curPage) + n;
    if (target > limit)
        target = limit;
    // Cut to int before the step is worked out, so that the step matches the page that is really
    // stored.
    target = clampToInt(target);
    const int step = clampToInt(target - m_curPage);
    m_curPage = int(target);
    ShowPageNum();
    return step;
}

// Goes through the virtual PageUp and PageDown, so their limits, their redraw and a subclass's
// changes apply here too. Asking for the page already shown does nothing: no event is raised and
// the target is not scrolled.
void LM2PageCtrl::SetPageTo(int page)
{
    if (page < m_curPage)
        PageUp(clampToInt(int64_t(m_curPage) - page));
    else if (page > m_curPage)
        PageDown(clampToInt(int64_t(page) - m_curPage));
}

// Looked up on each use and not remembered, so the target may be created after the control or
// deleted before it. No name, no parent or no match all give null, and callers then leave the
// target out.
Item* LM2PageCtrl::findTarget()
{
    if (m_targetName.GetLength() == 0)
        return nullptr;
    Item* parent = getParent();
    return parent ? parent->find(m_targetName, 0) : nullptr;
}

void LM2PageCtrl::ShowPageNum()
{
    // The page's script runs below and may delete this control; the reference keeps the object
    // alive until the method is done.
    script::VREFT<Item> keep(this);
    char number[64];
    // Page 2 of 5 reads "2/5", or the same on three lines when upright. Two ints of at most 11
    // characters each and the separators fit well within 64.
    std::snprintf(number, sizeof number, m_pcType == 0 ? "%d/%d" : "%d\n/\n%d", m_curPage, m_pageCount);
    if (m_text)
        m_text->setSrc(number);

    // Raised on each redraw, so also when only the count was refreshed and the page stayed. A
    // handler that turns the page enters this method again; the steps below read the members
    // afresh and so use the newer page.
    script::ARGS pages(static_cast<long>(m_curPage), static_cast<long>(m_pageCount));
    scriptprc("OnPageExchange", pages);

    if (!m_circular)
    {
        // The first button is greyed on page 1 and the second on the last page, so a single page
        // greys both. In circular mode neither end is a stop, and the buttons are left alone.
        if (auto* first = dynamic_cast<LM2Button*>(m_ltBtn.get()))
            first->SetDisable(m_curPage == 1);
        if (auto* second = dynamic_cast<LM2Button*>(m_rbBtn.get()))
            second->SetDisable(m_curPage == m_pageCount);
    }

    if (Item* target = findTarget())
    {
        script::VREFT<Item> hold(target);
        // Rows count from 0 and pages from 1: page 3 at 10 rows a page starts at row 20.
        target->fun(kRowViewOff, script::ARGS((long(m_curPage) - 1) * long(m_perPage)));
    }
}

void LM2PageCtrl::GetCountPage()
{
    Item* target = findTarget();
    if (!target)
        return;
    script::VREFT<Item> hold(target);
    // The page count is taken over only from a call that succeeded and gave a value; otherwise the
    // former count stays and nothing is redrawn.
    const script::CFUNRESULT r = target->fun(kGetCountPage, script::Argument());
    if (r.state() == script::CFUNRESULT::OK && r.hasValue())
        SetCountPage(static_cast<int>(r.value()->to_long()));
}

// The common way in for RegDbTableOK, DbTableChang and SelectEnd. Without a table the former row
// and page counts stay as they are.
void LM2PageCtrl::takeRowCount(long tableHandle)
{
    // The database manager hands out a handle for the table's wrapper for
    // the length of the call; an unknown handle is no table.
    xref<TBDATA::CDBTable> table(TBDATA::TableFromHandle(tableHandle));
    if (!table)
        return;
    m_rowCount = table->GetRowCount();
    CountPageNum();
}

const script::MemberTable& LM2PageCtrl::scriptMemberTable()
{
    using M = script::Members<LM2PageCtrl>;
    using script::MemberArgs;
    using script::Ret;
    // Built once, on the first call, and shared by all controls of the class. Most setters pass
    // their value on to the method of the same name, so the checks and conversions live in the
    // method alone.
    static const script::MemberTable t = script::MemberTable::make<LM2PageCtrl, Item>({
        M::event("OnPageExchange", "(page, pages) the page shown changed"),
        M::method("SetPageStop",
                  [](LM2PageCtrl& p, MemberArgs& a) { return withInt(a, [&](int v) { p.m_pageStop = v; }); }).doc("(pages) paging forward stops this many pages before the last"),
        M::method("IsCirclePage", [](LM2PageCtrl& p, MemberArgs& a)
                  { return withInt(a, [&](int v) { p.m_circular = static_cast<unsigned char>(v & 0xFF); }); }).doc("(on) paging past the last page goes to the first and back (the buttons are never greyed)"),
        M::method("defaultview",
                  [](LM2PageCtrl& p, MemberArgs& a) { return withInt(a, [&](int v) { p.DefaultView(v); }); }).doc("(style) gives the control its own look: a grey face with a frame around the page number"),
        M::method("countperpage",
                  [](LM2PageCtrl& p, MemberArgs& a) { return withInt(a, [&](int v) { p.SetCountPerPage(v); }); }).doc("(rows) how many rows one page of the target shows"),
        M::method("setcountpage",
                  [](LM2PageCtrl& p, MemberArgs& a) { return withInt(a, [&](int v) { p.SetCountPage(v); }); }).doc("(pages) how many pages there are"),
        M::method("getcountpage",
                  [](LM2PageCtrl& p, MemberArgs&) -> Ret
                  {
                      p.GetCountPage();
                      return Ret::ok();
                  }).doc("() asks the target how many pages it has and takes that count"),
        M::method("vertical",
                  [](LM2PageCtrl& p, MemberArgs& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The text is read as a boolean and stored as 1 or 0, the two values that
                      // layout and number format tell apart.
                      p.SetPCType(StringMethod::toBoolean(std::string(a.text(0)).c_str()) ? 1 : 0);
                      return Ret::ok();
                  }).doc("(on) \"true\": the page number is written downwards (page, /, count on three lines), for an upright control"),
        M::method("targetname",
                  [](LM2PageCtrl& p, MemberArgs& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.SetTargetName(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  }).doc("(name) the item (a list) that the page control pages"),
        M::method("lm2btneventonpress",
                  [](LM2PageCtrl& p, MemberArgs& a)
                  {
                      return withInt(a,
                                     [&](int id)
                                     {
                                         // The buttons' ids are read at each press, and the id
                                         // that came with the press decides the direction. An id
                                         // of neither button is ignored, and a press moves one
                                         // page.
                                         auto* first = dynamic_cast<LM2Button*>(p.m_ltBtn.get());
                                         auto* second = dynamic_cast<LM2Button*>(p.m_rbBtn.get());
                                         if (first && id == first->GetLM2ID())
                                             p.PageUp(1);
                                         else if (second && id == second->GetLM2ID())
                                             p.PageDown(1);
                                     });
                  }).doc("(button) a press of one of the control's two buttons, by its number: pages back or forward"),
        M::method("setpageto",
                  [](LM2PageCtrl& p, MemberArgs& a) { return withInt(a, [&](int v) { p.SetPageTo(v); }); }).doc("(page) shows that page"),
        // The database manager's calls (its exported ids are these names'):
        // a table arrives as a wrapper handle.
        M::method("RegDbTableOK",
                  [](LM2PageCtrl& p, MemberArgs& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.takeRowCount(a.toLong(0));
                      return Ret::ok();
                  }).doc("(table) takes the page count from the rows of the table DbManage bound to the target"),
        M::method("DbTableChang",
                  [](LM2PageCtrl& p, MemberArgs& a) -> Ret
                  {
                      // All three arguments are required, though only the table and the change
                      // value are used; the row handle is not needed to count rows.
                      if (a.count() < 3)
                          return Ret::err();
                      const int value = static_cast<int>(a.toLong(2));
                      switch (value)
                      {
                      // These three values count the table's rows again.
                      case -1:
                      case 0:
                      case 2: p.takeRowCount(a.toLong(0)); break;
                      // This change leaves the row count, and so the paging, as it was.
                      case 1: break;
                      default:
                          // An unknown value is traced and the call still answers ok.
                          ixprobe::getInstance()->trace("LM2PageCtrl FUN_DBTABLECHANG 未知操作状态%d\n", value);
                          break;
                      }
                      return Ret::ok();
                  }).doc("(table, row, change) the bound table changed: the page count follows its rows"),
        M::method("SelectEnd",
                  [](LM2PageCtrl& p, MemberArgs& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.takeRowCount(a.toLong(0));
                      return Ret::ok();
                  }).doc("(table) the bound table was selected again: the page count follows its rows"),
        M::method("GetCurPage", [](LM2PageCtrl& p, MemberArgs&) { return Ret::integer(p.m_curPage); }).doc("() the page shown"),
        M::setter("defaultview",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("defaultview"), "i"); }).doc("as defaultview(style)"),
        M::setter("IsCirclePage",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("IsCirclePage"), "i"); }).doc("as IsCirclePage(on)"),
        M::setter("setcountpage",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("setcountpage"), "i"); }).doc("as setcountpage(pages)"),
        M::setter("countperpage",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("countperpage"), "i"); }).doc("as countperpage(rows)"),
        M::setter("vertical",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("vertical"), "s"); }).doc("as vertical(on)"),
        M::setter("targetname",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("targetname"), "s"); }).doc("as targetname(name): targetname=\"list\" in a page"),
        M::setter("lm2btneventonpress", [](LM2PageCtrl& p, MemberArgs& a)
                  { return Lumo2CtrlSetByCall(p, a, script::idOf("lm2btneventonpress"), "s"); }).doc("as lm2btneventonpress(button)"),
        M::setter("setpageto",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("setpageto"), "i"); }).doc("as setpageto(page)"),
        M::setter("RegDbTableOK",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("RegDbTableOK"), "i"); }).doc("as RegDbTableOK(table)"),
        M::setter("DbTableChang",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("DbTableChang"), "iii"); }).doc("\"table,row,change\" as DbTableChang"),
        M::setter("SelectEnd",
                  [](LM2PageCtrl& p, MemberArgs& a) { return Lumo2CtrlSetByCall(p, a, script::idOf("SelectEnd"), "i"); }).doc("as SelectEnd(table)"),
    });
    return t;
}
