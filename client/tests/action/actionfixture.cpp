// The character model tests' world (actionfixture.h).
#include "actionfixture.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "keeping_probe.h"
#include "lm3dskinfiles.h"
#include "start/kscclasses.h"
#include "system.h"
#include "tbdatafixture.h"
#include "texfixture.h"
#include "window.h"

namespace actionfixture
{
const std::vector<Keyed>& keyedTables()
{
    // The number is the column used as the row key. mapareadef is keyed by column 3, the same
    // column that "RelaMapdisplay" starts from.
    static const std::vector<Keyed> t = {
        {kClinetDb, "parts", 0},  {kClinetDb, "modeldef", 0},       {kServerDb, "role_show", 0},
        {kUserDb, "statedef", 0}, {kUserDb, "stateappendixdef", 0},
        {kUserDb, "statefootprintdef", 0}, {kClinetDb, "mapareadef", 3},
        {kClinetDb, "mapdef", 0}, {kClinetDb, "map_display_def", 0},
    };
    return t;
}

const std::vector<Relation>& relations()
{
    // Each entry ties a column of the first table to the matching column of the detail table, such
    // as column 0 of statedef to column 3 of stateappendixdef.
    static const std::vector<Relation> r = {
        {"stateappendixdef", kUserDb, "statedef", 0, kUserDb, "stateappendixdef", 3},
        {"statefootprintdef", kUserDb, "statedef", 0, kUserDb, "statefootprintdef", 2},
        {"myareadef", kClinetDb, "mapdef", 0, kClinetDb, "mapareadef", 0},
        {"RelaMapdisplay", kClinetDb, "mapareadef", 3, kClinetDb, "map_display_def", 1},
    };
    return r;
}

namespace
{
std::string root()
{
    // The process id keeps test programs that run at the same time apart. The closing slash
    // matters, as callers append names directly.
    static const std::string r =
        (std::filesystem::temp_directory_path() / ("ksc-action-" + std::to_string(getpid()))).string() + "/";
    return r;
}

struct Cleanup
{
    ~Cleanup()
    {
        // The error_code form reports a failure without throwing; an exception out of this
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(root(), ec);
    }
};

// A two-bone act ("lower", "upper") of that length.
modeltest::Bytes Act(uint32_t length, float bend)
{
    modeltest::ActionSpec spec;
    spec.part = 0;
    spec.keyTime = modeltest::Table({0, length}, length);
    // "lower" stands still at the origin; "upper" sits at (0, 1, 0) in both keys and turns about z
    // from 0 to bend over the length.
    spec.bones = {modeltest::ActionBone{0, {skintest::At(0, 0, 0), skintest::At(0, 0, 0)}, {}},
                  modeltest::ActionBone{1,
                                        {skintest::PoseOf(lm3dtest::AboutZ(0), {0, 1, 0}),
                                         skintest::PoseOf(lm3dtest::AboutZ(bend), {0, 1, 0})},
                                        {}}};
    return modeltest::ActionFile(spec);
}

// The files of one model folder; names as the disk has them.
void ModelFiles(const std::string& folder, float r, float g, float b)
{
    std::filesystem::create_directories(folder + "fashion");
    modeltest::SkeletonSpec two;
    two.parts = {modeltest::Part(0)};
    two.bones = {modeltest::Bone(u"lower", -1), modeltest::Bone(u"upper", 0)};
    const modeltest::Bytes skeleton = modeltest::SkeletonFile(two);
    // The table names "Body.K3SKE" and "Head.K3SKN": only the other case is
    // on the disk.
    lm3dtest::WriteBytes(folder + "body.k3ske", skeleton);
    lm3dtest::WriteBytes(folder + "weapon.k3ske", skeleton);
    // Every name gets the same skin bytes. The colour differs by folder, so it can tell the folder
    // of a loaded skin but not its file.
    const modeltest::Bytes skin = lm3dtest::DocumentBytes(*skintest::SkinNode(lm3dtest::StripSkin(r, g, b)));
    for (const char* name : {"head.k3skn", "hair.k3skn", "body.k3skn", "head2.k3skn", "weapon.k3skn",
                             "fashion/FP3V2.k3skn", "fashion/FP4.k3skn", "fashion/FP4N.k3skn",
                             "fashion/FP3.k3skn", "fashion/FP4B.k3skn", "fashion/FP4W.k3skn"})
        lm3dtest::WriteBytes(folder + name, skin);
    lm3dtest::WriteBytes(folder + "stand.k3act", Act(kStandLength, 0.3f));
    lm3dtest::WriteBytes(folder + "run.k3act", Act(kRunLength, 0.8f));
    lm3dtest::WriteBytes(folder + "weapon.k3act", Act(kWeaponLength, 0.5f));
    lm3dtest::WriteBytes(folder + "short.k3act", Act(kShortLength, 0.5f));
    lm3dtest::WriteBytes(folder + "skin.tga", k3dtest::SolidTga(4, 4, 0xFFC08040u));
    lm3dtest::WriteBytes(folder + "skin_h.tga", k3dtest::SolidTga(4, 4, 0xFF404040u));
}
} // namespace

const std::string& dataFolder()
{
    static const std::string folder = []
    {
        const std::string data = root() + "Data/";
        std::filesystem::remove_all(root());
        std::filesystem::create_directories(data);
        // Made after root() has first run, so it is destroyed before the path string that its
        // destructor reads.
        static const Cleanup cleanup;
        // The tests work on copies, so the fixture databases stay as they are.
        for (const char* db : {kClinetDb, kServerDb, kUserDb})
            std::filesystem::copy_file(std::string(KSC_ACTION_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        // ASSERT cannot be used in a function that returns a value, so a null set is met by
        // leaving early.
        if (!set)
            return data;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kClinetDb, kServerDb, kUserDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        for (const Keyed& k : keyedTables())
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        for (const Relation& r : relations())
            EXPECT_TRUE(
                set->SetRelation(r.name, r.db, r.table, r.column, r.detailDb, r.detail, r.detailColumn, false))
                << r.name;
        return data;
    }();
    return folder;
}

const std::string& modelRoot()
{
    static const std::string folder = []
    {
        // Must come first: it empties the root folder, and would delete the models if it first ran
        // after they were written.
        dataFolder();
        const std::string models = root() + "models/";
        ModelFiles(models + "a003/", 1.0f, 0.5f, 0.0f);
        ModelFiles(models + "b005/", 0.0f, 0.5f, 1.0f);
        return models;
    }();
    return folder;
}

xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn)
{
    // Lets a test ask for a row before anything else has set up the databases. The row may not be
    // ready, so callers check IsReady().
    dataFolder();
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyColumn, &key, 0));
}

