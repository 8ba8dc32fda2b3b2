/*
 * Places a skill manager in a live item tree and drives it from three sides: stored bytes through
 * bind, script calls through call, and server messages through deliver. The results are read back
 * from the sent list, from the stored binary and from the script variables of the window, the hero
 * and the state machine item. The free functions build the little-endian bytes that go in. SetUp
 * opens the role rows that bindOnly hands to the manager, and TearDown lets go of the references
 * in a fixed order before the tree itself is taken down.
 */
#pragma once
// The skill tests' world: the game's classes registered, the tables of
// skilltables.h, and in window A a display map with its logic map holding a
// character "hero" (object type 1, the own body) whose skill manager
// "skill" records what it sends to the server. The hero has a state machine
// test item "FSM" whose ClearSetGroup answers its variable "answer"; the
// window holds the interface test items, which write each call they get
// into the window's variable "ui" ("Name.call(args);").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamelib/gamebuffmgr/skillbuffmgr.h"
#include "iomsg.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "pluginclasses.h"
#include "sharedt.h"
#include "skilltables.h"
#include "start/kscclasses.h"
#include "window.h"

namespace skillfixture
{
// A skill manager that keeps what it would send.
class RecordingSkills : public CSkillBuffMgr
{
public:
    struct Sent
    {
        std::string name;
        std::string payload;
    };
    std::vector<Sent> sent;
    // The payloads sent under a name.
    std::vector<std::string> of(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.name == name)
                out.push_back(s.payload);
        return out;
    }

protected:
    // Takes the place of the real sending, so a test needs no connection. Name and payload are
    // copied, and the order of the calls is kept.
    void sendToServer(const char* name, const std::string& payload) override
    {
        sent.push_back({name, payload});
    }
};

