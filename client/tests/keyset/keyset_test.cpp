// The key settings panel through the real runtime: a page-made "GameInput"
// in a window bound to a headless native window, a page-made "KeySetMgr"
// registered as its key user, keys and joystick buttons injected through
// the window layer and the DirectInput layer, the panel's tables in Access
// stand-in files (tests/fixtures/keysetui.sql, keysetclinet.sql) and the
// settings file in a folder of the program's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dinputtest.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/gameinput.h"
#include "inputdevices.h"
#include "inputuser.h"
#include "interface/game/keyset/keyset.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "lumofile.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "wintime.h"
#include "support/testwindow.h"

namespace
{
using testwin::pump;
using testwin::windowClass;

constexpr char kUiDb[] = "GameUI.mdb";
constexpr char kClientDb[] = "k_g_clinet.mdb";

struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
    std::string config;  // the settings file, one folder above the runtime
};

// Made on first use, removed at exit.
const World& world()
{
    static const World w = []
    {
        World made;
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-keyset-" + std::to_string(getpid()))).string() + "/";
        made.runtime = made.root + "runtime/";
        made.config = made.root + "ksconfig.dat";
        const std::string data = made.root + "Data/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(data);
        for (const char* db : {kUiDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_KEYSET_FIXTURES) + db, data + db);
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kUiDb, kClientDb})
            tbdatafixture::defineDatabase(db);
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
            int usage;
        };
        // The defaults read-only in one block; the display tables, whose
        // rows the panel writes and makes, in ordinary memory. KEYSET is
        // keyed by its input index.
        static const Keyed keyed[] = {
            {kClientDb, "inputconvers", 7, DBUSETYPE_BUF}, {kClientDb, "shortcutkey", 0, DBUSETYPE_BUF},
            {kClientDb, "JoySimM", 0, DBUSETYPE_BUF},      {kUiDb, "KeyName", 0, DBUSETYPE_BUF},
            {kUiDb, "ShortcutKeySet", 0, DBUSETYPE_BUF},   {kUiDb, "KEYSET", 3, DBUSETYPE_NORMAL},
            {kUiDb, "ShortcutKeySet1", 0, DBUSETYPE_NORMAL}, {kUiDb, "JoySimMSet", 0, DBUSETYPE_NORMAL},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, k.usage);
        // The input rows a page lists, made and held here (a made row of an
        // ordinary table leaves with its last reference): inputs 0-4 and 25.
        static std::vector<xref<TBDATA::CDBRow>> inputRows;
        for (auto [input, caption] : {std::pair{0, "Forward"}, {1, "Back"}, {2, "Left"}, {3, "Right"},
                                      {4, "Attack"}, {25, "Extra"}})
        {
            const int32_t key = input;
            inputRows.emplace_back(new TBDATA::CDBRow(kUiDb, "KEYSET", 3, &key, 1));
            EXPECT_TRUE(inputRows.back()->IsValid()) << input;
            inputRows.back()->SetString(1, caption);
        }
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a display table's column in the row whose key column holds
// the key; "<none>" when there is no such row.
std::string cell(const char* table, int keyColumn, int32_t key, int column)
{
    TBDATA::CDBRow row(kUiDb, table, keyColumn, &key, 0);
    if (!row.IsValid())
        return "<none>";
    const char* text = row.GetString(column);
    return text ? text : "";
}
std::string keysetText(int input, int column) { return cell("KEYSET", 3, input, column); }
std::string shortcutText(int shortcut, int column) { return cell("ShortcutKeySet1", 3, shortcut, column); }
std::string joyMouseText(int function) { return cell("JoySimMSet", 0, function, 3); }

