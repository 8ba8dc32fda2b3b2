// The AI test harness (aitest.h): loading test data and one run of a brain
// on the test bodies.
#include "test/aitest.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "brain/newai4.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "test/movposv5test.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
using A = script::MemberArgs;
using Ret = script::Ret;

// The harness's act configuration has no act tables: the states of the
// data that move the body ("statedef" entries with a step length above 0,
// ids from 2 on, which are not idle acts) are its move acts, and the walk
// is the first of them.
class HarnessMove final : public MovPosV5Test
{
public:
    int32_t GetMoveAct() override
    {
        const int32_t act = MovPosV5Test::GetMoveAct();
        return act > 0 ? act : walkAct;
    }

    int32_t walkAct = -1;
};

// The move acts of the data, in file order, each once.
std::vector<int32_t> WalkStates()
{
    std::vector<int32_t> ids;
    for (const TestData& entry : TestData::Root().Select("statedef").children)
    {
        const int id = std::atoi(entry.Attr("id").c_str());
        if (id >= 2 && std::atof(entry.Attr("steplen").c_str()) > 0.0 &&
            std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// The "v" texts of the entries of the section inside the "config" sections,
// in file order (empty for an entry without one).
std::vector<std::string> ConfigTexts(const char* section)
{
    std::vector<std::string> texts;
    const TestData entries = TestData::Root().Select("config").Select(section);
    for (const TestData& entry : entries.children)
        texts.push_back(entry.Attr("v"));
    return texts;
}
} // namespace

AITest::~AITest()
{
    CloseResult();
}

void AITest::CloseResult()
{
    if (m_result)
        std::fclose(m_result);
    m_result = nullptr;
}

std::string AITest::DefaultResultPath()
{
    return qfxGetProgramFolder() + "testai.txt";
}

bool AITest::LoadDb(const char* path)
{
    if (TestData::Root().Load(path))
        return true;
    alert("ai err 1");
    return false;
}

bool AITest::RunTest(const char* resultPath)
{
    m_stop = 0;
    CloseResult();
    m_ticks = 0;

    // The brain and its steps reach the body only through these; they
    // outlive the brain, whose tasks may still hold them while it goes.
    TestBodySet bodies;
    HarnessMove move;
    AIConfigTest config;
    for (int32_t id : WalkStates())
    {
        config.ListMoveAct(id);
        if (move.walkAct < 0)
            move.walkAct = id;
    }

    script::VREFT<GroupMapTest> group(new GroupMapTest());
    group->setGroup(1);
    script::VREFT<NewAI4> brain(new NewAI4());
    // The brain sends nothing; the game's own NPCs keep the switch as it was.
    const bool hadNet = AISwitches().HasNet;
    AISwitches().HasNet = false;
    brain->OnCreat();
    brain->OnCreated();
    script::VREFT<CAIProxy> proxy(new CAIProxy());

    brain->executor.SetMovToPos(&move);
    proxy->setParent(group.get(), nullptr);
    proxy->SetPoseMgr(&bodies.pose);
    proxy->SetFsm(&bodies.fsm);
    proxy->SetAction(&bodies.action, nullptr);
    proxy->SetPhy(&bodies.phy, nullptr);
    proxy->SetPosMgr(&bodies.posMgr);
    proxy->SetEvtListener(this);
    brain->SetAIProxy(proxy.get());
    BTreeRunData* context = proxy->GetContext();
    context->actConfig = &config;
    // This machine runs the NPC.
    brain->data.selfThink = 1;
    brain->data.agent = 1;

    brain->InstallSteps(ConfigTexts("seq"));
    brain->StartPlan(NewAI4::kOwnPlan);

    const std::string path = resultPath && *resultPath ? resultPath : DefaultResultPath();
    m_result = qfx::disk::FOpen(path.c_str(), "w");
    if (m_result)
    {
        std::fputs("10000,", m_result);
        for (const std::string& point : ConfigTexts("route"))
            std::fprintf(m_result, "%s,", point.c_str());
        std::fputs("\n", m_result);
    }

    bodies.phy.IPhy_GetPos(&m_lastPos);
    m_lastYaw = bodies.phy.IPhy_GetModelYaw();
    uint32_t elapsed = 0;
    while (!m_stop && m_ticks < kTickLimit)
    {
        BTreeRunData::SetClock(*context, elapsed);
        brain->StepPlan(kTickMs);
        brain->UpdateMotion(kTickMs);
        bodies.fsm.Tick(kTickMs);
        elapsed += kTickMs;
        ++m_ticks;
        bodies.phy.IPhy_GetPos(&m_lastPos);
        m_lastYaw = bodies.phy.IPhy_GetModelYaw();
        if (m_result)
            std::fprintf(m_result, "%d,%.3f,0,%.3f,%f\n", 1, m_lastPos.x, m_lastPos.z, m_lastYaw);
    }
    CloseResult();
    const bool done = m_stop != 0;

    // The brain first: its plan's task unwinds while the bodies still live.
    brain->del();
    brain = nullptr;
    proxy->del();
    proxy = nullptr;
    group->del();
    group = nullptr;
    AISwitches().HasNet = hadNet;
    if (!done)
        alert("ai err 2");
    return done;
}

void AITest::OnAIEvt(int32_t code)
{
    switch (code)
    {
    case 2:
        if (m_result)
            std::fprintf(m_result, "%d,%f,%f\n", 102, m_lastPos.x, m_lastPos.z);
        break;
    case 4:
        m_stop = 1;
        break;
    case 1000:
        if (m_result)
            std::fprintf(m_result, "1000,%f,%f\n", m_lastPos.x, m_lastPos.z);
        break;
    default:
        break;
    }
}

const script::MemberTable& AITest::scriptMemberTable()
{
    using M = script::Members<AITest>;
    static const script::MemberTable t = script::MemberTable::make<AITest, Item>({
        M::method("loaddb",
                  [](AITest& t, A& a)
                  {
                      t.LoadDb(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(file) adds the XML test file's sections to the test data; alerts \"ai err 1\" when it "
                 "does not load"),
        M::method("runtest",
                  [](AITest& t, A& a)
                  {
                      t.RunTest(a.count() > 0 ? a.cstr(0) : nullptr);
                      return Ret::ok();
                  })
            .doc("([result file]) runs the test data's plan on a test NPC and writes its track, by default "
                 "to testai.txt beside the program; alerts \"ai err 2\" when the route is not done within "
                 "100,000 ticks"),
    });
    return t;
}
