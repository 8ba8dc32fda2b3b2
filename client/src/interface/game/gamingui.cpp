// GamingUI: the frame's mouse handling, the partner look-ups and the two
// text methods.
#include "gamingui.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "gamelib/keyinput/gameinput.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "window.h"
#include "winwindow.h"

namespace
{
// Called on partners only: compile-time ids at the call sites.
constexpr int kSetMRoate = script::idOf("SetMRoate");
constexpr int kProcessInput = script::idOf("ProcessInput");
constexpr int kYaw = script::idOf("Yaw");
constexpr int kPitch = script::idOf("Pitch");
constexpr int kStretch = script::idOf("Stretch");
constexpr int kSetMouseGap = script::idOf("SetMouseGap");
constexpr int kSetCamPathV = script::idOf("SetCamPathV");

// The magnitudes above which a scaled sum is sent.
constexpr double kYawThreshold = 0.05;
constexpr double kPitchThreshold = 0.2;
constexpr double kZoomThreshold = 0.2;
// Below this in every component the mouse was at rest.
constexpr float kRest = 0.01f;
// The largest step taken from rest: the first read after a pause can carry
// the whole way the pointer went while the game looked elsewhere.
constexpr float kSpike = 20.0f;

script::ARGS realArg(double v)
{
    script::ARGS a;
    a.add(v);
    return a;
}

bool destroyedItem(script::ScrivoObject* o)
{
    auto* item = dynamic_cast<Item*>(o);
    return item && item->isDestroyed();
}

// The i-th pair of decimal digits from the right (truncating division, so a
// negative number gives negative pairs).
long digitPair(long n, size_t i)
{
    for (size_t k = 0; k < i && n != 0; ++k)
        n /= 100;
    return n % 100;
}

// The leading integer of a text, as atoi reads it, held to the 32-bit range.
int leadingInt(const char* text)
{
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// The camera's yaw as "ProcessInput"("GetYaw") answers it; 0 without a
// value.
double cameraYaw(script::ScrivoObject* camera)
{
    script::CFUNRESULT r = camera->fun(kProcessInput, script::ARGS("GetYaw"));
    return r.state() == script::CFUNRESULT::OK && r.hasValue() ? r.value()->to_double() : 0.0;
}
} // namespace

int32_t GamingUI::Truncate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int32_t GamingUI::AddToSum(int32_t sum, float d)
{
    // In single precision, as the frame's movement is.
    if (Truncate(float(sum) * d) > 0)
        return Truncate(float(sum) + d);
    return Truncate(d);
}

script::ScrivoObject* GamingUI::live(script::VREFT<script::ScrivoObject>& partner)
{
    if (partner && destroyedItem(partner.get()))
        partner = nullptr;
    return partner.get();
}

bool GamingUI::GameWindowInFront()
{
    Window* w = getWindow();
    HWND top = w ? w->getHWnd() : nullptr;
    if (!top)
        return false;
    while (HWND parent = GetParent(top))
        top = parent;
    return top == GetForegroundWindow();
}

Item* GamingUI::SelfCharacterParent(bool& found)
{
    found = false;
    Window* w = getWindow();
    Item* self = w ? w->find("selfcharacter", 100) : nullptr;
    if (!self || self->isDestroyed())
        return nullptr;
    found = true;
    return self->getParent();
}

void GamingUI::LookUpBodyVar(const char* name, script::VREFT<script::ScrivoObject>& field)
{
    bool found = false;
    Item* parent = SelfCharacterParent(found);
    if (!found)
        return;
    script::ScrivoObject* object = nullptr;
    VREF value;
    if (parent)
    {
        value = parent->getVar(name);
        object = dynamic_cast<script::ScrivoObject*>(value.get());
        if (destroyedItem(object))
            object = nullptr;
    }
    field = object;
}

void GamingUI::LookUpFsm()
{
    LookUpBodyVar("bodyfsm", m_pFsm);
}

void GamingUI::LookUpPosMgr()
{
    LookUpBodyVar("bodypos", m_pPosMgr);
}

void GamingUI::LookUpAction()
{
    LookUpBodyVar("bodyact", m_pAction);
}

void GamingUI::LookUpCamera()
{
    Window* w = getWindow();
    Item* camera = w ? w->find("MgrCamera", 100) : nullptr;
    m_pMgrCamera = camera && !camera->isDestroyed() ? camera : nullptr;
}

void GamingUI::OnUpdate(unsigned long updateCount)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->beginSection(__FILE__, __LINE__, "GamingUI::OnUpdate");
    // A partner's script may delete this item.
    script::VREFT<GamingUI> keep(this);
    if (GameWindowInFront())
    {
        if (m_iAimMode == 0 && m_iUICameraMode == 1 && m_iSwitch == 1)
            RotationAndCamera();
        else if (m_iAimMode != 0 && m_iSwitch == 1 && PosMgr())
            Aim();
    }
    Item::OnUpdate(updateCount);
    probe->endSection(__FILE__, __LINE__, "GamingUI::OnUpdate");
}