bool traced(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
void forgetTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

// The screen's procedures the panel calls: a joystick code's name ("B"
// and the code; no value for the hat's codes, 128 on), and a count of the
// key-set change notices.
const char kScreenScript[] = "var keySetChanges = 0;"
                             "void KeySetChange() { keySetChanges = keySetChanges + 1; }"
                             "void GetJoyStickKeyName(c) { if (c >= 128) return; return \"B\" + c; }";

class KeySetTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        static const lumo2::PluginClass user[] = {lumo2::pluginClass<InputTestUser>("InputTestUser")};
        lumo2::registerPluginClasses(user);
    }

    void SetUp() override
    {
        world();
        // Every test starts from no settings file: the record's defaults,
        // every key binding unset.
        std::filesystem::remove(world().config);
        Myconfig::DropInstance();
        ScriptCommand::ResetCachesForTest();
        platform_win::UseFakeClock(300000);
        TreeTest::SetUp();
        screen->lml(kScreenScript);
        game = CreateWindowExA(0, windowClass(), "game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
        windowA->init(game, "", 0, 0);
        platform_win::InjectActivate(game);
        pump();
        windowA->lml("gi = new GameInput; var cleared = 0;");
        gi = dynamic_cast<GameInput*>(windowA->getObjectOfValue("gi"));
        ASSERT_NE(gi, nullptr);
        frame();
    }

    void TearDown() override
    {
        for (BYTE vk : std::set<BYTE>(m_down))
            key(vk, false);
        pump();
        if (ks)
            ks->del();
        ks = nullptr;
        if (gi)
            gi->del();
        gi = nullptr;
        platform_dinput::ResetJoysticks();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        Window::MAINHWND = nullptr;
        DestroyWindow(game);
        pump();
        platform_win::UseRealClock();
        Myconfig::DropInstance();
    }

    // The panel as a page makes it: a key user of the game input that
    // counts its ClearSelect calls.
    KeySetMgr* makePanel()
    {
        windowA->lml("ks = new KeySetMgr { void ClearSelect() { window.cleared = window.cleared + 1; } };"
                     "gi.addUser(ks, 0);");
        ks = dynamic_cast<KeySetMgr*>(windowA->getObjectOfValue("ks"));
        return ks.get();
    }

    void frame()
    {
        platform_win::AdvanceClock(20);
        pump();
        gi->update();
    }
    void key(BYTE vk, bool down)
    {
        platform_win::InjectKey(vk, down);
        if (down)
            m_down.insert(vk);
        else
            m_down.erase(vk);
    }
    // A key pressed and let go over frames, as a player gives it.
    void tap(BYTE vk)
    {
        key(vk, true);
        frame();
        key(vk, false);
        frame();
    }
    long var(const char* name) { return windowA->getVar(name)->to_long(); }
    std::string text(const char* name)
    {
        const char* t = windowA->getVar(name)->to_string();
        return t ? t : "";
    }
    void gml(const std::string& code) { windowA->lml(code.c_str()); }
    script::CFUNRESULT call(script::ScrivoObject* o, const char* method, const script::ARGS& args)
    {
        return o->script_callfunc(script::idOf(method), args, nullptr);
    }

    HWND game = nullptr;
    script::VREFT<GameInput> gi;
    script::VREFT<KeySetMgr> ks;
    std::set<BYTE> m_down;
};

