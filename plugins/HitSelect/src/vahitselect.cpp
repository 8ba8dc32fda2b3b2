/*
 * Turns the scripts' pick requests into calls on the picker, one frame late, so that a script's
 * call returns before any listener hears of it. The script methods check their arguments, then
 * either set up the picker directly or go through QueueRequest, which puts position and scale in
 * order and appends to the pending list. OnUpdate and switching off both empty that list through
 * RunPending, which hands each request to TryPick. OnCreat makes the picker the rest works
 * through, and OnDelete lets go of it together with the list, even when a listener causes the
 * deletion in the midst of a run.
 */
#include "vahitselect.h"

#include <algorithm>

#include "ixmalloc.h"
#include "ixprobe.h"
#include "lm3dcamera.h"
#include "webpage.h"
#include "window.h"

namespace VPicking
{
namespace
{
// The camera or eye projection a script passed: the object itself, asked
// for the class. Numbers, nothing and other objects are none.
template <class T> T* ObjectArg(script::MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    VREF inner = o->exuviate();
    VREF as = inner ? inner->QueryInterface(className) : VREF();
    T* p = dynamic_cast<T*>(as.get());
    // A destroyed object counts as none, so callers need only test for null. The references taken
    // here end with the call: what goes back is a plain pointer.
    return p && !p->isDestroyed() ? p : nullptr;
}

Item* ItemArg(script::MemberArgs& a, int i)
{
    return ObjectArg<Item>(a, i, "Item");
}
} // namespace

CVaHitSelect::~CVaHitSelect() = default;

void CVaHitSelect::OnCreat()
{
    Item::OnCreat();
    // A second call keeps the picker there is, with its registered objects and hover state.
    if (!m_pPicker)
    {
        // The picker is built in place in a block of ixmalloc, so its deleter must run the
        // destructor by hand and give the block back to the same allocator; a plain delete would
        // not match.
        void* block = ixmalloc::getInstance()->allocate(sizeof(CVaPicker), 0, __FILE__, __LINE__,
                                                        "VPicking::CVaHitSelect::OnCreat");
        // Without a block the manager lives on with no picker: RunPending then does nothing and
        // the script methods answer errors.
        if (!block)
            return;
        m_pPicker = std::shared_ptr<CVaPicker>(new (block) CVaPicker(),
                                               [](CVaPicker* p)
                                               {
                                                   p->~CVaPicker();
                                                   ixmalloc::getInstance()->free(p, __FILE__, __LINE__, "VPicking::CVaHitSelect::OnDelete");
                                               });
    }
}

bool CVaHitSelect::OnDelete()
{
    // Nothing is sent: the lists go with the picker.
    m_pPicker.reset();
    m_Pending.clear();
    m_pSurroundConfig = nullptr;
    return true;
}

void CVaHitSelect::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "VPicking::CVaHitSelect::update");
    Item::update();
    probe->markEnd(__FILE__, __LINE__, "VPicking::CVaHitSelect::update");
}

void CVaHitSelect::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    RunPending();
}

void CVaHitSelect::RunPending()
{
    if (m_Pending.empty())
        return;
    // Requests queued by the listeners while these run wait for the next
    // frame.
    std::vector<PickRequest> run;
    // With the member empty, a nested run, as when a listener switches picking off, finds only
    // what was queued since, and no request runs twice.
    run.swap(m_Pending);
    std::shared_ptr<CVaPicker> picker = m_pPicker;
    // The list has been taken already: without a picker its requests are dropped, not kept for
    // later.
    if (!picker)
        return;
    // Keeps the manager's memory through the loop, so that isDestroyed can still be asked after a
    // listener has deleted it.
    script::VREFT<CVaHitSelect> keep(this);
    for (const PickRequest& r : run)
    {
        // A listener may have deleted the manager: the rest is dropped.
        if (isDestroyed())
            break;
        picker->TryPick(r.x, r.y, r.kind, r.param);
    }
}

void CVaHitSelect::QueueRequest(int kind, int param, const int* px, const int* py)
{
    if (!m_bSwitchedOn)
        return;
    Window* window = getWindow();
    if (!window)
        return;
    // Each coordinate falls back to the mouse on its own.
    long x = px ? *px : window->getMouseX();
    long y = py ? *py : window->getMouseY();
    if (!m_pSurroundConfig)
    {
        // Looked up at the first request that needs it and kept until OnDelete. While the window
        // has no such object the next request looks again.
        VREF var = window->getVar("SurroundConfig");
        m_pSurroundConfig = dynamic_cast<SurroundConfig*>(var.get());
    }
    // Done before the window's scale and for given positions as well as the mouse's: x 300 becomes
    // 600, y stays.
    if (m_pSurroundConfig && m_pSurroundConfig->Type == 1)
        x *= 2;
    // From here on x and y are the window's physical pixels, the unit TryPick compares with the
    // device's viewport.
    window->LtoPL(x, y);
    const PickRequest r{kind, param, int32_t(x), int32_t(y)};
    // Compared after scaling, and on all four fields: a move and a click at the same pixel both
    // stay, and run in the order they were queued.
    const bool pending = std::any_of(m_Pending.begin(), m_Pending.end(), [&](const PickRequest& p)
                                     { return p.kind == r.kind && p.param == r.param && p.x == r.x && p.y == r.y; });
    if (!pending)
        m_Pending.push_back(r);
}

