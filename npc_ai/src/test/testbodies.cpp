#include "test/testbodies.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "aicontext.h"
#include "test/testdata.h"

namespace
{
constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kHalfPi = 1.5707963705062866f;

// The first "statedef" entry of the id in file order, or null. Looked up
// in place: the steps ask on every act, a copy of the selection would cost
// more than the step itself.
const TestData* FindStateDef(int id)
{
    char digits[16];
    const std::string_view key(digits,
                               size_t(std::to_chars(digits, digits + sizeof digits, id).ptr - digits));
    for (const TestData& section : TestData::Root().children)
    {
        if (section.name != "statedef")
            continue;
        for (const TestData& entry : section.children)
        {
            auto it = entry.attributes.find("id");
            if (it != entry.attributes.end() && it->second == key)
                return &entry;
        }
    }
    return nullptr;
}

// atoi and atof of an attribute. A text that is a number and nothing else
// is read without the C library's locale-aware parser, which costs more
// than the act it describes; any other text goes to atoi or atof.
int IntAttr(const TestData& entry, const char* key)
{
    const std::string& text = entry.Attr(key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        return value;
    return std::atoi(text.c_str());
}

float FloatAttr(const TestData& entry, const char* key)
{
    const std::string& text = entry.Attr(key);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        return static_cast<float>(value);
    return static_cast<float>(std::atof(text.c_str()));
}
} // namespace

void PhysicsTest::IPhy_SetAngStep(float d)
{
    m_yaw += d;
    if (m_yaw > kPi)
        m_yaw -= kTwoPi;
    if (m_yaw < -kPi)
        m_yaw += kTwoPi;
    m_turnTotal += d;
}

bool FSMTest::Ai_Input(const FsmAiInput* input)
{
    if (!input)
        return false;
    m_stateId = input->index;
    if (const TestData* entry = FindStateDef(m_stateId))
    {
        m_tm = IntAttr(*entry, "tm");
        m_stepLen = FloatAttr(*entry, "steplen");
        m_angStep = FloatAttr(*entry, "angstep");
    }
    m_elapsed = 0;
    return true;
}

void FSMTest::Tick(int dtMs)
{
    if (m_stateId == -1)
        return;
    // A state without a positive duration has no shares to move by: it
    // ends at once.
    if (m_tm <= 0)
    {
        m_stateId = -1;
        return;
    }
    float share = static_cast<float>(dtMs) / static_cast<float>(m_tm);
    if (m_physics && m_stepLen > 0.0f)
    {
        float d = share * m_stepLen;
        float a = -m_physics->IPhy_GetModelYaw() - kHalfPi;
        m_physics->IPhy_SetStep(D3DXVECTOR3(std::cos(a) * d, 0.0f, std::sin(a) * d));
    }
    // A negative angle step is a turn the other way (a right turn).
    if (m_physics && m_angStep != 0.0f)
        m_physics->IPhy_SetAngStep(share * m_angStep);
    m_elapsed += dtMs;
    if (m_progress)
        *m_progress = static_cast<float>(m_elapsed) / static_cast<float>(m_tm);
    if (m_elapsed > m_tm)
        m_stateId = -1;
}

BodyPoseTest::BodyPoseTest()
{
    D3DXMatrixIdentity(&m_matrix2);
    m_matrix1 = m_matrix2;
}

void BodyPoseTest::SetYPR(const D3DXVECTOR3& angles)
{
    m_rot = angles;
    if (m_physics)
        m_physics->IPhy_SetDir(angles.y);
}

D3DXVECTOR3* BodyPoseTest::GetYPR(D3DXVECTOR3* out)
{
    // Copied field by field: a whole-vector read right after the store to
    // one of its fields cannot take the value from the store.
    const float yaw = m_physics ? m_physics->IPhy_GetModelYaw() : m_rot.y;
    m_rot.y = yaw;
    *out = D3DXVECTOR3(m_rot.x, yaw, m_rot.z);
    return out;
}

void BodyPoseTest::SetPos(const D3DXVECTOR3& p)
{
    m_pos = p;
    if (m_physics)
        m_physics->IPhy_SetPos(p);
}

D3DXVECTOR3* BodyPoseTest::GetPos(D3DXVECTOR3* out)
{
    if (m_physics)
        return m_physics->IPhy_GetPos(out);
    *out = m_pos;
    return out;
}

D3DXVECTOR3* BodyPoseTest::GetReservedA(D3DXVECTOR3* out)
{
    *out = D3DXVECTOR3(0, 0, 0);
    return out;
}

D3DXVECTOR3* BodyPoseTest::GetReservedB(D3DXVECTOR3* out)
{
    *out = D3DXVECTOR3(0, 0, 0);
    return out;
}

TestBodySet::TestBodySet()
{
    fsm.SetPhysics(&phy);
    fsm.SetProgress(&progress);
    action.SetProgress(&progress);
    pose.SetPhysics(&phy);
    posMgr.SetPhysics(&phy);
}

void TestBodySet::PutInto(BTreeRunData& context)
{
    context.fsm = &fsm;
    context.action = &action;
    context.poseMgr = &pose;
    context.physics = &phy;
}

AIConfigTest::AIConfigTest()
{
    m_prop.actId = 1;
    m_prop.actTime = 2000;
    m_prop.value5 = 3.0f;
    m_prop.turnAngle = 0.0f;
}

BehavProp* AIConfigTest::GetBehavProp(int actId)
{
    if (const TestData* entry = FindStateDef(actId))
    {
        m_prop.actTime = IntAttr(*entry, "tm");
        m_prop.value5 = FloatAttr(*entry, "steplen");
        m_prop.turnAngle = FloatAttr(*entry, "angstep");
    }
    return &m_prop;
}
