// TipManager and SubDlgManager.
#include "tipmanager.h"

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixprobe.h"
#include "scripttools/scripttools.h"
#include "tbdata.h"
#include "toolset.h"
#include "window.h"
#include "winmsgbox.h"

namespace
{
// Turns ScriptCommand rows into tips, filled texts and script runs, and guards a container so that
// one sub-dialog replaces another by priority. A tip travels from its row, through an optional
// script import, to the item named after the row's type, which gets everything in one SetTip call.
// Text requests are filled with a comma as separator and the window as context, and RunContent
// then executes the filled text on the manager. SubDlgManager shares no state with TipManager; the
// priority it remembers decides whether the next Init may replace the dialog.
std::string fieldText(const TBDATA::CDBRow& row, int index)
{
    // The pointer can be null, and a std::string must not be built from null, so such a field
    // reads as empty.
    const char* s = row.GetString(index);
    return s ? s : "";
}
} // namespace

void TipManager::ShowTipFromId(int id, const char* param, Item* tipItem)
{
    // Null has to go before the trace below, which prints param with %s.
    if (!param)
        param = "";
    ixprobe::getInstance()->traceLevel(545, "TipManager::ShowTipFromId id %d param %s \n", id, param);
    const int32_t key = id;
    TBDATA::CDBRow row("game.mdb", "ScriptCommand", 0, &key, 0);
    if (!row.IsValid())
        return;
    // Columns are read by position: 5, 6 and 9 as text, 7 and 8 as numbers. A column inserted
    // before them in the table would shift every read here.
    const int type = row.GetInt(7);
    const std::string field5 = fieldText(row, 5);
    const std::string field6 = fieldText(row, 6);
    const int field8 = row.GetInt(8);
    // Joined to the path as it stands: "tips/" and "a.txt" give "tips/a.txt", while "tips" gives
    // "tipsa.txt".
    const std::string file = fieldText(row, 9);
    // Imported on every call: the file may define the procedures the tip
    // item's page calls.
    if (!file.empty())
        import((m_strScriptPath + file).c_str());
    // Type 3 looks for the item "type3". When it is missing or destroyed the tip is dropped,
    // although the import has already run by then.
    Item* typeItem = find(("type" + std::to_string(type)).c_str(), 0);
    if (!typeItem || typeItem->isDestroyed())
        return;
    // The order of the arguments must match the SetTip event in the member table, since the type
    // items' procedures take them by position.
    script::ARGS args(long{id});
    args.add(param);
    args.add(field5.c_str());
    args.add(field6.c_str());
    args.add(long{field8});
    args.add(static_cast<script::ScriptObject*>(tipItem ? tipItem : this));
    typeItem->scriptprc("SetTip", args);
}

std::string TipManager::FillParamString(const char* text, const char* params)
{
    // With params "sword,5", %1 becomes "sword" and %2 becomes "5".
    return CGameStatic::TranslateLanguage(text, params, ',', getWindow());
}

std::string TipManager::GetContent(int id, int field, const char* params)
{
    return ScriptCommand::GetCommandText(id, field, params, ',', getWindow());
}

void TipManager::RunContent(int id, int field, const char* params)
{
    // Kept in a local so that the pointer from c_str() stays valid for the whole script run.
    const std::string text = GetContent(id, field, params);
    Toolset::RunGameScriptFun(this, text.c_str());
}

script::ScriptObject* TipManager::Self()
{
    if (CGameBody* self = CGameBody::SelfBody())
        return self;
    MessageBoxA(nullptr, "TipManager::script_getvalue 没有找到self selfid为", "错误", MB_OK);
    // Script always gets an object from the getter, but in this case it is not a game body.
    return this;
}

