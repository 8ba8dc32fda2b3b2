// NpcChat: dialogue texts and options from GameUI.mdb.
#include "npcchat.h"

#include <cstdlib>

#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "toolset.h"
#include "util/kscutil.h"

namespace
{
// Turns a dialogue description into database lookups and calls on the page. Show clears the
// previous dialogue, reads the text and role rows, writes one list row per option found and raises
// InitLists last. The role id and both button scripts stay in fields, because RunBtn needs them
// when a button is pressed later. The option rows are held until the next Show or the item's
// deletion, when Reset drops them.
constexpr char kUiDb[] = "GameUI.mdb";

std::string fieldText(const TBDATA::CDBRow& row, int index)
{
    const char* s = row.GetString(index);
    // A std::string must not be built from a null pointer, so a null field becomes empty text.
    return s ? s : "";
}

// A dialogue text: every "%1" becomes a line break.
std::string withBreaks(const std::string& text)
{
    return CGameStatic::TranslateLanguage(text.c_str(), "\n", ',', nullptr);
}
} // namespace

void NpcChat::Reset()
{
    m_ListRows.clear();
    m_iRoleId = -1;
    m_strBtnScript[0].clear();
    m_strBtnScript[1].clear();
}

void NpcChat::Show(int roleId, const char* description)
{
    Reset();
    // Raised before the description is checked, so one that is refused below still leaves the page
    // cleared.
    scriptprc("ClearData");
    if (!description)
        return;
    std::vector<std::string> pieces;
    // Empty pieces are dropped before positions count: "1;;20;31" reads as kind 1, text 20 and
    // option 31.
    for (std::string& p : SplitString(description, ";", 0))
        if (!p.empty())
            pieces.push_back(std::move(p));
    if (pieces.size() < 2 || std::atoi(pieces[0].c_str()) != 1)
        return;
    if (roleId != -1)
        m_iRoleId = roleId;
    const int32_t textId = std::atoi(pieces[1].c_str());
    TBDATA::CDBRow text(kUiDb, "NpcChat_Text", 0, &textId, 0);
    if (!text.IsValid())
        return;
    const std::string title = fieldText(text, 2);
    const std::string body = fieldText(text, 3);
    const int32_t role = m_iRoleId;
    TBDATA::CDBRow server("k_g_server.mdb", "rolesvp", 0, &role, 0);
    TBDATA::CDBRow kind("k_g_server.mdb", "rolescp", 0, &role, 0);
    const std::string roleText = fieldText(server, 3);
    // A role without a row here is reported to the page as kind -1.
    const int roleKind = kind.IsValid() ? kind.GetInt(5) : -1;

    script::ARGS shown(title.c_str());
    shown.add(withBreaks(body).c_str());
    shown.add(-1L);
    shown.add(roleText.c_str());
    shown.add(long{roleKind});
    scriptprc("ShowText", shown);
    const std::string tip = fieldText(text, 4);
    if (!tip.empty())
        scriptprc("ShowTip", script::ARGS(withBreaks(tip).c_str()));

    const std::string roleParam = std::to_string(m_iRoleId);
    for (size_t i = 2; i < pieces.size(); ++i)
    {
        const int32_t optionId = std::atoi(pieces[i].c_str());
        TBDATA::CDBRow option(kUiDb, "NpcChat_Act", 0, &optionId, 0);
        if (!option.IsValid())
            continue;
        // The key is the option's place in the description, so the first option gets 2. In
        // "1;20;31;32", option 32 gets key 3 even if 31 is not found and skipped.
        const int32_t key = int32_t(i);
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kUiDb, "NpcChatList", 0, &key, 1));
        if (!row->IsValid())
            continue;
        // An empty field is not written, so the list row keeps what it held in this column; column
        // 4 below works the same way.
        if (const std::string f1 = fieldText(option, 1); !f1.empty())
            row->SetString(1, f1.c_str());
        std::string filled;
        // Field 2 of the option is fetched with the role id as its parameter text.
        CGameStatic_3d::GetStringFromMdb(filled, kUiDb, "NpcChat_Act", 0, optionId, 2, roleParam.c_str(), ',',
                                         nullptr);
        row->SetString(2, filled.c_str());
        row->SetInt(3, 0);
        if (const std::string f4 = fieldText(option, 4); !f4.empty())
            row->SetString(4, f4.c_str());
        row->Update();
        m_ListRows.push_back(row);
    }

    // The page numbers its buttons 1 and 2, with captions in fields 6 and 8. The scripts, from
    // fields 7 and 9, are stored under 0 and 1, the numbers RunBtn takes.
    for (int button : {1, 2})
    {
        script::ARGS args(long{button});
        args.add(fieldText(text, button == 1 ? 6 : 8).c_str());
        scriptprc("SetBtnText", args);
    }
    m_strBtnScript[0] = fieldText(text, 7);
    m_strBtnScript[1] = fieldText(text, 9);
    // Comes last, when the option rows are written and the button scripts are in place for RunBtn.
    scriptprc("InitLists");
}

void NpcChat::RunBtn(int index)
{
    // Any other number is ignored, which keeps the access to the two-element script array in
    // range.
    if (index != 0 && index != 1)
        return;
    const std::string role = std::to_string(m_iRoleId);
    // This is a separate copy, so a script that calls Show, and with it Reset, doesn't clear the
    // text being run.
    const std::string script =
        CGameStatic::TranslateLanguage(m_strBtnScript[index].c_str(), role.c_str(), ',', nullptr);
    Toolset::RunGameScriptFun(this, script.c_str());
}

bool NpcChat::OnDelete()
{
    // Lets go of the held list rows before the base class handles the deletion.
    Reset();
    return Item::OnDelete();
}

const script::MemberTable& NpcChat::scriptMemberTable()
{
    using M = script::Members<NpcChat>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<NpcChat, Item>({
        M::method("Show",
                  [](NpcChat& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.Show(int(a.toLong(0)), a.cstr(1));
                      return Ret::ok();
                  })
            .doc("(role id, \"kind;text id;option id;...\") shows the dialogue of kind 1: text, tip, buttons "
                 "and the options written to NpcChatList"),
        M::method("RunBtn",
                  [](NpcChat& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.RunBtn(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(index) runs the script of button 0 or 1 with %1 as the role id"),
        M::event("ClearData", "() the dialogue is reset"),
        M::event("ShowText", "(title, text, -1, role text, role kind) the dialogue text"),
        M::event("ShowTip", "(tip) the dialogue's tip text"),
        M::event("SetBtnText", "(button 1 or 2, caption) a button's caption"),
        M::event("InitLists", "() the option rows are written"),
    });
    return t;
}
