// The projectile tests' tree, tables and traces (mstest.h).
#include "mstest.h"

#include <mutex>

#include "msclasses.h"
#include "keeping_probe.h"
#include "system.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"

namespace mstest
{
namespace
{
using tbdatafixture::TableBuilder;

// Starts each field as an integer and lets the {index, type} pairs override it, so callers list
// just the columns that differ. An index listed twice takes the later type, and one outside
// 0..count-1 is ignored without an error. The names stay null here, so a caller has to fill them
// in before the fields are used.
std::vector<tbdatafixture::FieldSpec> columns(int count, std::initializer_list<std::pair<int, int>> types)
{
    std::vector<tbdatafixture::FieldSpec> f;
    for (int i = 0; i < count; ++i)
    {
        int type = DBTYPE_INTEGER;
        for (auto [at, t] : types)
            if (at == i)
                type = t;
        const bool text = type == DBTYPE_VARCHAR;
        // The width follows the type: 255 for text, 1 for the unsigned byte, 4 for integers and
        // singles. A type of another size needs its own branch here, or it gets 4.
        const uint16_t width = text ? 255 : type == DBTYPE_UNSIGNEDTINYINT ? 1 : 4;
        f.push_back({nullptr, type, width, !text});
    }
    return f;
}

void name(std::vector<tbdatafixture::FieldSpec>& f, int i, const char* n)
{
    f[size_t(i)].name = n;
}

void defineTables()
{
    // There are 26 names, which is exactly the column count of the widest table below. A table
    // with more columns would read past the end of this array.
    static const char* const names[] = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7",  "c8",
                                        "c9",  "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17",
                                        "c18", "c19", "c20", "c21", "c22", "c23", "c24", "c25"};
    // Joins the types from columns() with the placeholder names c0, c1 and so on. Columns that
    // need a real name are renamed afterwards with name().
    auto fields = [&](int count, std::initializer_list<std::pair<int, int>> types)
    {
        auto f = columns(count, types);
        for (int i = 0; i < count; ++i)
            f[size_t(i)].name = names[i];
        return f;
    };
    const int S = DBTYPE_SINGLE, T = DBTYPE_VARCHAR, B = DBTYPE_UNSIGNEDTINYINT;
    auto propsFields = fields(26, {{1, T}, {2, S}, {3, T}, {4, T}, {5, T}, {7, T}, {8, S}, {9, T}, {10, S},
                                   {19, B}, {22, T}, {23, S}, {24, S}});
    TableBuilder props(propsFields);
    auto plain = [&](int32_t type, int32_t column16)
    {
        // Opens a new row and fills the columns the simple types share; the next line goes on with
        // that same row. Column 6 is the lifetime of 5000, and column 16 is left to the caller
        // because the notification test depends on its sign.
        props.row().set(0, type).text(1, "TestMs").set(2, -10.0f).text(3, "").text(5, "").set(6, int32_t(5000));
        props.set(8, 10.0f).text(9, "1,0.2,0").set(10, 0.3f).set(16, column16).text(22, "");
    };
    plain(7, 0);
    // The negative column 16 keeps an activation of type 9 from being reported to the server.
    plain(9, -1);
    // Types 10-12: the model's kind by its extension; 13 a model with a
    // sound; 14 a sound without a model.
    auto modelled = [&](int32_t type, const char* model, const char* sound)
    {
        // plain() has just opened the row, so the text() calls that follow still write to it and
        // replace the empty strings it put in columns 3 and 22.
        plain(type, 0);
        props.text(3, model).text(22, sound);
    };
    modelled(10, "arrow.k3f", "");
    modelled(11, "arrow.K3P", "");
    modelled(12, "arrow.x.k3f", "");
    modelled(13, "arrow.k3f", "whizz.ogg");
    modelled(14, "", "whizz.ogg");
    // Every column the plug-in reads, each with its own value; class and
    // model names of 64 characters count as empty.
    props.row()
        .set(0, int32_t(8))
        .text(1, std::string(64, 'c'))
        .set(2, -9.5f)
        .text(3, "arrow.k3f")
        .text(5, "glow.fx")
        .set(6, int32_t(1200))
        .set(8, 22.5f)
        .text(9, "1,1,0")
        .set(10, 0.25f)
        .set(11, int32_t(300))
        .set(12, int32_t(9))
        .set(13, int32_t(4))
        .set(16, int32_t(2))
        .set(19, uint8_t(3))
        .set(21, int32_t(4))
        .text(22, "whizz.ogg")
        .set(23, 0.5f)
        .set(24, 1.5f)
        .set(25, int32_t(250));

    auto hitFields = fields(5, {{4, DBTYPE_INTEGER}});
    // Columns 1 and 2 get real names in place of c1 and c2. Together they form the pair looked up
    // for an activation: the projectile type and the target type its script answers.
    name(hitFields, 1, "IdProps");
    name(hitFields, 2, "IdTarget");
    TableBuilder hits(hitFields);
    auto hit = [&](int32_t id, int32_t p, int32_t t, int32_t delay, int32_t effect)
    { hits.row().set(0, id).set(1, p).set(2, t).set(3, delay).set(4, effect); };
    // Delay -1 lets the projectile fly on after an activation, so tests that need several contacts
    // from one projectile use target type 1.
    hit(1, 7, 1, -1, 3);
    hit(2, 7, 2, 0, -1);
    // Delays 9 and 10 sit on either side of a limit: with 9 the projectile is hidden at once, with
    // 10 it stays visible until it is removed.
    hit(3, 7, 3, 9, -1);
    hit(4, 7, 4, 10, -1);
    // Effect 0 selects the fly-end effect, which is given the projectile type, here 8, in place of
    // an effect id.
    hit(6, 8, 1, 5, 0);
    hit(7, 7, 6, 1, -1);
    auto poseFields = fields(5, {{2, T}, {3, T}, {4, T}});
    name(poseFields, 1, "Id");
    TableBuilder poses(poseFields);
    // The two rows of id 4 lie at 1,2,3 and at the origin, about 3.7 apart. The burst test tells
    // its two projectiles apart by that distance, so the positions must not be moved together.
    poses.row().set(0, int32_t(1)).set(1, int32_t(4)).text(2, "1,2,3").text(3, "0,0,1").text(4, "0,1,0");
    poses.row().set(0, int32_t(2)).set(1, int32_t(4)).text(2, "0,0,0").text(3, "1,0,0").text(4, "");
    poses.row().set(0, int32_t(3)).set(1, int32_t(6)).text(2, "0,0,0").text(3, "").text(4, "");

