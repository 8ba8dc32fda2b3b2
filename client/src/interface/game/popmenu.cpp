// PopMenu and GamingTip.
#include "popmenu.h"

#include <cstdlib>

#include "d3dx9math.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamelib/smallmap/mappixels.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixprobe.h"
#include "toolset.h"
#include "util/kscutil.h"
#include "window.h"
#include "winmsgbox.h"

// Opens the menu in three steps: place it, keep the character and the command ids, then hand the
// page one AddList per command. The parameter text is kept because it fills the labels now and the
// chosen script later, in DisposeCommand.
void PopMenu::AddListAll(const char* list, Item* captain, const char* params)
{
    m_strParam = params ? params : "";
    // atoi stops at the first character that is no digit, so "1234,7" gives role 1234. An empty
    // text gives 0, which is not -10, so the menu is still placed through the role lookup.
    const int role = std::atoi(m_strParam.c_str());
    if (role != -10)
    {
        D3DXVECTOR3 head(0, 0, 0);
        ScriptCommand::GetUserScreenPos(role, 0, &head);
        // Behind the camera the head projects to -FLT_MAX: held far off the
        // screen like every map position.
        smallmap::PlaceTrunc(this, head.x, head.y);
    }
    // Stored before the first AddList, so that page code run by it can already read the captain.
    m_pCaptain = captain;
    m_Commands.clear();
    // Empty pieces are dropped before numbering: "0;;12" becomes "0" and "12", and 12 gets index
    // 1. An empty or null list leaves no pieces and ends in the deletion below.
    for (std::string& piece : SplitString(list ? list : "", ";", 0))
        if (!piece.empty())
            m_Commands.push_back(std::move(piece));
    // The first piece is a marker, not a command. The emptiness test has to come first, as it
    // guards the access to element 0.
    if (m_Commands.empty() || std::atoi(m_Commands[0].c_str()) != 0)
    {
        del();
        return;
    }
    // Starts behind the marker. The index sent to the page is the one DisposeCommand expects back:
    // "0;12;15" gives AddList(1, label of 12) and AddList(2, label of 15), and DisposeCommand(2)
    // then runs the script of 15.
    for (size_t i = 1; i < m_Commands.size(); ++i)
    {
        const std::string label = ScriptCommand::GetCommandText(std::atoi(m_Commands[i].c_str()), 1,
                                                                m_strParam.c_str(), ',', getWindow());
        script::ARGS args{long(i)};
        args.add(label.c_str());
        scriptprc("AddList", args);
    }
}

void PopMenu::DisposeCommand(int index)
{
    if (index < 0 || size_t(index) >= m_Commands.size())
        return;
    // The script is filled into a string of its own before it runs, so it does not depend on
    // m_Commands or m_strParam, which the script could change through AddListAll.
    const std::string text = ScriptCommand::GetCommandText(std::atoi(m_Commands[size_t(index)].c_str()), 2,
                                                           m_strParam.c_str(), ',', nullptr);
    ixprobe::getInstance()->trace("popmenu %s\n", text.c_str());
    // The menu lives through its own command, then goes.
    script::VREFT<PopMenu> keep(this);
    Toolset::RunGameScriptFun(this, text.c_str());
    // The command may already have deleted the menu, and del must not run a second time. The
    // reference held above is what keeps this test possible after such a deletion.
    if (!isDestroyed())
        del();
}

// Looks the body up anew on each read of "self". The fallback to the menu means a script gets an
// object to work on even when there is no body; the message box holds up the caller until it is
// closed.
script::ScriptObject* PopMenu::Self()
{
    if (CGameBody* self = CGameBody::SelfBody())
        return self;
    MessageBoxA(nullptr, "PopMenu::script_getvalue 没有找到self ", "错误", MB_OK);
    return this;
}

script::ScriptObject* PopMenu::Captain()
{
    // A character that was never given and one destroyed since both read as none and end in the
    // error box.
    if (Item* captain = m_pCaptain.get())
        return captain;
    MessageBoxA(nullptr, "PopMenu::script_getvalue 用了captain但是没有传过来captain指针", "错误", MB_OK);
    return this;
}

const script::MemberTable& PopMenu::scriptMemberTable()
{
    using M = script::Members<PopMenu>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<PopMenu, Item>({
        M::method("AddListAll",
                  [](PopMenu& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // An object that is not an Item casts to null: the menu opens all the same,
                      // and the lack shows only when a script reads "captain".
                      m.AddListAll(a.cstr(0), dynamic_cast<Item*>(a.object(1)), a.cstr(2));
                      return Ret::ok();
                  })
            .doc("(\"0;id;id...\", character, params) the menu's entries (AddList) at the head of the role "
                 "the "
                 "parameters begin with (-10: where the page put it); another first piece deletes the menu"),
        M::method("DisposeCommand",
                  [](PopMenu& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.DisposeCommand(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(index) runs the entry's command script on the menu and deletes the menu"),
        M::getter("self", [](PopMenu& m) { return Ret::object(m.Self()); })
            .doc("the player's own game body; without one an error box and the menu itself"),
        M::getter("captain", [](PopMenu& m) { return Ret::object(m.Captain()); })
            .doc("the character the menu was opened for; without one an error box and the menu itself"),
        M::event("AddList", "(index, label) one entry of the menu"),
    });
    return t;
}

// Only stores; nothing is looked up or run yet. ShowText and the two answers each fetch their text
// when called, so they use the values of the latest SetParam.
void GamingTip::SetParam(int command, const char* params, Item* target)
{
    m_iTipCmd = command;
    m_strParam = params ? params : "";
    m_pTarget = target;
}

void GamingTip::ShowText()
{
    // Column 1 is run here as a script on the tip itself, whereas PopMenu takes the same column as
    // a label to show.
    const std::string text = ScriptCommand::GetCommandText(m_iTipCmd, 1, m_strParam.c_str(), ',', nullptr);
    Toolset::RunGameScriptFun(this, text.c_str());
}

// Shared by PressOk (column 2) and PressCancel (column 3). It does not delete the tip, unlike a
// choice in PopMenu.
void GamingTip::RunOnTarget(int column)
{
    const std::string text =
        ScriptCommand::GetCommandText(m_iTipCmd, column, m_strParam.c_str(), ',', nullptr);
    // With no target given, or one destroyed meanwhile, the answer is dropped and no script runs.
    if (Item* target = m_pTarget.get())
        Toolset::RunGameScriptFun(target, text.c_str());
}

const script::MemberTable& GamingTip::scriptMemberTable()
{
    using M = script::Members<GamingTip>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GamingTip, Item>({
        M::method("SetParam",
                  [](GamingTip& g, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      g.SetParam(int(a.toLong(0)), a.cstr(1), dynamic_cast<Item*>(a.object(2)));
                      return Ret::ok();
                  })
            .doc("(command id, params, target) the tip's ScriptCommand row, its parameters and the item its "
                 "answers run on"),
        M::method("ShowText",
                  [](GamingTip& g, MemberArgs&)
                  {
                      g.ShowText();
                      return Ret::ok();
                  })
            .doc("() runs the row's filled column 1 on the tip"),
        M::method("PressOk",
                  [](GamingTip& g, MemberArgs&)
                  {
                      g.PressOk();
                      return Ret::ok();
                  })
            .doc("() runs the row's filled column 2 on the target"),
        M::method("PressCancel",
                  [](GamingTip& g, MemberArgs&)
                  {
                      g.PressCancel();
                      return Ret::ok();
                  })
            .doc("() runs the row's filled column 3 on the target"),
    });
    return t;
}
