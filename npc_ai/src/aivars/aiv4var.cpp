// The built-in AI variables, computed afresh at every read.
#include "aivars/aiv4var.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actioninterface.h"
#include "aiproxy/aiproxy.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "item.h"
#include "scriptvalue.h"
#include "scrivoobject.h"
#include "window.h"

namespace
{
// pi as the float value, widened, as the wrap below works in doubles.
constexpr double kPi = 3.1415927410125732;

script::VREF Long(long v)
{
    return script::VREF(new script::LongObject(v));
}
script::VREF Double(double v)
{
    return script::VREF(new script::DoubleObject(v));
}

// Without a record or a pose manager the answer is the origin, so the callers can do their
// arithmetic without a check of their own.
D3DXVECTOR3 PositionOf(const BTreeRunData* record)
{
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    if (record && record->poseMgr)
        record->poseMgr->GetPos(&at);
    return at;
}

// The target's context while the target reference holds a live proxy.
const BTreeRunData* TargetContext(const BTreeRunData* record)
{
    if (!record || !record->aiData)
        return nullptr;
    CAIProxy* proxy = record->aiData->target.Get();
    return proxy ? proxy->GetContext() : nullptr;
}

double Wrap(double x)
{
    // Truncation toward zero takes off the whole turns and leaves x between -2 pi and 2 pi, so one
    // correction below is enough. For 7.0, k is 1 and x becomes about 0.717; for -4.0, k is 0 and
    // the last branch gives about 2.283.
    const double k = std::trunc(x / 2.0 / kPi);
    x -= 2.0 * k * kPi;
    if (x > kPi)
        x -= 2.0 * kPi;
    else if (x < -kPi)
        x += 2.0 * kPi;
    return x;
}

long MapInstanceId(const BTreeRunData* record)
{
    if (!record || !record->group)
        return -1;
    Window* window = record->group->getWindow();
    if (!window)
        return -1;
    const script::CFUNRESULT r = window->scriptprc("GetCurMapAimId");
    // All three checks come before value() is used; a failed script call gives the same -1 as a
    // missing group or window.
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return -1;
    return r.value()->to_long();
}
} // namespace

float AIV4Var::TargetAngle(float sx, float sz, float tx, float tz, float yaw)
{
    float a = std::atan2(tz - sz, tx - sx);
    // Equal positions do not come here, as atan2(0, 0) is 0; a NaN comes from coordinates that are
    // NaN or from subtracting equal infinities.
    if (std::isnan(a))
        a = 0.0f;
    const float b = -yaw - 1.5707964f;
    // The difference of two wrapped angles can reach a full turn either way, hence the outer Wrap:
    // 3.0 and -3.0 differ by 6.0, which wraps to about -0.283 and gives about 16.2 degrees. With
    // yaw 0, a target straight along -z gives 0 and one along +x gives -90.
    return static_cast<float>(-Wrap(Wrap(a) - Wrap(b)) * 180.0 / kPi);
}

script::VREF AIV4Var::GetAIVar(const char* name) const
{
    if (!name)
        return {};
    // An empty reference from GetDt tests false and lets the name fall through to the built-ins,
    // so a name known to both is answered by the game data.
    if (context && context->gameData)
        if (script::VREF v = context->gameData->GetDt(name))
            return v;
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("target.distance"))
    {
        // A missing target also reads as distance 0.0, the same as standing on it, so this value
        // alone cannot tell a caller that there is no target.
        const BTreeRunData* target = TargetContext(context);
        if (!target)
            return Double(0.0);
        const D3DXVECTOR3 s = PositionOf(context), t = PositionOf(target);
        const float dx = t.x - s.x, dy = t.y - s.y, dz = t.z - s.z;
        return Double(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The id comes straight from the AI data and does not depend on the target's proxy being
    // alive, unlike the distance and the angle.
    if (is("target.rid"))
        return Long(context && context->aiData ? context->aiData->targetId : -1);
    if (is("pos"))
    {
        const D3DXVECTOR3 s = PositionOf(context);
        char text[96];
        std::snprintf(text, sizeof text, "%.1f,%.1f,%.1f", double(s.x), double(s.y), double(s.z));
        return script::VREF(new script::StringObject(text));
    }
    if (is("posx"))
        return Double(PositionOf(context).x);
    if (is("posy"))
        return Double(PositionOf(context).y);
    if (is("posz"))
        return Double(PositionOf(context).z);
    if (is("targetangle"))
    {
        const BTreeRunData* target = TargetContext(context);
        if (!target)
            return Double(0.0);
        const D3DXVECTOR3 s = PositionOf(context), t = PositionOf(target);
        D3DXVECTOR3 r(0.0f, 0.0f, 0.0f);
        // The context needs no null check here, since TargetContext answers a target only for a
        // non-null record. Without a pose manager the yaw stays 0.
        if (context->poseMgr)
            context->poseMgr->GetYPR(&r);
        return Double(TargetAngle(s.x, s.z, t.x, t.z, r.y));
    }
    if (is("actstate"))
        return Long(context && context->fsm ? context->fsm->GetStateValueA() : 0);
    if (is("mapinstid"))
        return Long(MapInstanceId(context));
    if (is("alpha"))
        return Double(context && context->action ? context->action->GetAlpha() : 1.0);
    return {};
}

void AIV4Var::SetAIVar(const char* name, const char* value) const
{
    if (!name || !value || std::strcmp(name, "life") != 0)
        return;
    // This writes the stored hp only; while the role row is valid, GetHp goes on answering from
    // the row.
    if (context && context->gameData)
        context->gameData->SetHp(std::atoi(value));
}