void CVaHitSelect::SwitchState(bool on)
{
    if (m_bSwitchedOn && !on)
    {
        // Before the reset, so that a pending click or move still reaches its object and the hover
        // state it leaves is what ResetHover then ends.
        RunPending();
        // The run above may have emptied m_pPicker through a listener, hence the test; the local
        // pointer also holds the picker while ResetHover tells listeners.
        if (std::shared_ptr<CVaPicker> picker = m_pPicker)
            picker->ResetHover();
    }
    m_bSwitchedOn = on;
    ixprobe::getInstance()->trace("【Pick】Switch(%u)\n", on ? 1u : 0u);
}

const script::MemberTable& CVaHitSelect::scriptMemberTable()
{
    using M = script::Members<CVaHitSelect>;
    using A = script::MemberArgs;
    // Every method answers an error, and changes nothing, when called with
    // fewer arguments than it reads or while the manager has no picker.
    static const script::MemberTable t = script::MemberTable::make<CVaHitSelect, Item>({
        M::method("PickTryPicking",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 2)
                          return script::Ret::err();
                      // Checked as a long before it is narrowed, so a large number cannot wrap
                      // into the range 0 to 3.
                      const long kind = a.toLong(0);
                      if (kind < 0 || kind > 3)
                          return script::Ret::err();
                      // Three arguments count as two: x without y is ignored and the mouse is
                      // taken.
                      if (a.count() >= 4)
                      {
                          const int x = int(a.toLong(2)), y = int(a.toLong(3));
                          s.QueueRequest(int(kind), int(a.toLong(1)), &x, &y);
                      }
                      else
                          s.QueueRequest(int(kind), int(a.toLong(1)), nullptr, nullptr);
                      // Ok says only that the call was well formed. A request refused because
                      // picking is off or an equal one is waiting answers ok too.
                      return script::Ret::ok();
                  })
            .doc("(kind, param[, x, y]) queues a pick for the next frame: 0 click, 1 move, 2 unclick, 3 test"),
        M::method("PickAddObj",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 2)
                          return script::Ret::err();
                      Item* item = ItemArg(a, 0);
                      const long kind = a.toLong(1);
                      if (!item || kind < 0 || kind > 2)
                          return script::Ret::err();
                      s.m_pPicker->AddObj(item, int(kind));
                      return script::Ret::ok();
                  })
            .doc("(object, listener kind 0-2) registers a 3D object; a refusal still answers ok"),
        M::method("PickRemoveObj",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 1)
                          return script::Ret::err();
                      Item* item = ItemArg(a, 0);
                      if (!item || !s.m_pPicker->RemoveObj(item))
                          return script::Ret::err();
                      return script::Ret::ok();
                  })
            .doc("(object) unregisters it without a notification; an error when it was not registered"),
        M::method("PickSetMaxDist",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 1)
                          return script::Ret::err();
                      s.m_pPicker->SetMaxDist(float(a.toDouble(0)));
                      return script::Ret::ok();
                  })
            .doc("(distance) the length of the pick ray"),
        M::method("PickSetViewPort",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 4)
                          return script::Ret::err();
                      s.m_pPicker->SetViewPort(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2)),
                                               int(a.toLong(3)));
                      return script::Ret::ok();
                  })
            .doc("(x, y, width, height) the viewport; every pick takes the device's instead"),
        M::method("PickSetProj",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 1)
                          return script::Ret::err();
                      LM3D_EyeProj* p = ObjectArg<LM3D_EyeProj>(a, 0, "LM3D_EyeProj");
                      // Unlike the camera, a projection cannot be cleared: a wrong argument leaves
                      // the present one in place.
                      if (!p)
                          return script::Ret::err();
                      s.m_pPicker->SetEyeProj(p);
                      return script::Ret::ok();
                  })
            .doc("(eye projection) the projection of the pick ray"),
        M::method("PickSetCam",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 1)
                          return script::Ret::err();
                      // Anything that is not a live camera clears it, not just 0. Picks then make
                      // no ray and find no hits, so the next move sends the hovered object its
                      // leave.
                      s.m_pPicker->SetCamera(ObjectArg<LM3D_Camera>(a, 0, "LM3D_Camera"));
                      return script::Ret::ok();
                  })
            .doc("(camera) the camera of the pick ray; 0 clears it"),
        M::method("PickInit",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 7)
                          return script::Ret::err();
                      LM3D_EyeProj* p = ObjectArg<LM3D_EyeProj>(a, 5, "LM3D_EyeProj");
                      // Any argument that does not resolve takes this way, not just 0.
                      if (!p)
                          p = GetEyeProjFromItem(&s);
                      LM3D_Camera* c = ObjectArg<LM3D_Camera>(a, 6, "LM3D_Camera");
                      if (!c)
                          c = GetCameraFromItem(&s);
                      // Nothing has been set up to here, so a failed call leaves the picker's
                      // earlier settings whole.
                      if (!p || !c)
                          return script::Ret::err();
                      s.m_pPicker->Init(float(a.toDouble(0)), int(a.toLong(1)), int(a.toLong(2)), int(a.toLong(3)),
                                        int(a.toLong(4)), p, c);
                      return script::Ret::ok();
                  })
            .doc("(distance, x, y, width, height, eye projection, camera) all at once; 0 for the projection or "
                 "camera takes the manager's own"),
        M::method("PickSwitchState",
                  [](CVaHitSelect& s, A& a) -> script::Ret
                  {
                      if (!s.m_pPicker || a.count() < 1)
                          return script::Ret::err();
                      s.SwitchState(a.toLong(0) != 0);
                      return script::Ret::ok();
                  })
            .doc("(on) switches picking; switching off runs what is pending, then unclick and leave"),
    });
    return t;
}
} // namespace VPicking