FakeClock::FakeClock(int64_t start)
{
    set(start);
    // The time is set before the source is switched, so no reader of the fake clock sees an older
    // value.
    xsetClockSource(&now);
}

FakeClock::~FakeClock()
{
    xsetClockSource(nullptr);
}

void FakeClock::set(int64_t ms)
{
    // The clock source and the window's time are moved together, so code reading either sees the
    // same moment.
    s_now = ms;
    Window::CURTIME = ms;
}

script::CFUNRESULT RecordingFsm::script_callfunc(int id, const script::Argument& args,
                                                 script::CLALLFUNEXDATA* extra)
{
    // The two named calls are recorded and answered here; others go on to Item. Arguments are
    // joined by commas without spaces, so ClearSet with 2 is kept as "ClearSet(2)".
    const char* name = id == script::idOf("ClearSet")       ? "ClearSet"
                       : id == script::idOf("ShouldCreate") ? "ShouldCreate"
                                                            : nullptr;
    if (name)
    {
        std::string text = std::string(name) + "(";
        for (int i = 0; i < args.size(); ++i)
            text += (i ? "," : "") + textOf(VREF(args[i]));
        calls.push_back(text + ")");
        return script::CFUN_OK;
    }
    return Item::script_callfunc(id, args, extra);
}

std::vector<std::string> tracesWith(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> found;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

void ActionTree::SetUpTestSuite()
{
    // This runs once for each test suite, but both folders are function statics and are built on
    // the first call.
    dataFolder();
    modelRoot();
    lumo2::registerPluginClasses(ksc::builtClasses());
    script::ScrivoObject::addClass("Item", new Item());
}

void ActionTree::SetUp()
{
    MovableWindow::SetUp();
    // Comes after the base's setup, so lines traced while the window is made do not count in a
    // test.
    clearTraces();
}

void ActionTree::TearDown()
{
    MovableWindow::TearDown();
    script::ScrivoObject::collectGarbage();
}

ActionTree::Character ActionTree::character(int objectType, const char* bodyScript, bool roots)
{
    Character c;
    c.body = new Item();
    c.body->setName("body");
    c.body->setParent(parent, nullptr);
    c.body->setObjectType(objectType);
    if (bodyScript)
        c.body->lml(bodyScript);
    // The body, its script and the state machine are in place before the model's creation calls
    // run, so the model can find them from its first moment.
    c.fsm = new RecordingFsm();
    c.fsm->setName("FSM");
    c.fsm->setParent(c.body, nullptr);
    c.action = new ksAction();
    c.action->setName("Action");
    c.action->setParent(c.body, nullptr);
    c.action->OnCreat();
    c.action->OnCreated();
    if (roots)
    {
        c.action->SetUserPath(modelRoot().c_str());
        c.action->SetActRootPath(modelRoot().c_str());
    }
    return c;
}

void ActionTree::frame(ksAction* action)
{
    // update() does the build and OnUpdate() moves the frame clock, in this order, so a newly
    // built model gets its first tick within the same frame.
    action->update();
    action->OnUpdate(0);
}

script::CFUNRESULT ActionTree::call(ksAction* action, const char* method, const script::ARGS& args)
{
    return action->script_callfunc(script::ScrivoObject::hascord(method, -1), args, nullptr);
}

ActionTree::Character ActionTree::built(int32_t roleId, int objectType, const char* bodyScript)
{
    ksAction::CreatePartsDB();
    Character c = character(objectType, bodyScript);
    // Sets the fields directly and starts no download that the build would wait for. The outcome
    // is not checked here, so tests that depend on it ask HasModel().
    c.action->m_nRoleId = roleId;
    c.action->m_bReadyToShow = 1;
    frame(c.action);
    return c;
}
} // namespace actionfixture