TEST_F(KeySetTest, AFirstStartWritesTheTableDefaultsToTheFileWhileThePanelIsMade)
{
    ASSERT_FALSE(std::filesystem::exists(world().config));
    KeySetMgr* k = makePanel();
    ASSERT_NE(k, nullptr);
    // The file holds the defaults before any Save, and the screen heard it.
    ASSERT_TRUE(std::filesystem::exists(world().config));
    EXPECT_EQ(std::filesystem::file_size(world().config), size_t(Myconfig::kFileSize));
    EXPECT_EQ(screen->getVar("keySetChanges")->to_long(), 1);
    const std::string bytes = readFile(world().config);
    auto word = [&](size_t offset)
    {
        int32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | uint8_t(bytes[offset + size_t(b)]);
        return v;
    };
    EXPECT_EQ(word(4), 17);          // input 0 keyboard: W
    EXPECT_EQ(word(8), 128);         // input 0 joystick: hat up
    EXPECT_EQ(word(4 + 8 * 21), -1); // input 21 has no row
    EXPECT_EQ(word(572 + 4 * 9), 11030); // shortcut 9: "1&30"
    EXPECT_EQ(word(572 + 4 * 2), 12003); // shortcut 2: "2&3"
    EXPECT_EQ(word(572 + 4 * 12), -1);   // "1&2&3" keeps the slot
    EXPECT_EQ(word(972 + 4 * 12), 23);   // but its joystick code is taken
    EXPECT_EQ(word(1372 + 4 * 4), 17);   // joystick mouse 4
    EXPECT_EQ(word(1372 + 4 * 5), -1);

    // The lists show them: key names, joystick names through the screen.
    EXPECT_EQ(keysetText(0, 2), "W");
    EXPECT_EQ(keysetText(4, 2), "J");
    EXPECT_EQ(keysetText(4, 5), "B0");
    EXPECT_EQ(keysetText(0, 5), "JoyStick"); // the hat has no name
    EXPECT_EQ(keysetText(25, 2), "");         // unbound
    EXPECT_EQ(shortcutText(9, 1), "Bag");
    EXPECT_EQ(shortcutText(9, 2), "Shift+A");
    EXPECT_EQ(shortcutText(9, 4), "B22");
    EXPECT_EQ(shortcutText(2, 2), "Ctrl+2");
    EXPECT_EQ(shortcutText(12, 2), "");
    EXPECT_EQ(shortcutText(12, 4), "B23");
    EXPECT_EQ(cell("JoySimMSet", 0, 4, 2), "Left button");
    EXPECT_EQ(joyMouseText(4), "B17");
    EXPECT_EQ(joyMouseText(0), ""); // the hat: no name
    // Every row of JoySimM is seeded, 7 as well, though no function has it.
    EXPECT_EQ(cell("JoySimMSet", 0, 7, 2), "Beyond");
    // Inputs without a KEYSET row are traced.
    EXPECT_TRUE(traced("KeySetMgr::SetListColumn() open KEYSET error GAMEUI_KEYSET_ID 31.\n"));
    EXPECT_EQ(k->m_iIndex, -1);
}

TEST_F(KeySetTest, SavedBindingsAreLoadedAndNotReplacedByTheDefaults)
{
    Myconfig* config = Myconfig::GetInstance();
    config->m_InputKeys[0][0] = 16; // Q
    config->m_ShortcutKeys[0] = 10048;
    Myconfig::Save();
    const std::string before = readFile(world().config);
    KeySetMgr* k = makePanel();
    EXPECT_EQ(k->m_KeyboardKeys[0], 16);
    EXPECT_EQ(k->m_KeyboardKeys[1], -1);
    EXPECT_EQ(k->m_DefaultKeyboardKeys[1], 31);
    EXPECT_EQ(k->m_DefaultJoystickKeys[4], 0);
    EXPECT_EQ(k->m_DefaultKeyboardKeys[21], -1);
    EXPECT_EQ(keysetText(0, 2), "Q");
    EXPECT_EQ(shortcutText(0, 2), "Alt+B");
    EXPECT_EQ(readFile(world().config), before);
    EXPECT_EQ(screen->getVar("keySetChanges")->to_long(), 0);
}