void GamingUI::RotationAndCamera()
{
    const D3DXVECTOR3 read = GameInput::s_GetMouseMove();
    float m[3] = {read.x, read.y, read.z};
    if (std::fabs(m_fPrevMove[0]) < kRest && std::fabs(m_fPrevMove[1]) < kRest && std::fabs(m_fPrevMove[2]) < kRest)
        for (float& c : m)
            c = std::fmax(-kSpike, std::fmin(kSpike, c));
    for (int i = 0; i < 3; ++i)
        m_fPrevMove[i] = m[i];

    if (m_iSolution == 1)
    {
        if (!Fsm())
            LookUpFsm();
        script::VREFT<script::ScrivoObject> fsm(Fsm());
        if (!fsm)
            return;
        m_iYawSum = AddToSum(m_iYawSum, m[0]);
        const float amount = float(m_iYawSum) * m_fYawSpeed;
        if (std::fabs(amount) > kYawThreshold)
        {
            fsm->fun(kSetMRoate, realArg(amount));
            m_iYawSum = 0;
        }
        return;
    }

    if (!PosMgr())
        LookUpPosMgr();
    if (!Camera())
        LookUpCamera();
    if (!PosMgr() || !Camera())
        return;

    if (m_iCheckArmed)
    {
        m_iCheckSumX = Truncate(float(m_iCheckSumX) + m[0]);
        m_iCheckSumY = Truncate(float(m_iCheckSumY) + m[1]);
        if (std::llabs(m_iCheckSumX) > m_iCheckThreshold || std::llabs(m_iCheckSumY) > m_iCheckThreshold)
        {
            m_iCheckArmed = 0;
            if (Window* w = getWindow())
                w->scriptprc("CamCheckOK");
        }
    }

    // Each step re-reads its partners: a script run by the step before may
    // have deleted them.
    m_iYawSum = AddToSum(m_iYawSum, m[0]);
    float amount = float(m_iYawSum) * m_fYawSpeed;
    if (std::fabs(amount) > kYawThreshold)
    {
        script::VREFT<script::ScrivoObject> camera(Camera());
        if (!camera)
            return;
        const double y0 = cameraYaw(camera);
        camera->fun(kYaw, realArg(-amount));
        // A camera deleted by its own turn gives no second reading, and the
        // body is not turned by a made-up difference.
        if (live(camera))
        {
            const double y1 = cameraYaw(camera);
            if (script::ScrivoObject* pos = PosMgr())
                pos->fun(kSetMouseGap, realArg(y1 - y0));
        }
        m_iYawSum = 0;
    }

    m_iPitchSum = AddToSum(m_iPitchSum, m[1]);
    amount = float(m_iPitchSum) * m_fPitchSpeed;
    if (std::fabs(amount) > kPitchThreshold)
    {
        if (script::ScrivoObject* camera = Camera())
            camera->fun(kPitch, realArg(-amount));
        m_iPitchSum = 0;
    }

    m_iZoomSum = AddToSum(m_iZoomSum, m[2]);
    amount = float(m_iZoomSum) * m_fZoomSpeed;
    if (std::fabs(amount) > kZoomThreshold)
    {
        if (script::ScrivoObject* camera = Camera())
            camera->fun(kStretch, realArg(-amount));
        m_iZoomSum = 0;
    }
}

