// SpeelCheck: the speel lines of an area, the climb start test, the climb
// that follows the hands, the jump probe and the landing report.
#include "game/autopath/speelcheck.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/map/mapscene.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "toolset.h"
#include "viewrig.h"
#include "window.h"

namespace
{
constexpr const char* kClientDb = CGameStatic::kClientDb;
constexpr float kPi = 3.1415927f;

int id(const char* name)
{
    // Turns a member name into the id that Item::fun expects.
    return script::ScrivoObject::hascord(name, -1);
}

// Calls a script member by name. The item is used unchecked, so callers test it for null first,
// and they must look at IsCall and isError before they rely on the result.
script::CFUNRESULT callMethod(Item* item, const char* name, const script::Argument& args)
{
    return item->fun(id(name), args, nullptr);
}

bool hasText(const char* text)
{
    return text && *text;
}
} // namespace

SpeelCheck::SpeelCheck() = default;

SpeelCheck::~SpeelCheck() = default;

// The cast to the listener base matters because that part of the object can lie at another address
// than the object itself, and the void pointer cannot correct this later. Any other id clears the
// output and answers 0.
int SpeelCheck::QueryInterface2(uint64_t iid, void** out)
{
    if (out && iid == IID_IPhysicsEventListener)
    {
        *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

void SpeelCheck::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("SpeelCheck::update enter\n");
    Item::update();
    probe->trace("SpeelCheck::update leave\n");
}

bool SpeelCheck::OnDelete()
{
    // The raw pointer is dropped together with its reference, before the base class runs its own
    // deletion. From then on Posmgr answers null, so climb checks, updates and landing reports
    // return early.
    m_pPosmgr = nullptr;
    m_posmgrItem = nullptr;
    m_fsm = nullptr;
    m_phyBody = nullptr;
    m_mapScene = nullptr;
    m_phyMgr = nullptr;
    m_speelLines.clear();
    m_speelRow = xref<TBDATA::CDBRow>();
    return Item::OnDelete();
}

// ------------------------------------------------------------ partners

Item* SpeelCheck::Live(const script::VREFT<Item>& item) const
{
    // A counted reference keeps the memory but does not stop the item from being deleted in the
    // script sense, hence the second test. Callers should ask again each time instead of keeping
    // the result.
    return item && !item->isDestroyed() ? item.get() : nullptr;
}

Item* SpeelCheck::GetMapSceneItem() const
{
    return Live(m_mapScene);
}

Item* SpeelCheck::GetPhyMgr() const
{
    return Live(m_phyMgr);
}

// A manager that is not an Item has no reference to watch, so its pointer is returned as stored
// and stays in use until SetPosMgr replaces it or OnDelete clears it.
PosmgrInterface* SpeelCheck::Posmgr() const
{
    // A position manager that is an item is forgotten with the item.
    if (m_posmgrItem && m_posmgrItem->isDestroyed())
        return nullptr;
    return m_pPosmgr;
}

KsPosmgr* SpeelCheck::PosmgrOwner() const
{
    // Null when there is no manager or when it is of another class; MyUpdate then skips the height
    // offsets but still reports its states.
    return dynamic_cast<KsPosmgr*>(Posmgr());
}

void SpeelCheck::SetMapScene(MapScene* scene)
{
    m_mapScene = script::VREFT<Item>(scene);
    // The physics manager is read from the scene once, here. If the scene gets another one later,
    // SetMapScene has to be called again.
    m_phyMgr = script::VREFT<Item>(scene ? scene->GetPhyMgr() : nullptr);
}

void SpeelCheck::ClearMapScene(MapScene* scene)
{
    // Only the scene currently held is cleared, so a late call from a previous scene cannot drop
    // its successor.
    if (scene && m_mapScene.get() == scene)
    {
        m_mapScene = nullptr;
        m_phyMgr = nullptr;
    }
}

void SpeelCheck::SetPosMgr(PosmgrInterface* posmgr)
{
    m_pPosmgr = posmgr;
    m_posmgrItem = script::VREFT<Item>(dynamic_cast<Item*>(posmgr));
}

void SpeelCheck::SetPhyBody(Item* body)
{
    m_phyBody = script::VREFT<Item>(body);
    if (!body)
        return;
    const script::CFUNRESULT r = callMethod(body, "GetRad", script::ARGS());
    // The radius is stored only after a successful call that returned a value; otherwise, and for
    // a null body, the earlier radius remains.
    if (r.IsCall() && !r.isError() && r.hasValue())
        m_fSavedRadius = float(r.value()->to_double());
}

// False means that there is no manager, and the output is then left untouched.
bool SpeelCheck::BodyPos(K3Vector3& out) const
{
    PosmgrInterface* posmgr = Posmgr();
    if (!posmgr)
        return false;
    out = K3Vector3(0, 0, 0);
    posmgr->GetPos(&out.x, &out.y, &out.z);
    return true;
}

float SpeelCheck::FacingDeg() const
{
    PosmgrInterface* posmgr = Posmgr();
    return posmgr ? posmgr->GetRote() : 0.0f;
}

// Casts a level ray, with a direction that has no height part, through the physics manager's
// script member. On a missing manager or a failed call it returns false and leaves the caller's
// distance as it was.
bool SpeelCheck::CastRay(const K3Vector3& from, float dx, float dz, float maximum, float& distance)
{
    Item* physics = GetPhyMgr();
    if (!physics)
        return false;
    // The distance goes in as the maximum and comes back in place, in x.
    script::VREFT<script::Vector3Object> cell(new script::Vector3Object(maximum, 0.0f, 0.0f));
    script::ARGS args;
    args.add(double(from.x));
    args.add(double(from.y));
    args.add(double(from.z));
    args.add(double(dx));
    args.add(0L);
    args.add(double(dz));
    args.add(static_cast<script::ScriptObject*>(cell.get()));
    const script::CFUNRESULT r = callMethod(physics, "CastRay", args);
    if (!r.IsCall() || r.isError())
        return false;
    distance = cell->get(0);
    return true;
}

bool SpeelCheck::GroundHeight(float x, float z, float probe, float& height)
{
    Item* physics = GetPhyMgr();
    if (!physics)
        return false;
    // One cell serves both ways, as in CastRay: the probe height goes in through x and the ground
    // height is read back from x. Callers pass the body's own height as the probe.
    script::VREFT<script::Vector3Object> cell(new script::Vector3Object(probe, 0.0f, 0.0f));
    script::ARGS args;
    args.add(double(x));
    args.add(double(z));
    args.add(static_cast<script::ScriptObject*>(cell.get()));
    const script::CFUNRESULT r = callMethod(physics, "GetHgt", args);
    if (!r.IsCall() || r.isError())
        return false;
    height = cell->get(0);
    return true;
}

// ------------------------------------------------------------ speel lines

void SpeelCheck::SetAreaId(int areaId)
{
    // Cleared before the query, so a table that is not ready leaves no lines instead of those of
    // the previous area.
    m_speelLines.clear();
    // Must be set before the rows are read, because _SetSpeelCoor uses it to look up the area's
    // origin.
    m_nAreaId = areaId;
    const std::string sql = std::string("SELECT * FROM ") + "speel" + " WHERE " + "areaAutoId" + "=" +
                            std::to_string(areaId);
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(kClientDb, sql.c_str(), nullptr, true);
    if (!table->IsReady())
        return;
    for (int i = 0; i < table->GetRowCount(); ++i)
        if (xref<TBDATA::CDBRow> row = table->GetRow(i); row && row->IsReady())
            _SetSpeelCoor(row);
}

// Turns a row's comma-separated text into world coordinates, x and z in turn, by adding the area's
// origin. With the origin at x 100 and z 200, "1,2,3,4" becomes 101, 202, 103, 204. A row without
// text, or an area row that is not ready, adds no line.
void SpeelCheck::_SetSpeelCoor(const xref<TBDATA::CDBRow>& row)
{
    const char* text = row->GetString(4);
    if (!hasText(text))
        return;
    const std::vector<std::string> pieces = SplitString(text, ",", 0);
    int32_t key = m_nAreaId;
    TBDATA::CDBRow area(kClientDb, "mapareadef", 3, &key, 0);
    if (!area.IsReady())
        return;
    const float ox = area.GetFloat(4);
    const float oz = area.GetFloat(6);
    SpeelLine line;
    line.row = row;
    for (size_t i = 0; i < pieces.size(); ++i)
        line.coords.push_back(float(std::atof(pieces[i].c_str())) + (i % 2 == 0 ? ox : oz));
    // Keyed by row id, so a repeated id replaces the earlier line, and CheckSpeel goes through the
    // lines in ascending id order.
    m_speelLines[row->GetRowId()] = std::move(line);
}

// ------------------------------------------------------------ climbing

bool SpeelCheck::SegmentsCross(const K3Vector2& a, const K3Vector2& b, const K3Vector2& c, const K3Vector2& e)
{
    // The sign tells on which side of the line p-q the point r lies. For a (0,0), b (2,0), c
    // (1,-1), e (1,1) the first pair gives -2 and 2, the second 2 and -2; both products are -4, so
    // the segments cross.
    auto orient = [](const K3Vector2& p, const K3Vector2& q, const K3Vector2& r)
    { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    constexpr float kFlat = 0.00001f;
    const float o1 = orient(a, b, c);
    const float o2 = orient(a, b, e);
    // A product above 0.1 means that both ends lie clearly on the same side. Ends that just touch
    // give 0 and still count as crossing, while two values near zero mean that the segments lie on
    // one line, which does not count.
    if (o1 * o2 > 0.1f || (std::fabs(o1) < kFlat && std::fabs(o2) < kFlat))
        return false;
    const float o3 = orient(c, e, a);
    const float o4 = orient(c, e, b);
    return !(o3 * o4 > 0.1f || (std::fabs(o3) < kFlat && std::fabs(o4) < kFlat));
}

int SpeelCheck::CheckSpeel(const K3Vector3& pos, float facingRad)
{
    // A script run at a climb start may reload the lines: walk a copy.
    const std::map<int32_t, SpeelLine> lines = m_speelLines;
    for (const auto& [rowId, line] : lines)
    {
        const int state = _checkSpeel(pos, facingRad, line.coords, line.row);
        // Only a negative answer moves on to the next line, so the first line that gives a state
        // wins. When none does, the result is 0.
        if (state >= 0)
            return state;
    }
    return 0;
}

// Tests each segment of one line against the body's position and facing. The first segment that
// passes stores the climb data, runs the row's start script and returns the state in column 8.
// Some failed checks skip to the next segment, while a failed ray or lower ground ahead gives up
// the whole line with -1.
int SpeelCheck::_checkSpeel(const K3Vector3& p, float a, const std::vector<float>& coords,
                            const xref<TBDATA::CDBRow>& row)
{
    if (!Posmgr() || !row || !row->IsReady())
        return -1;
    std::vector<K3Vector2> s;
    // Coordinates are taken in pairs, so a single one left at the end is ignored, and a line needs
    // at least four numbers to form one segment.
    for (size_t i = 0; i + 1 < coords.size(); i += 2)
        s.emplace_back(coords[i], coords[i + 1]);
    const K3Vector2 d(-std::sin(a) - 0.2f, -std::cos(a) - 0.2f);
    const K3Vector2 from(p.x, p.z);
    const K3Vector2 to(p.x + d.x, p.z + d.y);
    ixprobe* probe = ixprobe::getInstance();
    for (size_t i = 0; i + 1 < s.size(); ++i)
    {
        const bool cross = SegmentsCross(s[i + 1], s[i], from, to);
        const float h = row->GetFloat(6);
        const float r = row->GetFloat(7);
        float hit = 0.0f;
        if (!CastRay(K3Vector3(p.x, p.y + 1.0f, p.z), d.x, d.y, 1.0f, hit))
            return -1;
        // All four must hold: the step ahead crosses the segment, the climb height is at least
        // 0.4, the ray measured less than 0.4, and the level in column 7 is more than 0.4 away
        // from the body. A level of 10 with the body at 10.3 is therefore skipped.
        if (!(cross && h >= 0.4f && hit < 0.4f && std::fabs(r - p.y) > 0.4f))
            continue;

        K3Vector3 q;
        BodyPos(q);
        const float f = FacingDeg() * kPi / 180.0f;
        float ground = q.y;
        // Looks two units ahead; at facing 0 that is z - 2. Ground lower than the body there rules
        // out the climb, but a failed height query does not.
        if (GroundHeight(q.x - 2.0f * std::sin(f), q.z - 2.0f * std::cos(f), q.y, ground) && ground < q.y)
            return -1;

        m_climbStart = p;
        const K3Vector2 w = K3Vector2(s[i + 1].x - s[i].x, s[i + 1].y - s[i].y).GetNormalized();
        const K3Vector2 v = K3Vector2(-std::sin(f), -std::cos(f)).GetNormalized();
        // Rounding can carry the product of two unit vectors past 1.
        const float dot = std::fmax(-1.0f, std::fmin(1.0f, w.x * v.x + w.y * v.y));
        const float angle = std::acos(dot) * 180.0f / 3.14f;
        // The body must face the segment within 35 degrees of square. For a segment along x,
        // facing 0 gives 90 degrees and passes; facing 40 gives about 130 and is skipped. The
        // order of the segment's two points makes no difference, as it only mirrors the angle
        // around 90.
        if (std::fabs(angle - 90.0f) >= 35.0f)
            continue;

        m_fClimbHeight = h;
        m_nClimbType = row->GetInt(3);
        int camera = 0;
        switch (m_nClimbType)
        {
        case 1: camera = 29; break;
        case 2:
        case 3: camera = 27; break;
        case 4: camera = 21; break;
        default: break;
        }
        probe->trace("SpeelCheck::_checkSpeel 开始攀爬，当前攀爬类型:%d\n", camera);
        // Read before the start script runs, so the script cannot influence which state is
        // returned.
        const int result = row->GetInt(8);
        m_bClimbing = true;
        if (camera == 21 || camera == 27 || camera == 29)
        {
            RefreshCamera();
            SetCamSwitch(0);
        }
        m_speelRow = row;
        if (const char* start = row->GetString(9); hasText(start))
        {
            // The script gets its own copy of the text, which does not depend on the database row
            // while it runs.
            const std::string script(start);
            Toolset::RunGameScriptFun(this, script.c_str());
        }
        // Starts one step up, so the first "UpEvent" comes only after the body has risen by more
        // than a full step.
        m_fEventLevel = m_fEventStep;
        return result;
    }
    return -1;
}

// Returns the state that the climb should change to, or -1 for no change. The jump probe comes
// before the tracking test, so it also works without a climb. Every branch that finishes a climb
// clears the tracking flag, which keeps its offsets and scripts from repeating on the next call.
int SpeelCheck::MyUpdate(const K3Vector3& hand, bool rightHand)
{
    (void)rightHand;
    if (!Posmgr() || !GetPhyMgr())
        return -1;
    if (!m_bJumping && !m_bClimbing && m_bIfJump)
        JumpProbe();
    if (!m_bClimbTracking)
        return -1;

    ixprobe* probe = ixprobe::getInstance();
    K3Vector3 b;
    BodyPos(b);
    // A world height: a climb of 2.5 started at 5 has its top at 7.5. The hand counts as 0.2
    // higher than it is, so it reaches that top from about 7.3.
    const float top = m_climbStart.y + m_fClimbHeight;
    const float handTop = hand.y + 0.2f;
    KsPosmgr* owner = PosmgrOwner();
    // Type 1 does not wait for the hand. Both offsets are handed over on the first tracked call,
    // tracking ends, and the result is -1 because the later branches ask for other types.
    if (m_nClimbType == 1)
    {
        if (owner)
        {
            owner->SetUpOff(0, 300, m_fClimbHeight, true);
            owner->SetUpOff(300, 301, 0, true);
        }
        probe->trace("SpeelCheck::MyUpdate 低台攀爬高度[%f]：\n", double(m_fClimbHeight));
        m_bClimbTracking = false;
    }
    if (m_nClimbType == 4)
    {
        const float rise = b.y - m_climbStart.y;
        // With a step of 0.5 the level starts at 0.5: a rise of 0.6 sends "UpEvent" and lifts the
        // level to 1.0, and falling back to 0.4 sends "DownEvent" and returns it to 0.5. One call
        // moves by one step at most, so a larger change is caught up over several calls.
        if (rise > m_fEventLevel)
        {
            m_fEventLevel += m_fEventStep;
            scriptprc("UpEvent");
        }
        if (rise < m_fEventLevel - m_fEventStep)
        {
            m_fEventLevel -= m_fEventStep;
            scriptprc("DownEvent");
        }
    }
    probe->trace("A# SpeelCheck::MyUpdate 攀爬检测开始：手位置(y):[%f], 墙高度(y):[%f]\n", double(handTop),
                 double(top));
    if ((m_nClimbType == 2 || m_nClimbType == 3) && handTop - top > 0)
    {
        m_bClimbTracking = false;
        // Measured from the hand itself, without the 0.2: with the top at 7.5 and the hand at 7.4
        // the correction is 0.1.
        const float correction = top - hand.y;
        if (owner)
            owner->SetUpOff(0, 100, correction, true);
        probe->trace("SpeelCheck::MyUpdate 攀爬状态修正:%f\n", double(correction));
        probe->trace("SpeelCheck::MyUpdate 攀爬返回状态:%d\n", kWallTopState);
        RunEndScript();
        return kWallTopState;
    }
    if (m_nClimbType == 4 && handTop >= top)
    {
        m_bClimbTracking = false;
        const float correction = top - handTop;
        if (owner)
            owner->SetUpOff(0, 200, correction, true);
        probe->trace("SpeelCheck::MyUpdate 攀爬状态修正:%f\n", double(correction));
        probe->trace("SpeelCheck::MyUpdate 攀爬返回状态:%d 时间:[%I64d]\n", kClimbTopState,
                     static_cast<long long>(currentTimeMillis()));
        RefreshCamera();
        RunEndScript();
        return kClimbTopState;
    }
    // Reached only when the top test has not already returned: the body is back within 0.2 of its
    // starting height. This way out sends "ClimbEnd" with the last known state instead of running
    // the row's end script.
    if (m_nClimbType == 4 && std::fabs(b.y - m_climbStart.y) < 0.2f)
    {
        m_bClimbTracking = false;
        RefreshCamera();
        scriptprc("ClimbEnd", script::ARGS(m_nCurState));
        return kClimbDownState;
    }
    return -1;
}

void SpeelCheck::JumpProbe()
{
    // Asked before the time limit below, so the stored state is fresh on every call; if the call
    // fails, the previous state stays.
    if (Item* fsm = Live(m_fsm))
    {
        const script::CFUNRESULT r = callMethod(fsm, "GetCurState", script::ARGS());
        if (r.IsCall() && !r.isError())
            m_nCurState = int(r.to_scriptobject()->to_long());
    }
    const int64_t now = currentTimeMillis();
    // At most one measurement in about 100 ms: after one at 1000, a call at 1100 is skipped and
    // one at 1101 goes through.
    if (now - m_nLastJumpProbe <= 100)
        return;
    m_nLastJumpProbe = now;
    // MyUpdate stops probing while a jump is on, so the height from the last probe remains as the
    // take-off height that the landing report compares with.
    BodyPos(m_jumpStart);
    const float f = FacingDeg() * kPi / 180.0f;
    const K3Vector2 v = K3Vector2(-std::sin(f), -std::cos(f)).GetNormalized();
    float distance = 1.0f;
    // A failed cast is marked with -1, the value that the trace condition below looks for.
    if (!CastRay(K3Vector3(m_jumpStart.x, m_jumpStart.y + 1.0f, m_jumpStart.z), v.x, v.y, 1.0f, distance))
        distance = -1.0f;
    // Moves only x and z of the stored point forward, 1.5 in state 6 and almost nothing otherwise;
    // its height stays that of the body.
    const float ahead = m_nCurState == 6 ? 1.5f : 0.001f;
    m_jumpStart.x += ahead * v.x;
    m_jumpStart.z += ahead * v.y;
    float ground = m_jumpStart.y;
    if (GroundHeight(m_jumpStart.x, m_jumpStart.z, m_jumpStart.y, ground) && distance < 0)
        ixprobe::getInstance()->trace("jump 人物前方高度与当前高度的高度差:[%f] this = [%x]\n",
                                      double(m_jumpStart.y - ground), unsigned(uintptr_t(this)));
}

void SpeelCheck::RunEndScript()
{
    // The row was stored when the climb started and is not cleared here, so running the script
    // once depends on the callers having ended tracking first.
    if (!m_speelRow || !m_speelRow->IsReady())
        return;
    if (const char* end = m_speelRow->GetString(10); hasText(end))
    {
        const std::string script(end);
        Toolset::RunGameScriptFun(this, script.c_str());
    }
}

// Finds the camera's mode object through a numeric handle. When the handle is 0 the parent is told
// to set a camera and the handle is asked for once more. Null comes back if there is no parent, no
// live camera or no table entry for the handle.
void* SpeelCheck::CameraModeInterface()
{
    Item* parent = getParent();
    if (!parent)
        return nullptr;
    VREF cam = parent->getVar("__cam");
    auto* camera = cam ? dynamic_cast<Item*>(cam.get()) : nullptr;
    if (!camera || camera->isDestroyed())
        return nullptr;
    auto modeHandle = [&]() -> int64_t
    {
        const script::CFUNRESULT r = callMethod(camera, "GetModeIf", script::ARGS(0));
        return r.IsCall() && !r.isError() && r.hasValue() ? r.value()->to_long() : 0;
    };
    int64_t handle = modeHandle();
    if (handle == 0)
    {
        parent->scriptprc("SetCam", script::ARGS(0L, 1L));
        handle = modeHandle();
    }
    return qfx::NativeObjectTable::instance().find(handle, VViewRig::kCcFreeType);
}

void SpeelCheck::RefreshCamera()
{
    scriptprc("SetYaw");
    scriptprc("SetDis");
    scriptprc("SetPitch");
    // Asked for its effect only: a missing mode makes the parent set one.
    CameraModeInterface();
}

void SpeelCheck::SetCamSwitch(int on)
{
    Window* window = getWindow();
    Item* ui = window ? window->find("gameui", 5) : nullptr;
    if (ui && !ui->isDestroyed())
        ui->scriptprc("SetCamSwitch", script::ARGS(on));
}

// ------------------------------------------------------------ landing

void SpeelCheck::IPhyEvt_OnCollision(int code, int contactBits)
{
    (void)contactBits;
    // Only a contact with code 1 during a jump counts as a landing; other contacts leave the jump
    // running.
    if (!Posmgr() || code != 1 || !m_bJumping)
        return;
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("jump 到达地面\n");
    K3Vector3 b;
    BodyPos(b);
    probe->trace("jump 当前位置:[%f] 起跳位置:[%f]\n", double(b.y), double(m_jumpStart.y));
    // The fall is counted from the take-off height: from 10 down to 6.5 is 3.5 and a hard landing,
    // while exactly 3 is still a normal one.
    const int state = m_jumpStart.y - b.y > 3.0f ? kHardLandState : kLandState;
    if (Item* fsm = Live(m_fsm))
    {
        // Keeps the state machine alive during the call, even if the state change makes this
        // object let go of its own reference.
        script::VREFT<Item> keep(fsm);
        callMethod(fsm, "ClearSet", script::ARGS(state));
    }
    // Cleared even without a state machine, so further contacts are ignored and the jump probe may
    // run again.
    m_bJumping = false;
    m_jumpStart.y = -1.0f;
}