TEST_F(KeySetTest, ShiftHeldGivesTheShortcutAModifierAndAModifierAloneIsPlain)
{
    KeySetMgr* k = makePanel();
    gml("ks.SetSelect(2, 1);");
    EXPECT_TRUE(traced("KeySetMgr::SetSelect m_iType 2 , m_iIndex 1\n"));
    ASSERT_FALSE(gi->exclusiveShortcutUsers().empty());
    EXPECT_EQ(gi->exclusiveShortcutUsers().back().get(), k);
    key(VK_SHIFT, true);
    frame();
    tap('A');
    EXPECT_EQ(k->m_ShortcutKeys[1], 11030);
    EXPECT_EQ(shortcutText(1, 2), "Shift+A");
    EXPECT_EQ(var("cleared"), 1);
    EXPECT_EQ(k->m_iIndex, -1);
    EXPECT_TRUE(gi->exclusiveShortcutUsers().empty());
    EXPECT_TRUE(gi->shortcutUsers().empty());
    // Shortcut 9 had Shift+A: it is taken from it.
    EXPECT_EQ(k->m_ShortcutKeys[9], -1);
    EXPECT_EQ(shortcutText(9, 2), "");
    key(VK_SHIFT, false);
    frame();

    // Left Ctrl released alone while Ctrl is held is stored as itself.
    gml("ks.SetSelect(2, 0);");
    tap(VK_CONTROL);
    EXPECT_EQ(k->m_ShortcutKeys[0], 29);
    EXPECT_EQ(shortcutText(0, 2), "LCtrl");
    EXPECT_EQ(var("cleared"), 2);
    // Nothing reached the settings record before Save: it holds the
    // default the first start stored.
    EXPECT_EQ(Myconfig::GetInstance()->m_ShortcutKeys[1], 6);
}

TEST_F(KeySetTest, AKeyAnotherInputUsesIsTakenFromItButAShortcutWithAModifierKeepsIt)
{
    KeySetMgr* k = makePanel();
    // 'A' is input 2's key and, with Shift, shortcut 9's.
    ASSERT_EQ(k->m_KeyboardKeys[2], 30);
    ASSERT_EQ(k->m_ShortcutKeys[9], 11030);
    // The whole-row notices of KEYSET, as a bound list hears them: the input
    // and its keyboard text at each.
    struct Ear : TBDATA::CDBEvent
    {
        std::vector<std::string> notices;
        void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind) override
        {
            if (kind == -1 && row)
                notices.push_back(std::to_string(row->GetInt(3)) + "=" +
                                  (row->GetString(2) ? row->GetString(2) : ""));
        }
    } ear;
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable(kUiDb, "KEYSET", false));
    view->AddEvent(&ear);
    gml("ks.SetSelect(0, 0);");
    tap('A');
    view->DelEvent(&ear);
    // Input 2 is blanked before input 0 takes the key.
    EXPECT_EQ(ear.notices, (std::vector<std::string>{"2=", "0=A"}));
    EXPECT_EQ(k->m_KeyboardKeys[0], 30);
    EXPECT_EQ(k->m_KeyboardKeys[2], -1);
    EXPECT_EQ(keysetText(0, 2), "A");
    EXPECT_EQ(keysetText(2, 2), "");
    EXPECT_EQ(k->m_ShortcutKeys[9], 11030);
    EXPECT_EQ(shortcutText(9, 2), "Shift+A");
    EXPECT_EQ(var("cleared"), 1);
    // A plain key on a shortcut takes the plain key from an input.
    gml("ks.SetSelect(2, 3);");
    tap('J');
    EXPECT_EQ(k->m_ShortcutKeys[3], 36);
    EXPECT_EQ(k->m_KeyboardKeys[4], -1);
    EXPECT_EQ(keysetText(4, 2), "");
}