inline std::string le16(uint16_t v)
{
    // Low byte first: 0x1234 gives 34 12. The braces matter, because std::string with two
    // arguments in round brackets would mean a count and a fill character.
    return std::string{char(v & 0xFF), char(v >> 8)};
}
inline std::string le32(uint32_t v)
{
    // The length is fixed at four from the start, so zero bytes stay part of the string: 5 gives
    // 05 00 00 00.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// A record: id, order, remaining and extra points, levels of indexes 1…
inline skillbinary::SpecializeRecord record(uint8_t id, uint8_t order, uint16_t remain, uint16_t extra,
                                            std::vector<uint8_t> levels = {})
{
    skillbinary::SpecializeRecord r;
    r.id = id;
    r.order = order;
    r.remain = remain;
    r.extra = extra;
    // Element 0 of levels is the level of index 1. Levels past kLevels are dropped, and those not
    // given keep what a new record holds.
    for (size_t i = 0; i < levels.size() && i < skillbinary::kLevels; ++i)
        r.levels[i] = levels[i];
    return r;
}
inline std::string binaryOf(uint16_t base, const std::vector<skillbinary::SpecializeRecord>& records,
                            uint16_t second = 0)
{
    // Four bytes of head, base and then second, followed by the records in the order given.
    // Without records the result is the head alone.
    std::string out = le16(base) + le16(second);
    for (const auto& r : records)
        out += r.Bytes();
    return out;
}
inline uint32_t fnv1a(const std::string& bytes)
{
    // The 32-bit FNV-1a hash; an empty string gives this start value. The multiplication is meant
    // to wrap. The cast to uint8_t below keeps bytes above 0x7F from being sign-extended and
    // changing the upper bits.
    uint32_t h = 2166136261u;
    for (char c : bytes)
    {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

inline constexpr char kUiScript[] = "var ui = \"\";\n"
                                    "void note(t) { ui = ui + t + \";\"; }\n";
// Each interface item's procedures note their calls in the window's "ui".
struct UiItem
{
    const char* name;
    const char* script;
};
// The procedures call note, which is defined in the window and not in the items. A note holds the
// call but not the item's name: ShowTipFromId(5) adds "tip(5);".
inline const UiItem kUiItems[] = {
    {"UITipManager", "void ShowTipFromId(c) { note(\"tip(\" + c + \")\"); }\n"},
    {"ActiveSkill", "void NotLearned() { note(\"NotLearned()\"); }\n"
                    "void ShowLable(o) { note(\"ShowLable(\" + o + \")\"); }\n"
                    "void ShowSkillTree(i) { note(\"ShowSkillTree(\" + i + \")\"); }\n"},
    {"SPECIALIZELIST", "void IsTrained(i, f) { note(\"IsTrained(\" + i + \",\" + f + \")\"); }\n"
                       "void DeleteAll() { note(\"DeleteAll()\"); }\n"},
    {"SKILLTREE", "void SetSkillPoint(u, r) { note(\"SetSkillPoint(\" + u + \",\" + r + \")\"); }\n"},
    {"SkillPanel", "void InitSkillBinary(t) { note(\"InitSkillBinary(\" + t + \")\"); }\n"},
    {"VGamingGoodsIconBar_Logic", "void CDing(c) { note(\"CDing(\" + c + \")\"); }\n"
                                  "void Refresh(c) { note(\"Refresh(\" + c + \")\"); }\n"},
};

inline constexpr char kHeroScript[] = "var allow = 1;\nvar cleared = \"\";\nvar deleted = \"\";\n"
                                      "void OnClearSkill(n) { cleared = cleared + n + \";\"; }\n"
                                      "void OnDeleteSP(i) { deleted = deleted + i + \";\"; }\n";
// A test can change answer to choose what the caller gets back. Each call is logged as its three
// arguments, so 1, 2, 3 adds "1:2:3;".
inline constexpr char kFsmScript[] =
    "var answer = 1;\nvar calls = \"\";\n"
    "void ClearSetGroup(s, t, k) { calls = calls + s + \":\" + t + \":\" + k + \";\"; "
    "return answer; }\n";

class SkillTree : public itemtest::TreeTest
{
protected:
    static constexpr int kRole = 31;

    void SetUp() override
    {
        ASSERT_TRUE(skilltables::define());
        // The static flag lasts for the whole test program, so the classes are registered once
        // however many tests use the fixture.
        static bool registered = false;
        if (!registered)
        {
            lumo2::registerPluginClasses(ksc::builtClasses());
            registered = true;
        }
        TreeTest::SetUp();
        // A fixed time, so that whatever is reckoned from it comes out the same in each run.
        Window::CURTIME = 1000000;
        windowA->lml(kUiScript);
        for (const UiItem& u : kUiItems)
        {
            Item* item = new Item();
            item->setName(u.name);
            item->setParent(windowA.get(), nullptr);
            item->lml(u.script);
        }
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        display->OnCreated();

        hero = new Item();
        hero->setName("hero");
        hero->setObjectType(1);
        hero->setParent(display, nullptr);
        hero->lml(kHeroScript);
        fsm = new Item();
        fsm->setName("FSM");
        fsm->setParent(hero.get(), nullptr);
        fsm->lml(kFsmScript);
        skills = new RecordingSkills();
        skills->setName("skill");
        skills->setParent(hero.get(), nullptr);
        // The variable holds a reference to the manager besides the one in skills, which is why
        // TearDown has to clear the hero's variables as well.
        hero->setVar("skill", skills.get());
        ownbody::Set(kRole, hero.get());

        const int32_t key = kRole;
        rows.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &key, 1);
        rows.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &key, 1);
        // Stops the setup before columns are written to a row that did not open.
        ASSERT_TRUE(rows.rolesvp.IsValid());
        ASSERT_TRUE(rows.rolescp.IsValid());
        rows.rolesvp.SetInt(2, 1);
        rows.rolescp.SetInt(5, 7);
        rows.rolescp.SetString(6, skilltables::kClassDb);
    }
    void TearDown() override
    {
        // The global own body goes first, so that it does not point at the hero once the hero is
        // released. The variables are cleared next, while hero and display can still be used, and
        // garbage is collected only after the references are dropped.
        ownbody::Set(0, nullptr);
        hero->_tidyVar();
        skills = nullptr;
        fsm = nullptr;
        hero = nullptr;
        display->_tidyVar();
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // Stores the binary and binds the manager as the body does.
    void bind(const std::string& binary)
    {
        // The bytes must be in the row before binding, so that the manager finds them there when
        // it gets its role.
        setStored(binary);
        bindOnly();
    }
    void bindOnly()
    {
        script::CLALLFUNEXDATA extra;
        // The manager receives the fixture's own rows, so what it writes to them can be read back
        // with stored.
        extra.data = &rows;
        call("SETBODYID", script::ARGS(long(kRole)), &extra);
        // Drops whatever binding itself sent, so a test sees only the messages of its own steps.
        skills->sent.clear();
    }
    void setStored(const std::string& binary)
    {
        // A failed assertion leaves only this function; bind would still go on to bindOnly.
        ASSERT_TRUE(
            rows.rolesvp.SetBinary(CSkillBuffMgr::kBinaryColumn, binary.data(), int32_t(binary.size())));
    }
    std::string stored()
    {
        uint16_t n = 0;
        const char* bytes = rows.rolesvp.GetBinary(CSkillBuffMgr::kBinaryColumn, &n);
        // The length comes from n and not from a terminator, so zero bytes inside the binary
        // survive. No binary gives an empty string.
        return bytes ? std::string(bytes, n) : std::string();
    }
    script::CFUNRESULT call(const char* name, const script::Argument& args,
                            script::CLALLFUNEXDATA* extra = nullptr)
    {
        return skills->script_callfunc(script::ScrivoObject::hascord(name, -1), args, extra);
    }
    long callInt(const char* name, const script::Argument& args)
    {
        script::CFUNRESULT r = call(name, args);
        // Two separate marks tell the failures apart: -999 for a call that ended in an error, -998
        // for one that returned no object.
        if (r.isError())
            return -999;
        script::ScriptObject* o = r.to_scriptobject();
        return o ? long(o->to_long()) : -998;
    }
    // A message as the connection hands it over: exactly the payload's bytes.
    long deliver(const char* name, const std::string& payload)
    {
        // The copy has no terminator and no spare bytes that count as payload, so the handler has
        // to go by length. An empty payload arrives as a null pointer with length 0.
        std::vector<char> bytes(payload.begin(), payload.end());
        IOMSG msg;
        msg.data = bytes.empty() ? nullptr : bytes.data();
        msg.length = int32_t(bytes.size());
        return skills->netFun(script::ScrivoObject::hascord(name, -1), msg.data, &msg);
    }
    std::string var(Item* where, const char* name)
    {
        // Reads the variable by running its name as a statement, so "ui" becomes "ui;" and the
        // value of that is the result.
        VREF v = where->lml((std::string(name) + ";").c_str());
        return v ? std::string(v->to_string().str()) : std::string();
    }
    std::string ui() { return var(windowA.get(), "ui"); }
    void clearUi() { windowA->lml("ui = \"\";"); }

    DisplayMap* display = nullptr;
    LogicMap* logic = nullptr;
    script::VREFT<Item> hero;
    script::VREFT<Item> fsm;
    script::VREFT<RecordingSkills> skills;
    ShareDt rows;
};
} // namespace skillfixture
