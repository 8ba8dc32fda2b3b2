// Targets, vision and players: the AI script registers target rules and
// runs them, tests whether the target stands in a fan-shaped reach, sets
// the field of vision and asks about players and attackers.
//
// The rows' handlers are lambdas around the functions below, so that
// scripts reach them without a call through a pointer. Every method counts
// its arguments before it reads one; a short call answers an error and
// changes nothing.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "aimath.h"
#include "aiswitches.h"
#include "aiworld/notebox.h"
#include "brain/newai4.h"
#include "groundposinterface.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "npcmindstart.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

constexpr double kScriptPi = 3.1415927410125732;
constexpr float kHalfPi = 1.5707963705062866f;
// Must stay within the fifty entries that the NewAI4 constructor gives fanTable: TargetInFan
// writes the table by pair index and does not grow it.
constexpr size_t kFanPairs = 50;

float Radians(double degrees)
{
    return float(degrees * kScriptPi / 180.0);
}

double Degrees(float radians)
{
    return double(radians) * 180.0 / kScriptPi;
}

bool IsNameChar(char c)
{
    // The cast matters for text outside ASCII: std::isalnum is undefined for a negative value,
    // which a plain char can hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsOpChar(char c)
{
    return c == '>' || c == '=' || c == '<' || c == '!' || c == '|' || c == '&';
}

void SkipBlanks(const std::string& t, size_t& pos)
{
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t'))
        ++pos;
}

bool ReadName(const std::string& t, size_t& pos, std::string& out)
{
    SkipBlanks(t, pos);
    const size_t start = pos;
    while (pos < t.size() && IsNameChar(t[pos]))
        ++pos;
    out = t.substr(start, pos - start);
    return !out.empty();
}

// Accepts a run of one to four operator characters and drops it: the caller learns only that one
// stood there, so "hp = min" and "hp >= min" parse alike.
bool ReadOp(const std::string& t, size_t& pos)
{
    SkipBlanks(t, pos);
    const size_t start = pos;
    while (pos < t.size() && pos - start < 4 && IsOpChar(t[pos]))
        ++pos;
    return pos > start;
}

D3DXVECTOR3 PosOf(BTreeRunData* ctx)
{
    D3DXVECTOR3 p(0, 0, 0);
    if (ctx && ctx->poseMgr)
        ctx->poseMgr->GetPos(&p);
    return p;
}

int32_t UidOf(NewAI4& b)
{
    GameData* game = b.Game();
    return game ? game->GetUid() : b.userId;
}

// The game data a proxy answers with: its record's when it has one.
GameData& GameOf(CAIProxy& p)
{
    BTreeRunData* ctx = p.GetContext();
    return ctx && ctx->gameData ? *ctx->gameData : p.gameData;
}

// Runs a rule through SelectTarget and hands the choice to SetTarget. A negative rule clears the
// target at once; without a body record nothing is selected and the answer is 0.
Ret Target(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int32_t rule = int32_t(a.toLong(0));
    if (rule < 0)
    {
        b.SetTarget(-1);
        return Ret::integer(0);
    }
    int32_t answer = -1;
    if (b.Context())
    {
        // The same rule within 1000 clock units answers from the kept target. Run at clock 5000,
        // it is reused at 5999 and selected anew at 6000; another rule number gets through at
        // once.
        if (rule == b.targetRuleId && b.data.clock - b.targetRuleTime < 1000u)
            answer = b.data.targetId;
        else
        {
            // Stamped before SelectTarget runs, so a nested request for the same rule takes the
            // branch above instead of selecting again.
            b.targetRuleId = rule;
            b.targetRuleTime = b.data.clock;
            // An unknown rule is only told: the target stays.
            const bool known = b.targetRules.count(rule) || b.textRules.count(rule);
            answer = b.SelectTarget(rule);
            // When a known rule's answer is negative, that clears the old target too.
            if (known)
                b.SetTarget(answer);
        }
    }
    return Ret::integer(answer >= 0 ? 1 : 0);
}

Ret SetTarget2(NewAI4& b, A& a, bool visible)
{
    if (a.count() < 3)
    {
        NoteBox("%s", NpcMindText(15));
        return Ret::err();
    }
    const int32_t id = int32_t(a.toLong(0));
    const std::string expression(a.text(2));
    std::string key;
    int32_t order = kTargetOrderNone;
    if (a.count() >= 4)
    {
        const std::string text(a.text(3));
        // A malformed order is only reported and the rule is still registered. ParseTargetOrder
        // stores the key first, so "hp =" leaves key "hp" with order kTargetOrderNone.
        if (!ParseTargetOrder(text.c_str(), key, order))
            b.alert("ai settarget2 Err:%s", text.c_str());
    }
    TarSelStrParser parser;
    CompTree condition(parser.ParseStr(expression.c_str()));
    // A rule replaces the earlier one of its id, of either kind: else a
    // comparison left behind would shadow a script judge of the same id.
    if (condition)
    {
        b.textRules.erase(id);
        // Indexing reuses a rule already stored under this id, so key and order are assigned even
        // when the call gave none; otherwise the earlier order would live on.
        BrainTargetRule& rule = b.targetRules[id];
        rule.id = id;
        rule.condition = std::move(condition);
        rule.key = key;
        rule.order = order;
        rule.visible = visible;
    }
    else
    {
        b.targetRules.erase(id);
        BrainTextRule& rule = b.textRules[id];
        rule.id = id;
        rule.texts = {expression};
        rule.key = key;
        rule.order = order;
    }
    if (AISwitches().DebugPlan)
    {
        Log("settarget2 \n");
        b.DebugDump();
    }
    return Ret::ok();
}

// Checks and converts the pairs into fanTable, then works out the target's distance and its
// bearing relative to the body's yaw, and compares the distance with the reach interpolated at
// that bearing. Bad pairs answer an error, a target outside the fan answers 0.
Ret TargetInFan(NewAI4& b, A& a)
{
    CAIProxy* target = b.data.target.Get();
    BTreeRunData* theirs = target ? target->GetContext() : nullptr;
    if (!target || !theirs || theirs->proxyGone)
        return Ret::err();
    const int n = a.count();
    if (n < 4 || n % 2 != 0 || size_t(n / 2) > kFanPairs)
    {
        b.alert("ai TargetInFan invalid param. script:%s", b.scriptName.c_str());
        return Ret::err();
    }
    const int pairs = n / 2;
    bool rising = false;
    for (int i = 0; i < pairs; ++i)
    {
        const float angle = NormalizeAngle(Radians(a.toDouble(2 * i)));
        const float distance = float(a.toDouble(2 * i + 1));
        if (i >= 1)
        {
            const float step = angle - b.fanTable[size_t(i - 1)].first;
            // The first step fixes the turning direction and each later one must match it. Angles
            // 10, 40, 90 step by +30 and +50 and pass; 10, 40, 20 step by +30 and -20 and are
            // refused.
            if (i >= 2 && (step > 0.0f) != rising)
            {
                b.alert(NpcMindText(22), b.scriptName.c_str());
                return Ret::err();
            }
            rising = step > 0.0f;
            // Neighbouring angles must differ, because the interpolation below divides by their
            // difference.
            if (std::fabs(step) < 0.00001f)
            {
                b.alert(NpcMindText(23), i, b.scriptName.c_str());
                return Ret::err();
            }
        }
        // fanTable is working space: a refusal further on leaves the earlier pairs written, and
        // the next call fills it again from index 0.
        b.fanTable[size_t(i)] = {angle, distance};
    }
    BTreeRunData* mine = b.Context();
    const D3DXVECTOR3 own = PosOf(mine), at = PosOf(theirs);
    const D3DXVECTOR3 d = at - own;
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The mapping of minus half pi minus yaw is the one GetNpcDir uses, and it is its own inverse,
    // so heading comes out in the same sense as the angles.y subtracted below.
    const float heading =
        NormalizeAngle(-YawToPos(AIPoint{own.x, own.y, own.z}, AIPoint{at.x, at.y, at.z}) - kHalfPi);
    D3DXVECTOR3 angles(0, 0, 0);
    if (mine && mine->poseMgr)
        mine->poseMgr->GetYPR(&angles);
    const float rel = NormalizeAngle(heading - angles.y);
    for (int i = 0; i + 1 < pairs; ++i)
    {
        const auto [a0, d0] = b.fanTable[size_t(i)];
        const auto [a1, d1] = b.fanTable[size_t(i + 1)];
        const float lo = a0 < a1 ? a0 : a1, hi = a0 < a1 ? a1 : a0;
        // The range is half open, so a bearing on an angle shared by two sectors belongs to one of
        // them, and the fan's largest angle itself lies outside.
        if (lo <= rel && rel < hi)
        {
            // Linear between the two edges, for rising and falling angles alike since both
            // differences change sign. With edges (10 degrees, 4) and (40 degrees, 10), a target
            // at 25 degrees has reach 4 + 15/30 * 6 = 7.
            const float reach = d0 + (rel - a0) / (a1 - a0) * (d1 - d0);
            if (dist <= reach)
                return Ret::integer(1);
        }
    }
    return Ret::integer(0);
}

Ret VisionField(NewAI4& b, A& a)
{
    const int n = a.count();
    if (n < 2)
        return Ret::err();
    b.data.visionAngle = Radians(a.toDouble(0));
    b.data.visionDistance = float(a.toDouble(1));
    // Without kinds the earlier list stays; with at least one, the list is replaced, not extended.
    if (n >= 3)
    {
        b.data.visionTypes.clear();
        for (int i = 2; i < n; ++i)
            b.data.visionTypes.push_back(int32_t(a.toLong(i)));
    }
    IfLog(b.data.debugSeeEnemy != 0, "[DebugSeeEnemy]     UID:%d ObjID:%d 修改当前视野参数,角度：%f 距离：%f",
          UidOf(b), b.data.dataId, Degrees(b.data.visionAngle), double(b.data.visionDistance));
    return Ret::ok();
}

Ret EnableVisionEvt(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    b.data.visionEvents = a.toLong(0) > 0 ? 1 : 0;
    IfLog(b.data.debugSeeEnemy != 0, "[DebugSeeEnemy]     UID:%d ObjID:%d 通过脚本改变当前视野开关：%d",
          UidOf(b), b.data.dataId, int(b.data.visionEvents));
    return Ret::ok();
}

Ret ObjectOrNone(CAIProxy* p)
{
    return p ? Ret::object(static_cast<script::ScriptObject*>(p)) : Ret::ok();
}

Ret IsPlayer(A& a)
{
    if (a.count() < 1)
        return Ret::err();
    CAIProxy* p = NewAI4::FindObjectByUid(int32_t(a.toLong(0)));
    // An unknown user id answers 0, not an error.
    return Ret::integer(p && GameOf(*p).GetType() == 1 ? 1 : 0);
}

Ret WhoHitMe(NewAI4& b)
{
    // Looked up again at each call from the uid OnBeHit stored, so an attacker that has since left
    // the world's object list yields an error instead of a stale pointer.
    CAIProxy* p = NewAI4::FindObjectByUid(b.lastAttacker);
    return p ? Ret::object(static_cast<script::ScriptObject*>(p)) : Ret::err();
}

Ret IsOutMap(NewAI4& b)
{
    BTreeRunData* ctx = b.Context();
    return Ret::integer(ctx && ctx->groundPos && ctx->groundPos->GetGroundFlag() > 0 ? 1 : 0);
}
} // namespace