TEST_F(KeySetTest, AJoystickButtonForAJoystickMouseFunctionLeavesEveryOtherSlot)
{
    const int pad = platform_dinput::AttachJoystick(platform_dinput::JoystickSpec{"pad", 3, 24, true, 0});
    ASSERT_TRUE(GetJoystickDevice()->Init(game));
    gi->m_bJoystick = true;
    frame(); // acquires
    KeySetMgr* k = makePanel();
    // Button 0 is input 4's; give it to shortcut 1 and to joystick mouse 1
    // as well, so that it stands in all three kinds of slot.
    k->m_ShortcutKeys2[1] = 0;
    k->m_JoySimM[1] = 0;
    gml("ks.SetSelect(4, 0);");
    platform_dinput::JoystickInput in;
    in.buttons[0] = true;
    platform_dinput::SetJoystickInput(pad, in);
    frame();
    EXPECT_EQ(var("cleared"), 0); // a press binds nothing
    platform_dinput::SetJoystickInput(pad, platform_dinput::JoystickInput());
    frame();
    EXPECT_EQ(var("cleared"), 1);
    EXPECT_EQ(k->m_JoySimM[0], 0);
    EXPECT_EQ(joyMouseText(0), "B0");
    EXPECT_EQ(k->m_JoystickKeys[4], -1);
    EXPECT_EQ(keysetText(4, 5), "");
    EXPECT_EQ(k->m_ShortcutKeys2[1], -1);
    EXPECT_EQ(k->m_JoySimM[1], -1);
    EXPECT_EQ(joyMouseText(1), "B-1"); // what the screen calls -1
    EXPECT_EQ(joyMouseText(4), "B17");
    // The keyboard side is untouched.
    EXPECT_EQ(k->m_KeyboardKeys[4], 36);

    // A button on a joystick column of an input and of a shortcut.
    gml("ks.SetSelect(1, 0); ks.DI_ONKEYUP(7, 1); ks.SetSelect(3, 12); ks.DI_ONKEYUP(7, 1);");
    EXPECT_EQ(k->m_JoystickKeys[0], -1); // taken by shortcut 12 at once
    EXPECT_EQ(k->m_JoystickKeys[11], -1); // was input 11's default
    EXPECT_EQ(k->m_ShortcutKeys2[12], 7);
    EXPECT_EQ(shortcutText(12, 4), "B7");
    EXPECT_EQ(keysetText(0, 5), "");
}

TEST_F(KeySetTest, KeysThatDoNotFitTheSelectionChangeNothingAndKeepIt)
{
    KeySetMgr* k = makePanel();
    const auto shortcuts = std::vector<int32_t>(std::begin(k->m_ShortcutKeys), std::end(k->m_ShortcutKeys));
    const auto inputs = std::vector<int32_t>(std::begin(k->m_KeyboardKeys), std::end(k->m_KeyboardKeys));
    auto unchanged = [&]
    {
        return std::vector<int32_t>(std::begin(k->m_ShortcutKeys), std::end(k->m_ShortcutKeys)) == shortcuts &&
               std::vector<int32_t>(std::begin(k->m_KeyboardKeys), std::end(k->m_KeyboardKeys)) == inputs;
    };
    // No selection: a released key does nothing.
    tap('B');
    EXPECT_TRUE(unchanged());
    struct Case
    {
        const char* what;
        int kind, row;
        const char* call;
        bool illegal;
    };
    const Case cases[] = {
        {"a button on a keyboard column", 0, 0, "ks.DI_ONKEYUP(3, 1);", false},
        {"a button on a shortcut keyboard column", 2, 0, "ks.DI_ONKEYUP(3, 1);", false},
        {"a key on a joystick column", 1, 0, "ks.DI_ONKEYUP(48, 0);", false},
        {"a key on a joystick mouse", 4, 0, "ks.DI_ONKEYUP(48, 0);", false},
        {"257", 0, 0, "ks.DI_ONKEYUP(257, 0);", true},
        {"-1", 2, 0, "ks.DI_ONKEYUP(-1, 0);", true},
        {"an input row beyond 31", 0, 32, "ks.DI_ONKEYUP(48, 0);", false},
        {"a shortcut row beyond 99", 2, 100, "ks.DI_ONKEYUP(48, 0);", false},
        {"a joystick mouse row beyond 5", 4, 6, "ks.DI_ONKEYUP(3, 1);", false},
    };
    for (const Case& c : cases)
    {
        forgetTraces();
        gml("ks.SetSelect(" + std::to_string(c.kind) + ", " + std::to_string(c.row) + ");");
        gml(c.call);
        EXPECT_TRUE(unchanged()) << c.what;
        EXPECT_EQ(var("cleared"), 0) << c.what;
        EXPECT_EQ(k->m_iIndex, c.row) << c.what;
        EXPECT_EQ(traced("KeyDefine::ChangeKey  illegal key!\n"), c.illegal) << c.what;
    }
    // 256 is taken; a kind out of the table binds keys as a shortcut.
    gml("ks.SetSelect(9, 4); ks.DI_ONKEYUP(256, 0);");
    EXPECT_EQ(k->m_ShortcutKeys[4], 256);
    EXPECT_EQ(var("cleared"), 1);
    EXPECT_EQ(k->m_iIndex, -1);
    // Fewer than two arguments.
    forgetTraces();
    EXPECT_TRUE(call(k, "DI_ONKEYUP", script::ARGS(long(5))).isError());
    EXPECT_TRUE(traced("KeyDefine::DI_ONKEYDOWN Not enough args.\n"));
    EXPECT_TRUE(call(k, "SetSelect", script::ARGS(long(5))).isError());
    // Row -1 ends the selection and leaves the shortcut users.
    gml("ks.SetSelect(2, 5);");
    EXPECT_FALSE(gi->shortcutUsers().empty());
    gml("ks.SetSelect(2, -1); ks.DI_ONKEYUP(48, 0);");
    EXPECT_TRUE(gi->shortcutUsers().empty());
    EXPECT_TRUE(gi->exclusiveShortcutUsers().empty());
    EXPECT_EQ(k->m_ShortcutKeys[5], -1);
}

