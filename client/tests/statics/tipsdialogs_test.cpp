// Tips, sub-dialogs and the NPC dialogue through gml in a window over the
// fixture databases: texts filled from parameters and embedded calls, tips
// of ScriptCommand rows handed to their type items with the row's script
// file imported first, the own body as "self", sub-dialogs replaced by
// priority, and dialogues whose options land in NpcChatList and whose
// buttons run their scripts with the role id.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "interface/game/popmenu.h"
#include "interface/npcchat/npcchat.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "lm3dcamera.h"
#include "gamelib/smallmap/mappixels.h"
#include "interface/tipmanager/tipmanager.h"
#include "staticsworld.h"

namespace
{
using staticsworld::kUiDb;

class TipsAndDialogs : public staticsworld::Scene
{
protected:
    script::VREF run(const std::string& text) { return window->lml(text.c_str(), nullptr, true); }
    std::string text(const std::string& expr)
    {
        script::VREF v = run(expr);
        return v ? std::string(v->to_string()) : "<none>";
    }
    long num(const std::string& expr)
    {
        script::VREF v = run(expr);
        return v ? v->to_long() : -999;
    }
    // The result of a member call made from C++, for the argument rules.
    script::CFUNRESULT call(script::ScrivoObject* o, const char* name, const script::ARGS& args)
    {
        return o->fun(name, args);
    }
    template <class T> T* object(const char* name)
    {
        return dynamic_cast<T*>(window->getObjectOfValue(name));
    }
};

TEST_F(TipsAndDialogs, PlaceholdersAreFilledFromParametersAndEmbeddedCalls)
{
    run("tm = new TipManager;");
    struct Case
    {
        const char* text;
        const char* params;
        const char* filled;
    } cases[] = {
        {"HP %1/%2", "30,100", "HP 30/100"},
        // An empty parameter text is one empty parameter.
        {"a%1b%2c", "", "ab%2c"},
        // No escape: a lone "%" stays.
        {"50% of %1", "x", "50% of x"},
        {"say %[hello,Bob] now", "", "say hi Bob now"},
        // A call that answers nothing keeps its group.
        {"keep %[silent,a] it", "", "keep %[silent,a] it"},
    };
    run("void hello(n) { return \"hi \" + n; } void silent(n) { }");
    for (const Case& c : cases)
        for (const char* method : {"FillParamString", "FillParamStringEx"})
        {
            auto* tm = object<TipManager>("tm");
            ASSERT_NE(tm, nullptr);
            script::ARGS args(c.text);
            args.add(c.params);
            script::CFUNRESULT r = call(tm, method, args);
            ASSERT_TRUE(r.hasValue()) << method << " " << c.text;
            EXPECT_EQ(std::string(r.to_scriptobject()->to_string()), c.filled) << method << " " << c.text;
        }
    // The screen's translation comes first.
    screen->lml("void TranslateLanguage(t) { if (t == \"key_hp\") return \"HP %1\"; }");
    EXPECT_EQ(text("return tm.FillParamString(\"key_hp\", \"7\");"), "HP 7");
}

TEST_F(TipsAndDialogs, ArgumentCountsBelowTheMinimumAreRefused)
{
    run("tm = new TipManager; sd = new SubDlgManager;");
    auto* tm = object<TipManager>("tm");
    auto* sd = object<SubDlgManager>("sd");
    ASSERT_NE(tm, nullptr);
    ASSERT_NE(sd, nullptr);
    struct Case
    {
        script::ScrivoObject* o;
        const char* method;
        int minimum;
    } cases[] = {{tm, "SetPath", 1},
                 {tm, "ShowTipFromId", 1},
                 {tm, "FillParamString", 2},
                 {tm, "FillParamStringEx", 2},
                 {tm, "GetContent", 3},
                 {tm, "RunContent", 3},
                 {sd, "Init", 5}};
    for (const Case& c : cases)
    {
        script::ARGS fewer;
        for (int i = 0; i + 1 < c.minimum; ++i)
            fewer.add(1L);
        EXPECT_TRUE(call(c.o, c.method, fewer).isError()) << c.method;
    }
    EXPECT_TRUE(tm->m_strScriptPath.empty());
    EXPECT_EQ(sd->m_iPriority, 0);
}

TEST_F(TipsAndDialogs, ATipGoesToItsTypeItemAfterItsScriptFileIsImported)
{
    const std::string folder = staticsworld::world().root + "tips/";
    std::filesystem::create_directories(folder);
    staticsworld::writeFile(folder + "tip1.gml", "void fromTipFile() { return 77; }");
    run("tm = new TipManager { var type1 = new Item { name(\"type1\"); var got = \"\"; "
        "void SetTip(id, p, a, b, n, item) { got = got + id + \"|\" + p + \"|\" + a + \"|\" + b + \"|\" + n "
        "+ "
        "\"|\" + (item == tm) + \";\"; } }; };"
        "other = new Item;");
    auto* tm = object<TipManager>("tm");
    ASSERT_NE(tm, nullptr);
    // The path is put before the file name as it stands.
    run("tm.SetPath(\"" + folder + "\"); tm.ShowTipFromId(10);");
    EXPECT_EQ(text("return tm.type1.got;"), "10||first|second|42|1;");
    EXPECT_EQ(num("return tm.fromTipFile();"), 77);
    // A non-item third argument counts as missing; an item is passed on.
    run("tm.type1.got = \"\"; tm.ShowTipFromId(10, \"p\", 5); tm.ShowTipFromId(10, \"q\", other);");
    EXPECT_EQ(text("return tm.type1.got;"), "10|p|first|second|42|1;10|q|first|second|42|0;");
    // Empty fields give empty texts; no type item, or no row: nothing.
    run("tm.type1.got = \"\"; tm.ShowTipFromId(21); tm.ShowTipFromId(20); tm.ShowTipFromId(999);");
    EXPECT_EQ(text("return tm.type1.got;"), "21||||7|1;");
}

TEST_F(TipsAndDialogs, TheScriptFileNameIsThePathFollowedByTheField)
{
    // Where the import looks: a path without its final separator is joined
    // as it stands.
    const std::string root = staticsworld::world().root;
    std::filesystem::create_directories(root + "script/tips");
    staticsworld::writeFile(root + "script/tips/tip1.gml", "void which() { return \"in folder\"; }");
    staticsworld::writeFile(root + "script/tipstip1.gml", "void which() { return \"joined\"; }");
    struct Case
    {
        std::string path;
        const char* which;
    } cases[] = {{root + "script/tips/", "in folder"}, {root + "script/tips", "joined"}};
    for (const Case& c : cases)
    {
        run("tm = new TipManager { var type1 = new Item { name(\"type1\"); void SetTip(a, b, c, d, e, f) { } "
            "}; };");
        run("tm.SetPath(\"" + c.path + "\"); tm.ShowTipFromId(10);");
        EXPECT_EQ(text("return tm.which();"), c.which) << c.path;
        run("tm.del();");
    }
}

TEST_F(TipsAndDialogs, ContentIsAFilledCommandFieldAndCanBeRun)
{
    run("tm = new TipManager; ran = \"\";");
    EXPECT_EQ(text("return tm.GetContent(10, 2, \"30,100\");"), "HP 30/100");
    run("tm.RunContent(10, 1, \"done\");");
    EXPECT_EQ(text("return tm.ran;"), "done");
    EXPECT_TRUE(boxes.empty());
    // No row: the field reader's box and an empty text.
    EXPECT_EQ(text("return tm.GetContent(999, 2, \"\");"), "");
    EXPECT_EQ(Boxes("ScriptCommand"), 1);
}

TEST_F(TipsAndDialogs, SelfIsTheOwnBodyElseABoxAndTheManager)
{
    run("tm = new TipManager;");
    ASSERT_EQ(CGameBody::SelfBody(), nullptr);
    EXPECT_EQ(run("return tm.self;").get(), window->getObjectOfValue("tm"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "TipManager::script_getvalue 没有找到self selfid为");
    EXPECT_EQ(boxes[0].caption, "错误");
    run("body = new CGameBody; body.MyIsSelf();");
    const size_t before = boxes.size();
    EXPECT_EQ(run("return tm.self;").get(), window->getObjectOfValue("body"));
    EXPECT_EQ(boxes.size(), before);
    run("body.del();");
}

TEST_F(TipsAndDialogs, SubDialogsReplaceEachOtherByPriority)
{
    run("box = new Item; box.name(\"dlgbox\"); sd = new SubDlgManager; rec = new Item { var shown = \"\"; "
        "};");
    auto* sd = object<SubDlgManager>("sd");
    ASSERT_NE(sd, nullptr);
    ASSERT_NE(window->find("dlgbox", 5), nullptr);
    // The class's procedure of its own name is called with (id, text).
    run("class Dlg Item { void Dlg(id, t) { rec.shown = rec.shown + id + t + \";\"; } };");
    struct Step
    {
        int priority;
        bool taken;
    } steps[] = {{60, true}, {60, false}, {61, true}, {50, false}};
    int n = 0;
    std::string expected;
    for (const Step& s : steps)
    {
        ++n;
        run("sd.Init(" + std::to_string(n) + ", \"d\", \"dlgbox\", \"Dlg\", " + std::to_string(s.priority) +
            ");");
        if (s.taken)
            expected += std::to_string(n) + "d;";
        EXPECT_EQ(text("return rec.shown;"), expected) << n;
        EXPECT_EQ(num("return box.getChildCount();"), 1) << n;
    }
    EXPECT_EQ(sd->m_iPriority, 61);
    // An equal priority other than 60 or 70 replaces.
    sd->m_iPriority = 50;
    run("sd.Init(9, \"e\", \"dlgbox\", \"Dlg\", 50);");
    EXPECT_EQ(text("return rec.shown;"), expected + "9e;");
    // The dialog closed itself: any priority, even 0.
    window->find("dlgbox", 5)->delAllChild();
    run("sd.Init(10, \"z\", \"dlgbox\", \"Dlg\", 0);");
    EXPECT_EQ(text("return rec.shown;"), expected + "9e;10z;");
    EXPECT_EQ(sd->m_iPriority, 0);
    // No container: the priority stays (after the empty-count reset);
    // a class that cannot be made leaves the new priority.
    sd->m_iPriority = 30;
    run("sd.Init(11, \"x\", \"nosuchbox\", \"Dlg\", 40);");
    EXPECT_EQ(sd->m_iPriority, 0);
    run("sd.Init(12, \"y\", \"dlgbox\", \"NoSuchClass\", 45);");
    EXPECT_EQ(sd->m_iPriority, 45);
    EXPECT_EQ(num("return box.getChildCount();"), 0);
}

// The page's procedures record what the dialogue tells them.
constexpr const char* kChatPage = "chat = new NpcChat { var log = \"\"; var bought = 0; var left = 0;"
                                  " void ClearData() { log = log + \"clear;\"; }"
                                  " void ShowText(t, s, m, r, k) { log = log + \"text:\" + t + \"|\" + s + "
                                  "\"|\" + m + \"|\" + r + \"|\" + k + \";\"; }"
                                  " void ShowTip(t) { log = log + \"tip:\" + t + \";\"; }"
                                  " void SetBtnText(n, c) { log = log + \"btn\" + n + \":\" + c + \";\"; }"
                                  " void InitLists() { log = log + \"lists;\"; } };";

std::string listText(int key, int field)
{
    TBDATA::CDBRow r = staticsworld::row(kUiDb, "NpcChatList", key);
    const char* s = r.GetString(field);
    return r.IsValid() ? (s ? s : "") : "<no row>";
}

TEST_F(TipsAndDialogs, ADialogueShowsItsTextTipButtonsAndOptions)
{
    run(kChatPage);
    auto* chat = object<NpcChat>("chat");
    ASSERT_NE(chat, nullptr);
    run("chat.Show(2, \"1;5;;7\");");
    EXPECT_EQ(text("return chat.log;"),
              "clear;text:Smith|a\nb|-1|npc_smith|101;tip:tip\nline;btn1:Buy;btn2:Bye;lists;");
    // "1;5;;7": one option, at the key of its position.
    EXPECT_EQ(listText(2, 1), "seven");
    EXPECT_EQ(listText(2, 2), "ask 2");
    EXPECT_EQ(listText(2, 4), "x7");
    EXPECT_EQ(chat->m_ListRows.size(), 1u);
    EXPECT_EQ(chat->m_iRoleId, 2);

    // The page's list control holds the rows it shows. Option 9 has no row:
    // key 2 keeps what it held, key 3 gets option 8.
    TBDATA::CDBRow shown = staticsworld::row(kUiDb, "NpcChatList", 2);
    ASSERT_TRUE(shown.IsValid());
    run("chat.log = \"\"; chat.Show(-1, \"1;6;9;8\");");
    EXPECT_EQ(text("return chat.log;"), "clear;text:Plain|hello|-1||-1;btn1:;btn2:;lists;");
    EXPECT_EQ(listText(2, 2), "ask 2");
    EXPECT_EQ(listText(3, 2), "role -1 here");
    EXPECT_EQ(listText(3, 1), "");
    EXPECT_EQ(chat->m_iRoleId, -1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TipsAndDialogs, OtherKindsAndMissingTextsOnlyReset)
{
    run(kChatPage);
    auto* chat = object<NpcChat>("chat");
    ASSERT_NE(chat, nullptr);
    // A text id without a row keeps the role (it is stored before the
    // text is read); the other forms stop before.
    const struct
    {
        const char* description;
        int role;
    } cases[] = {{"2;5;7", -1}, {"1", -1}, {"1;404;7", 4}, {";;", -1}, {"", -1}};
    for (const auto& c : cases)
    {
        const char* d = c.description;
        run("chat.Show(2, \"1;5;7\"); chat.log = \"\";");
        ASSERT_EQ(chat->m_iRoleId, 2);
        run(std::string("chat.Show(4, \"") + d + "\");");
        EXPECT_EQ(text("return chat.log;"), "clear;") << d;
        EXPECT_EQ(chat->m_iRoleId, c.role) << d;
        EXPECT_TRUE(chat->m_ListRows.empty()) << d;
        EXPECT_TRUE(chat->m_strBtnScript[0].empty()) << d;
    }
    EXPECT_TRUE(call(chat, "Show", script::ARGS(2L)).isError());
    EXPECT_TRUE(call(chat, "RunBtn", script::ARGS()).isError());
}

TEST_F(TipsAndDialogs, ButtonsRunTheirScriptsWithTheRoleId)
{
    run(kChatPage);
    run("chat.RunBtn(0); chat.RunBtn(1);");
    // Before any dialogue both scripts are empty: nothing ran.
    EXPECT_EQ(num("return chat.bought;"), 0);
    run("chat.Show(2, \"1;5;7\"); chat.RunBtn(0);");
    EXPECT_EQ(num("return chat.bought;"), 2);
    run("chat.RunBtn(1); chat.RunBtn(2); chat.RunBtn(-1);");
    EXPECT_EQ(num("return chat.left;"), 2);
    run("chat.Show(-1, \"1;5\"); chat.RunBtn(1);");
    EXPECT_EQ(num("return chat.left;"), -1);
    // Deleting the item drops the rows it wrote last and calls no page
    // procedure.
    run("chat.log = \"\";");
    auto* chat = object<NpcChat>("chat");
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->m_strBtnScript[1].empty());
    script::VREFT<NpcChat> held(chat);
    const long cleared = num("return rec.cleared;");
    run("chat.del();");
    EXPECT_TRUE(held->m_strBtnScript[1].empty());
    EXPECT_EQ(held->m_iRoleId, -1);
    EXPECT_TRUE(held->m_ListRows.empty());
    EXPECT_EQ(num("return rec.cleared;"), cleared);
}

// A menu whose page records its entries.
constexpr const char* kMenuPage =
    "chosen = \"\"; cancelled = 0; entries = \"\"; void picked(t) { chosen = t; }"
    " void dropped(n) { cancelled = n; } void listed(i, label) { entries = entries + i + \":\" + label + "
    "\";\"; }"
    "menu = new PopMenu { void AddList(i, label) { listed(i, label); } };";

TEST_F(TipsAndDialogs, AMenuListsItsCommandsAndRunsTheChosenOne)
{
    run(kMenuPage);
    script::VREFT<PopMenu> menu(object<PopMenu>("menu"));
    ASSERT_NE(menu.get(), nullptr);
    run("menu.pos(33, 44); hero = new Item; menu.AddListAll(\"0;12;14\", hero, \"-10,Bob\");");
    EXPECT_EQ(text("return entries;"), "1:talk to Bob;2:trade;");
    // -10 keeps the page's place.
    EXPECT_EQ(menu->getX(), 33);
    EXPECT_EQ(menu->getY(), 44);
    EXPECT_EQ(run("return menu.captain;").get(), window->getObjectOfValue("hero"));
    // Outside the list: nothing, the menu stays.
    run("menu.DisposeCommand(3); menu.DisposeCommand(-1);");
    EXPECT_FALSE(menu->isDestroyed());
    run("menu.DisposeCommand(2);");
    EXPECT_TRUE(menu->isDestroyed());
    EXPECT_EQ(text("return chosen;"), "14 Bob");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TipsAndDialogs, AListNotBeginningWithZeroDeletesTheMenu)
{
    for (const char* list : {"5;12;14", "", ";;"})
    {
        run(kMenuPage);
        script::VREFT<PopMenu> menu(object<PopMenu>("menu"));
        ASSERT_NE(menu.get(), nullptr);
        run(std::string("menu.AddListAll(\"") + list + "\", 0, \"-10\");");
        EXPECT_TRUE(menu->isDestroyed()) << list;
        EXPECT_EQ(text("return entries;"), "") << list;
    }
}

TEST_F(TipsAndDialogs, AMenuIsPlacedAtItsCharactersHeadOnTheScreen)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    display->set_Camera(camera.get());
    camera->MakePosDirUp(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    user(21, 1.5f, 0.25f, 5.0f);
    user(22, 0, -1, -20); // behind the camera
    D3DXVECTOR3 head(0, 0, 0);
    ScriptCommand::GetUserScreenPos(21, 0, &head);
    ASSERT_GT(head.x, 0.0f);
    struct Case
    {
        const char* params;
        int x, y;
    } cases[] = {
        {"21,a", *smallmap::TruncPixel(head.x), *smallmap::TruncPixel(head.y)},
        {"99", 0, 0}, // nobody: the origin
        {"22", -smallmap::kFarPixels, -smallmap::kFarPixels},
    };
    for (const Case& c : cases)
    {
        run(kMenuPage);
        auto* menu = object<PopMenu>("menu");
        ASSERT_NE(menu, nullptr);
        run(std::string("menu.pos(7, 7); menu.AddListAll(\"0;14\", 0, \"") + c.params + "\");");
        EXPECT_EQ(menu->getX(), c.x) << c.params;
        EXPECT_EQ(menu->getY(), c.y) << c.params;
        run("menu.del();");
    }
    display->set_Camera(nullptr);
}

TEST_F(TipsAndDialogs, MenuPartnersThatAreMissingOrGoneShowTheBoxAndGiveTheMenu)
{
    run(kMenuPage);
    run("hero = new Item; menu.AddListAll(\"0;14\", 5, \"-10\");");
    auto* menu = object<PopMenu>("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(run("return menu.captain;").get(), static_cast<script::ScriptObject*>(menu));
    EXPECT_EQ(run("return menu.self;").get(), static_cast<script::ScriptObject*>(menu));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "PopMenu::script_getvalue 用了captain但是没有传过来captain指针");
    EXPECT_EQ(boxes[1].text, "PopMenu::script_getvalue 没有找到self ");
    EXPECT_EQ(boxes[1].caption, "错误");
    // A character deleted after the menu opened reads as none.
    run("menu.AddListAll(\"0;14\", hero, \"-10\"); hero.del();");
    EXPECT_EQ(run("return menu.captain;").get(), static_cast<script::ScriptObject*>(menu));
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(call(menu, "AddListAll", script::ARGS(1L, 2L)).isError());
    EXPECT_TRUE(call(menu, "DisposeCommand", script::ARGS()).isError());
}

TEST_F(TipsAndDialogs, ATipsAnswersRunOnItsTarget)
{
    // The answers call the window's procedures from the target's context.
    run(std::string(kMenuPage) + "gtip = new GamingTip; aim = new Item { var mine = 1; };"
                                 "gtip.SetParam(12, \"a,Ann\", aim);");
    run("gtip.PressOk();");
    EXPECT_EQ(text("return chosen;"), "12 Ann");
    run("gtip.PressCancel();");
    EXPECT_EQ(num("return cancelled;"), 12);
    // A target that is no item, or one deleted since: nothing runs.
    run("cancelled = 0; chosen = \"\"; gtip.SetParam(14, \"\", 3); gtip.PressCancel(); gtip.PressOk();");
    EXPECT_EQ(num("return cancelled;"), 0);
    EXPECT_EQ(text("return chosen;"), "");
    run("gtip.SetParam(14, \"\", aim); aim.del(); gtip.PressCancel();");
    EXPECT_EQ(num("return cancelled;"), 0);
    auto* tip = object<GamingTip>("gtip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->m_pTarget.get(), nullptr);
    EXPECT_TRUE(call(tip, "SetParam", script::ARGS(1L, 2L)).isError());
}

TEST_F(TipsAndDialogs, TheTipsFirstColumnRunsOnTheTip)
{
    run("tip = new GamingTip { var ran = \"\"; }; tip.SetParam(10, \"shown\", 0); tip.ShowText();");
    EXPECT_EQ(text("return tip.ran;"), "shown");
}
} // namespace