// key is stored as soon as the first name is read, before the operator is checked, and so survives
// a false return. order is written only for "min" or "max"; another word leaves it untouched and
// still answers true.
bool ParseTargetOrder(const char* text, std::string& key, int32_t& order)
{
    const std::string t = text ? text : "";
    size_t pos = 0;
    std::string name, second;
    if (!ReadName(t, pos, name))
        return false;
    key = name;
    if (!ReadOp(t, pos) || !ReadName(t, pos, second))
        return false;
    if (second == "min")
        order = kTargetOrderMin;
    else if (second == "max")
        order = kTargetOrderMax;
    return true;
}

void NewAI4::AddTargetMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    rows.insert(
        rows.end(),
        {
            M::method("target", [](NewAI4& b, A& a) { return Target(b, a); })
                .doc("(rule) runs the target rule (at most once a second for the same rule) and makes its "
                     "choice "
                     "the target; 1 when one was chosen; a negative rule clears the target (0)"),
            M::method("settarget2", [](NewAI4& b, A& a) { return SetTarget2(b, a, false); })
                .doc("(rule, unused, expression[, order]) registers a target rule: a comparison of the "
                     "candidates' AI variables, or else the name of a script function that judges each one; "
                     "order \"key = min\" or \"key = max\""),
            M::method("settarget2_cansee", [](NewAI4& b, A& a) { return SetTarget2(b, a, true); })
                .doc("(rule, unused, expression[, order]) as settarget2, among the objects the NPC sees"),
            M::method("TargetInFan", [](NewAI4& b, A& a) { return TargetInFan(b, a); })
                .doc("(angle, distance, angle, distance, ...) 1 when the target stands inside the fan the "
                     "pairs "
                     "describe (2 to 50 pairs, angles in degrees turning one way)"),
            M::method("VisionField", [](NewAI4& b, A& a) { return VisionField(b, a); })
                .doc("(angle, distance[, kind, ...]) the field of vision (degrees) and the kinds of objects "
                     "seen"),
            M::method("EnableVisionEvt", [](NewAI4& b, A& a) { return EnableVisionEvt(b, a); })
                .doc("(on) switches the vision events"),
            M::method("GetByUID",
                      [](NewAI4&, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          return ObjectOrNone(NewAI4::FindObjectByUid(int32_t(a.toLong(0))));
                      })
                .doc("(uid) the NPC or player of that user id; none when absent"),
            M::method("IsPlayer", [](NewAI4&, A& a) { return IsPlayer(a); })
                .doc("(uid) 1 when the object of that user id is a player"),
            M::method("IsPlayerHitMe", [](NewAI4& b, A&) { return Ret::integer(b.hitByPlayer ? 1 : 0); })
                .doc("1 when a player has hit this NPC"),
            M::method("WhoHitMe", [](NewAI4& b, A&) { return WhoHitMe(b); })
                .doc("the object that hit this NPC last; an error when it is not known"),
            M::method("getplayernum",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Type 1 is the player type, the same value IsPlayer tests for.
                          return Ret::integer(b.CountObjectsOfType(1, float(a.toDouble(0))));
                      })
                .doc("(radius) the number of players within the radius"),
            M::method("IsOutMap", [](NewAI4& b, A&) { return IsOutMap(b); })
                .doc("1 when the body stands outside the map"),
        });
}