TEST_F(KeySetTest, ResetsChangeOnlyThePanelAndTheThreePieceTextKeepsTheKey)
{
    KeySetMgr* k = makePanel();
    const std::string stored = readFile(world().config);
    k->m_ShortcutKeys[12] = 48;
    k->m_ShortcutKeys2[12] = 9;
    k->m_ShortcutKeys[50] = 49; // not in the table: kept
    k->m_KeyboardKeys[0] = 48;
    k->m_JoystickKeys[0] = 9;
    k->m_JoySimM[4] = 9;
    k->m_JoySimM[5] = 10; // not in the table: kept
    EXPECT_TRUE(call(k, "ResetShortcutKey", script::ARGS()).state() == script::CFUNRESULT::OK);
    EXPECT_EQ(k->m_ShortcutKeys[12], 48);
    EXPECT_EQ(k->m_ShortcutKeys2[12], 23);
    EXPECT_EQ(k->m_ShortcutKeys[50], 49);
    EXPECT_EQ(shortcutText(12, 2), "B");
    gml("ks.ResetKeyboard();");
    EXPECT_EQ(k->m_KeyboardKeys[0], 17);
    EXPECT_EQ(k->m_JoystickKeys[0], 9);
    EXPECT_EQ(keysetText(0, 2), "W");
    gml("ks.ResetStick();");
    EXPECT_EQ(k->m_JoystickKeys[0], 128);
    EXPECT_EQ(k->m_JoySimM[4], 17);
    EXPECT_EQ(k->m_JoySimM[5], 10);
    EXPECT_EQ(joyMouseText(4), "B17");
    EXPECT_EQ(readFile(world().config), stored);
}