    auto emitterFields = fields(9, {{3, T}, {6, T}, {7, S}, {8, S}});
    name(emitterFields, 1, "IdBody");
    TableBuilder emitters(emitterFields);
    emitters.row()
        .set(0, int32_t(1))
        .set(1, int32_t(20))
        .set(2, int32_t(5))
        .text(3, "hand")
        .set(4, int32_t(4))
        .set(5, int32_t(-1))
        .text(6, "1,0,0,0,0,1,0,0,0,0,1,0,0.5,0,0,1")
        .set(7, 30.0f)
        .set(8, 15.0f);

    auto areaFields = fields(4, {{2, T}});
    TableBuilder areas(areaFields);
    areas.row().set(0, int32_t(1)).set(1, int32_t(0)).text(2, "Cave").set(3, int32_t(3));
    areas.row().set(0, int32_t(2)).set(1, int32_t(0)).text(2, "").set(3, int32_t(5));

    // Rows standing in for a role's shared rows: user 31 (the body) and
    // user 32; the third row names body 20 and owner 33.
    auto shareFields = fields(6, {});
    TableBuilder share(shareFields);
    share.row().set(0, int32_t(31)).set(5, int32_t(1));
    share.row().set(0, int32_t(32)).set(5, int32_t(2));
    share.row().set(0, int32_t(33)).set(5, int32_t(20));

    std::vector<tbdatafixture::TestTable> tables;
    tables.push_back({"MsDefProps", props, 0});
    tables.push_back({"MsHitEffect", hits, 0});
    tables.push_back({"MsInitPose", poses, 0});
    tables.push_back({"MsDefEmitter", emitters, 0});
    // The number 3 is the column in which these rows hold the area number (3 and 5); the other
    // tables pass 0, the column of their first id.
    tables.push_back({"mapareadef", areas, 3});
    tables.push_back({"sharerows", share, 0});
    // A failed ASSERT leaves just this function: the rows below are then not held, and
    // prepareProcess() still goes on to register the classes.
    ASSERT_TRUE(tbdatafixture::addTestDatabase("k_g_clinet.mdb", std::move(tables)));
    // Every row held for the program's run, so that a row a select let go
    // is there for the next one.
    static std::vector<std::unique_ptr<TBDATA::CDBTable>> held;
    for (const char* table : {"MsDefProps", "MsHitEffect", "MsInitPose", "MsDefEmitter", "mapareadef", "sharerows"})
        held.push_back(std::make_unique<TBDATA::CDBTable>("k_g_clinet.mdb", table, true));
}
} // namespace

void prepareProcess()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a setup that failed halfway is not run again by the next
    // suite, which would register the classes twice.
    done = true;
    // The keeping probe is published at start; the plug-in's getter keeps
    // what it finds first.
    ixprobe::getInstance();
    defineTables();
    lumo2::registerPluginClasses(VMissile::missileryClasses());
    auto* item = new Item();
    // This reference is never released, so the object registered as the "Item" class lives until
    // the program ends.
    item->AddRef();
    script::ScrivoObject::addClass("Item", item);
}

void MsTree::SetUp()
{
    // Answers each message box with OK, so that a script error cannot stop the run at a dialog
    // waiting for a user.
    platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    screen = new Screen();
    Screen::screen = screen.get();
    window = new Window();
    window->setParent(screen.get(), nullptr);
    // The harness is given the plain screen pointer, so it is built after the screen and must be
    // dropped before it.
    harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    clearTraced();
}

void MsTree::TearDown()
{
    // The order matters: the harness goes first because it works on the screen, then the window
    // reference, then the screen with its tree. Garbage is collected once the fixture holds none
    // of them, and the message box hook stays in place until the end, so a box raised during the
    // teardown is still answered.
    harness.reset();
    window = nullptr;
    screen->del();
    screen->__tidy();
    screen = nullptr;
    script::ScrivoObject::collectGarbage();
    platform_win::SetMessageBoxHook(nullptr);
}

void MsTree::page(const char* text)
{
    window->lml(text, "missiles.lml");
}

Item* MsTree::item(const char* name)
{
    return window->find(name, 16);
}

int64_t MsTree::now() const
{
    // Reads the same clock as createdAt() and getDelTime(), which lets tests compare differences
    // exactly and not within a tolerance.
    return System::currentTimeMillis();
}

int tracedCount(const std::string& part)
{
    std::lock_guard<std::mutex> hold(keepingprobe::g_lock);
    int n = 0;
    // Adds 1 for a line that holds the text, however often it occurs in it. An empty part would
    // count all lines.
    for (const std::string& line : keepingprobe::g_traced)
        n += line.find(part) != std::string::npos;
    return n;
}

void clearTraced()
{
    std::lock_guard<std::mutex> hold(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
} // namespace mstest