const script::MemberTable& TipManager::scriptMemberTable()
{
    using M = script::Members<TipManager>;
    using script::MemberArgs;
    using script::Ret;
    // Built once, on the first call, and shared by all managers; the lambdas therefore take the
    // manager as a parameter and capture nothing.
    static const script::MemberTable t = script::MemberTable::make<TipManager, Item>({
        M::method("SetPath",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A null argument clears the path, so files are then named by the row's text
                      // alone.
                      m.m_strScriptPath = a.cstr(0) ? a.cstr(0) : "";
                      return Ret::ok();
                  })
            .doc("(path) the folder text the tips' script files are named in (no separator added)"),
        M::method("ShowTipFromId",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const char* param = a.count() >= 2 && a.cstr(1) ? a.cstr(1) : "";
                      // The cast gives null for a null object as well as for one that is not an
                      // Item, so ShowTipFromId has a single fallback case.
                      Item* item = a.count() >= 3 ? dynamic_cast<Item*>(a.object(2)) : nullptr;
                      m.ShowTipFromId(int(a.toLong(0)), param, item);
                      return Ret::ok();
                  })
            .doc("(id[, param[, item]]) hands the tip of the ScriptCommand row to its child \"type\"+N (SetTip)"),
        M::method("GetContent",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      return Ret::text(m.GetContent(int(a.toLong(0)), int(a.toLong(1)), a.cstr(2)));
                  })
            .doc("(id, field, params) the ScriptCommand field's text, placeholders filled"),
        M::method("RunContent",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The script's own outcome is not passed on; ok only means that there were
                      // enough arguments.
                      m.RunContent(int(a.toLong(0)), int(a.toLong(1)), a.cstr(2));
                      return Ret::ok();
                  })
            .doc("(id, field, params) runs the filled ScriptCommand field as script on the manager"),
        M::method("FillParamString",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return Ret::text(m.FillParamString(a.cstr(0), a.cstr(1)));
                  })
            .doc("(text, params) %1, %2... from the comma-separated parameters, %[f,args] calls made"),
        M::method("FillParamStringEx",
                  [](TipManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Same call as in FillParamString, so a change to one entry has to be
                      // repeated in the other to keep them equal.
                      return Ret::text(m.FillParamString(a.cstr(0), a.cstr(1)));
                  })
            .doc("(text, params) the same as FillParamString"),
        M::getter("self", [](TipManager& m) { return Ret::object(m.Self()); })
            .doc("the player's own game body; without one an error box and the manager itself"),
        M::event("SetTip", "(id, param, text5, text6, number8, item) called on the tip's type item"),
    });
    return t;
}

void SubDlgManager::Init(int id, const char* text, const char* container, const char* className, int priority)
{
    // Both names are needed to find the box and create the dialog; a null text is allowed and
    // handled further down.
    if (!container || !className)
        return;
    // The dialog shown closed itself (or its container is gone): any
    // priority may come next.
    if (ScriptTools::GetItemActiveChildCount(container) == 0)
        m_iPriority = 0;
    const int current = m_iPriority;
    // An equal priority replaces the dialog, except that 60 and 70 keep the one already shown.
    // With 50 shown, 40 is refused while 50 and 60 replace it; with 60 shown, another 60 is
    // refused and 70 replaces it. An empty container counts as 0, so a negative priority is
    // refused even then.
    if (priority < current || (priority == current && (priority == 60 || priority == 70)))
        return;
    Window* w = getWindow();
    Item* box = w ? w->find(container, 5) : nullptr;
    // Tested before anything is deleted or the new priority stored, so a missing container does
    // not raise m_iPriority.
    if (!box || box->isDestroyed())
        return;
    // Must come before the new dialog is created: it clears all children of the box and would take
    // the new one with it.
    box->delAllChild();
    // Stored before the dialog's procedure runs, so an Init made from inside that procedure is
    // compared with the new priority.
    m_iPriority = priority;
    Item* dialog = box->__NEW(__FILE__, __LINE__, className, box, false);
    if (!dialog)
        return;
    script::ARGS args(long{id});
    args.add(text ? text : "");
    dialog->scriptprc(className, args);
}

const script::MemberTable& SubDlgManager::scriptMemberTable()
{
    using M = script::Members<SubDlgManager>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<SubDlgManager, Item>({
        M::method("Init",
                  [](SubDlgManager& m, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      m.Init(int(a.toLong(0)), a.cstr(1), a.cstr(2), a.cstr(3), int(a.toLong(4)));
                      // Also ok when Init refused the dialog or found no container; the page
                      // cannot tell from this result whether one was shown.
                      return Ret::ok();
                  })
            .doc("(id, text, container, class, priority) a new sub-dialog of the class in the container, "
                 "its procedure of the class's name called with (id, text), unless the one shown ranks higher"),
    });
    return t;
}