TEST_F(KeySetTest, SaveWritesEvenUnchangedAndTheGameInputFiresTheNewShortcut)
{
    KeySetMgr* k = makePanel();
    std::filesystem::remove(world().config);
    script::CFUNRESULT r = call(k, "Save", script::ARGS());
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    EXPECT_EQ(std::filesystem::file_size(world().config), size_t(Myconfig::kFileSize));
    EXPECT_EQ(screen->getVar("keySetChanges")->to_long(), 2);

    // A game shortcut user that logs the shortcuts reaching its method.
    gml("user = new InputTestUser; gi.AddShortcutUser(user);");
    auto* user = dynamic_cast<InputTestUser*>(windowA->getObjectOfValue("user"));
    ASSERT_NE(user, nullptr);
    auto shortcuts = [&]
    {
        std::string all;
        for (const std::string& s : user->of('k'))
            all += s.substr(1) + ";";
        return all;
    };
    // Shortcut 0 is the key '4' (scan code 5).
    tap('4');
    EXPECT_EQ(shortcuts(), std::string("0;"));
    // While a cell is selected the panel takes the shortcuts: the game's
    // user hears nothing of the key being bound.
    gml("ks.SetSelect(2, 0);");
    key(VK_SHIFT, true);
    frame();
    tap('A'); // Shift+A: shortcut 9 until now
    key(VK_SHIFT, false);
    frame();
    EXPECT_EQ(shortcuts(), std::string("0;"));
    EXPECT_EQ(k->m_ShortcutKeys[0], 11030);
    // Not saved yet: the game input still has the old keys.
    tap('4');
    EXPECT_EQ(shortcuts(), std::string("0;0;"));
    gml("saved = ks.Save();");
    EXPECT_EQ(var("saved"), 1);
    EXPECT_EQ(Myconfig::GetInstance()->m_ShortcutKeys[0], 11030);
    EXPECT_EQ(Myconfig::GetInstance()->m_ShortcutKeys[9], -1);
    EXPECT_TRUE(traced("重新加载自定义按键\n"));
    tap('4');
    EXPECT_EQ(shortcuts(), std::string("0;0;"));
    key(VK_SHIFT, true);
    frame();
    tap('A');
    key(VK_SHIFT, false);
    frame();
    EXPECT_EQ(shortcuts(), std::string("0;0;0;"));
    // The file holds it for the next start.
    Myconfig::DropInstance();
    EXPECT_EQ(Myconfig::GetInstance()->m_ShortcutKeys[0], 11030);
}

TEST_F(KeySetTest, DeletingThePanelLeavesTheShortcutUsersAndDropsItsRowsUnsaved)
{
    KeySetMgr* k = makePanel();
    gml("ks.SetSelect(2, 0); ks.DI_ONKEYUP(48, 0); ks.SetSelect(2, 1);");
    ASSERT_FALSE(gi->shortcutUsers().empty());
    EXPECT_EQ(shortcutText(1, 1), "Skill two");
    k->del();
    ks = nullptr;
    EXPECT_TRUE(gi->shortcutUsers().empty());
    EXPECT_TRUE(gi->exclusiveShortcutUsers().empty());
    // The seeded rows went with the panel; the change was never saved.
    EXPECT_EQ(shortcutText(1, 1), "<none>");
    EXPECT_EQ(Myconfig::GetInstance()->m_ShortcutKeys[0], 5);
}

TEST_F(KeySetTest, TheReceiverHandsReleasedKeysToItsOwnProcedure)
{
    gml("var got = \"\"; kr = new KeyReceiver { void DI_ONKEYUP(c, d) { window.got = window.got + c + \":\" + d + \";\"; } };"
        "gi.addUser(kr, 0);");
    auto* kr = dynamic_cast<KeyReceiver*>(windowA->getObjectOfValue("kr"));
    ASSERT_NE(kr, nullptr);
    tap('B');
    EXPECT_EQ(text("got"), std::string("48:0;"));
    EXPECT_TRUE(call(kr, "DI_ONKEYUP", script::ARGS(long(5))).isError());
    EXPECT_EQ(text("got"), std::string("48:0;"));
    EXPECT_EQ(call(kr, "DI_ONKEYUP", script::ARGS(long(3), long(1))).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(text("got"), std::string("48:0;3:1;"));
}
} // namespace