void GamingUI::Aim()
{
    const D3DXVECTOR3 m = GameInput::s_GetMouseMove();
    if (!Action())
        LookUpAction();
    script::VREFT<script::ScrivoObject> action(Action());
    if (!action)
        return;
    if (m.x > 0)
        ixprobe::getInstance()->trace("远程武器角度 x:%f  y:%f \n", double(m.x), double(m.y));
    if (script::ScrivoObject* pos = PosMgr())
        pos->fun(kSetMouseGap, realArg(-m.x / m_fAimDivisor));
    if (live(action))
        action->script_callfunc(kSetCamPathV, realArg(m.y * m_fAimFactor), nullptr);
}

bool GamingUI::OnDelete()
{
    // Counted partners would keep deleted items in memory as long as this
    // one lives.
    m_pFsm = nullptr;
    m_pPosMgr = nullptr;
    m_pMgrCamera = nullptr;
    m_pAction = nullptr;
    return Item::OnDelete();
}

bool GamingUI::SetKsCamSpeed(float divisor, float factor)
{
    if (divisor == 0 || !std::isfinite(divisor))
    {
        ixprobe::getInstance()->trace("GamingUI::SetKsCamSpeed divisor %f refused\n", double(divisor));
        return false;
    }
    m_fAimDivisor = divisor;
    m_fAimFactor = factor;
    return true;
}

void GamingUI::SetKsCamType(int mode)
{
    m_iAimMode = mode;
    Window* w = getWindow();
    if (Item* keys = w ? w->find("userkeymgr", 50) : nullptr; keys && !keys->isDestroyed())
        keys->scriptprc("SetShotMode", script::ARGS(long(m_iAimMode)));
}

void GamingUI::SetCamCheckBegin(int threshold)
{
    m_iCheckArmed = 1;
    m_iCheckThreshold = threshold;
    m_iCheckSumX = 0;
    m_iCheckSumY = 0;
}

void GamingUI::MyAddMission(long id, const char* title, const char* entries, long counts, const char* text, long extra)
{
    std::vector<ksc::XString> pieces;
    SplitQuoted(entries, ',', pieces);
    script::VREFT<GamingUI> keep(this);
    for (size_t i = 0; i < pieces.size() && !isDestroyed(); ++i)
    {
        script::ARGS args;
        args.add(id);
        args.add(title);
        args.add(static_cast<const char*>(pieces[i]));
        args.add(digitPair(counts, i));
        args.add(text);
        args.add(extra);
        scriptprc("AddMission", args);
    }
}

script::CFUNRESULT GamingUI::Target(script::ScriptObject* object, const char* text)
{
    if (!text || !*text)
        return script::CFUN_OK;
    std::vector<ksc::XString> parts;
    SplitQuotedAnyOf(text + 1, "&nbsp", parts);
    if (parts.size() != 2)
        return script::CFUN_ERR;
    std::vector<ksc::XString> names, numbers;
    SplitQuoted(parts[0], ',', names);
    SplitQuoted(parts[1], '/', numbers);
    // A missing number reads as 0.
    const int a = numbers.size() > 0 ? leadingInt(numbers[0]) : 0;
    const int b = numbers.size() > 1 ? leadingInt(numbers[1]) : 0;

    Item* target = nullptr;
    VREF asItem = object ? object->QueryInterface("Item") : VREF();
    target = dynamic_cast<Item*>(asItem.get());
    if (!target || target->isDestroyed())
        return script::CFUN_ERR;
    script::VREFT<Item> keep(target);
    for (size_t j = 0; j < names.size() && !target->isDestroyed(); ++j)
    {
        // "-%s&nbsp%d/%d", each pair printed as an unsigned byte; built whole
        // so that no name is cut.
        const std::string line = std::string("-") + static_cast<const char*>(names[j]) + "&nbsp" +
                                 std::to_string(unsigned(uint8_t(digitPair(a, j)))) + "/" +
                                 std::to_string(unsigned(uint8_t(digitPair(b, j))));
        target->scriptprc("SetData2", script::ARGS(line.c_str()));
    }
    return script::CFUN_OK;
}

