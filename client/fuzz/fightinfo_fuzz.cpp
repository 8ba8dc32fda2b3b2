// The combat log's WriteFightInfo on arbitrary fight records: inputs of 20
// to 23 bytes are the short form, 24 and more the long form (the first 24
// bytes), each copied into a block of exactly its form's length so that a
// read past it is caught. The start script's procedures are gml on the
// screen; FightInfoRole gives every line key its own slot and a marker
// text, selfdt names role 1 as the player. The character lookup, display
// names and game UI are the fuzzer's own: roles 1 to 4 exist, role 3 hides
// its name.
//
// Checks: the log and the game UI hear of a record exactly when it carries
// damage, its hitter id is above 0 and the player hits or is hit; the kind
// is 0 when the player is hit, else 2; the critical mark comes only for the
// player's critical hit; an extra line shows only in the long form and
// only with its flag.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "gamecolumns.h"
#include "gamestatic/gamestatic3d.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "item.h"
#include "screen.h"
#include "tbdatafixture.h"
#include "window.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> ui = new Item();
    std::vector<script::VREFT<Item>> roles;
    TBDATA::CDBRow self;

    World()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        using gamecolumns::kText;
        tbdatafixture::TableBuilder lines(gamecolumns::columns(3, {{1, kText}}));
        const struct
        {
            int32_t key;
            const char* text;
        } keys[] = {{0, "t_crit"},  {1, "t_second"},    {900, "t_hit"},   {901, "t_dmg"},
                    {902, "t_att"}, {903, "t_attnone"}, {904, "t_third"}, {100, "t_x0"},
                    {101, "t_x1"},  {102, "t_x2"},      {103, "t_x3"}};
        int32_t slot = 0;
        for (const auto& k : keys)
            lines.row().set(0, k.key).text(1, k.text).set(2, slot++);
        std::vector<tbdatafixture::TestTable> tables;
        tables.push_back({"FightInfoRole", lines, 0});
        tables.push_back({"selfdt", tbdatafixture::TableBuilder(gamecolumns::columns(8)), 7});
        check(tbdatafixture::addTestDatabase("GameUI.mdb", std::move(tables)));
        const int32_t minusOne = -1;
        self.Open("GameUI.mdb", "selfdt", 7, &minusOne, 1);
        self.SetInt(1, 1);
        check(self.IsValid());

        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        screen->lml(R"(var logged = 0; var kind = -1; var text = "";
void TranslateLanguage(t) {
    if (t == "t_crit") return "<crit>";
    if (t == "t_second") return "<second>";
    if (t == "t_hit") return "%1>%2";
    if (t == "t_dmg") return "<d%3>";
    if (t == "t_att") return "<a%5 %4>";
    if (t == "t_attnone") return "<n%4>";
    if (t == "t_third") return "<t%6>";
    if (t == "t_x0") return "<x0>";
    if (t == "t_x1") return "<x1>";
    if (t == "t_x2") return "<x2>";
    if (t == "t_x3") return "<x3>";
}
void GetInfoStr(n) { return "me" + n; }
void GetAttributeAttackName(t) { return "type%1" + t; }
void WriteFightInfo(t, k) { logged = logged + 1; kind = k; text = t; }
)");
        ui->setParent(window.get(), nullptr);
        ui->lml("var nums = 0; var huixin = 0; void SetFightNum(a, b, c, d, e, f) { nums = nums + 1; } "
                "void SetHuixin(v) { huixin = huixin + 1; }");
        CGameStatic_3d::SetGameUI(ui.get());
        for (int id = 1; id <= 4; ++id)
        {
            roles.emplace_back(new Item());
            roles.back()->setParent(window.get(), nullptr);
            roles.back()->lml(id == 3 ? "void IsNknameHidden() { return 1; }"
                                      : "void IsInburstJoiner() { return 0; }");
        }
    }

    long number(script::ScrivoObject* o, const char* name)
    {
        script::VREF v = o->getOwnVar(name);
        return v ? v->to_long() : 0;
    }
    std::string text()
    {
        script::VREF v = screen->getOwnVar("text");
        const char* t = v ? v->to_string() : nullptr;
        return t ? t : "";
    }
};
World* world = nullptr;

int32_t i32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

// The neighbouring services of the combat log, the fuzzer's own.
Item* ScriptCommand::FindUserByID(int roleId)
{
    return world && roleId >= 1 && roleId <= 4 ? world->roles[size_t(roleId - 1)].get() : nullptr;
}

void CGameStatic_3d::GetNkNameFromRoleId(int roleId, std::string& out)
{
    out = roleId >= 1 && roleId <= 4 ? "role" + std::to_string(roleId) : std::string();
}

static script::VREFT<Item> g_ui;
Item* CGameStatic_3d::GetGameUI()
{
    return g_ui.get();
}

void CGameStatic_3d::SetGameUI(Item* item)
{
    g_ui = item;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!world)
        world = new World();
    if (size < 20)
        return 0;
    const bool extended = size >= 24;
    std::vector<uint8_t> record(data, data + (extended ? 24 : 20));

    const long loggedBefore = world->number(world->screen.get(), "logged");
    const long numsBefore = world->number(world->ui.get(), "nums");
    const long huixinBefore = world->number(world->ui.get(), "huixin");

    CGameStatic_3d::WriteFightInfo(record.data(), extended ? record.data() : nullptr);

    const int32_t hitter = i32(data), hit = i32(data + 4), damage = i32(data + 8);
    const int16_t attDamage = int16_t(uint16_t(data[14] | data[15] << 8));
    const bool carries = damage != 0 || attDamage != 0 || data[12] != 0;
    const bool told = carries && hitter > 0 && (hitter == 1 || hit == 1);
    check(world->number(world->screen.get(), "logged") == loggedBefore + (told ? 1 : 0));
    check(world->number(world->ui.get(), "nums") == numsBefore + (told ? 1 : 0));
    const bool critical = told && hitter == 1 && data[18] != 0;
    check(world->number(world->ui.get(), "huixin") == huixinBefore + (critical ? 1 : 0));
    if (!told)
        return 0;
    check(world->number(world->screen.get(), "kind") == (hit == 1 ? 0 : 2));
    const std::string text = world->text();
    check((text.find("<crit>") != std::string::npos) == (data[18] != 0));
    check((text.find("<second>") != std::string::npos) == (data[19] != 0));
    for (int i = 0; i < 4; ++i)
    {
        const std::string marker = "<x" + std::to_string(i) + ">";
        check((text.find(marker) != std::string::npos) == (extended && data[20 + i] != 0));
    }
    return 0;
}