const script::MemberTable& GamingUI::scriptMemberTable()
{
    using M = script::Members<GamingUI>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GamingUI, Item>({
        M::event("CamCheckOK", "() raised on the window: the mouse moved past the threshold of SetCamCheckBegin"),
        M::event("SetShotMode", "(aim mode) raised on the item \"userkeymgr\" by SetKsCamType"),
        M::event("AddMission", "(id, title, entry, count, text, extra) one per entry of MyAddMission"),
        M::event("SetData2", "(text) raised on the item given to _target, once per name: \"-name&nbspa/b\""),
        M::method("SetCamSolution",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.m_iSolution = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) 1: the mouse turns the body through its state machine; any other: it drives the camera "
                 "manager \"MgrCamera\""),
        M::method("SetCamSwitch_pro",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.m_iSwitch = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) mouse handling runs only while this is 1"),
        M::method("SetUICameraMode",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.LookUpPosMgr();
                      g.m_iUICameraMode = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) rotation and camera handling run only while this is 1; looks the position manager up again"),
        M::method("SetCamConfig",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      g.m_fYawSpeed = float(a.toDouble(0));
                      g.m_fPitchSpeed = float(a.toDouble(1));
                      g.m_fZoomSpeed = float(a.toDouble(2));
                      return Ret::ok();
                  })
            .doc("(yaw speed, pitch speed, zoom speed) factors from the accumulated movement to camera amounts "
                 "(0.05, 0.1, 0.1)"),
        M::method("SetKsCamType",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.SetKsCamType(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(n) non-zero: ranged-weapon aim mode; tells \"userkeymgr\" (SetShotMode)"),
        M::method("SetKsCamSpeed",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return g.SetKsCamSpeed(float(a.toDouble(0)), float(a.toDouble(1))) ? Ret::ok() : Ret::err();
                  })
            .doc("(divisor, factor) aim mode: horizontal movement is divided by the divisor (200, never 0), "
                 "vertical multiplied by the factor (1)"),
        M::method("SetPosMgr",
                  [](GamingUI& g, MemberArgs&)
                  {
                      g.LookUpPosMgr();
                      return Ret::ok();
                  })
            .doc("() looks the position manager (\"bodypos\" of selfcharacter's parent) up again"),
        M::method("ClearPosMgr",
                  [](GamingUI& g, MemberArgs&)
                  {
                      g.ClearPosMgr();
                      return Ret::ok();
                  })
            .doc("() forgets the position manager and the action object (the character went away)"),
        M::method("SetCamCheckBegin",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.SetCamCheckBegin(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(threshold) arms the camera check: CamCheckOK once the mouse moved further than that"),
        M::method("SetRotateR",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.m_iRotateR = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) stores a rotate value (not used)"),
        M::method("MyAddMission",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      const std::string title(a.text(1)), entries(a.text(2)), text(a.text(4));
                      g.MyAddMission(a.toLong(0), title.c_str(), entries.c_str(), a.toLong(3), text.c_str(),
                                     a.count() > 5 ? a.toLong(5) : 0);
                      return Ret::ok();
                  })
            .doc("(id, title, entries, counts, text [, extra]) AddMission once per comma-separated entry, with "
                 "the entry's pair of decimal digits of counts (the first entry the last two digits)"),
        M::method("_target",
                  [](GamingUI& g, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      const std::string text(a.text(1));
                      return g.Target(a.object(0), text.c_str()).isError() ? Ret::err() : Ret::ok();
                  })
            .doc("(item, text) text: one leading character, names separated by commas, \"&nbsp\", a/b; sends "
                 "\"-name&nbspa/b\" with each name's pair of digits to the item's SetData2"),
    });
    return t;
}
