// The camera manager (mgrcam.h).
#include "mgrcam.h"

#include <utility>

#include "ccfix.h"
#include "ccfly.h"
#include "ccfree.h"
#include "ccpair.h"
#include "ccrec.h"
#include "inspectdraw.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "textureinfointerface.h"
#include "viewrig.h"
#include "wintime.h"

namespace VViewRig
{
namespace
{
// Holds one camera mode at a time, runs it on every update and exposes it to scripts. SetMode
// checks the arguments, builds the mode and shows its first pose through Flash; after that
// OnUpdate measures the time, runs the mode's frame against the shared limits and reports whether
// the camera moved. Script handlers called on the way may end the mode, so calls into a mode that
// can run script sit inside a Busy scope, and Clear parks the mode in m_Retired until the
// outermost scope closes.
CMgrCam* g_pCurrent = nullptr;

// Builds a mode in a block from ixmalloc. Such an object must be released through ModeDeleter,
// never with delete, which would hand the block to the wrong allocator. Null when the allocation
// fails, which SetModeObject accepts.
template <class T, class... A> T* NewMode(A&&... args)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, __FILE__, __LINE__, "VViewRig::CMgrCam::setMode");
    if (!block)
        return nullptr;
    return new (block) T(std::forward<A>(args)...);
}

// The object a script passed, asked for the class; numbers, nothing,
// destroyed items and other objects are none.
template <class T> T* ObjectArg(script::MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    VREF inner = o->exuviate();
    // The references taken here end with the function, so the caller gets a plain pointer that
    // owns nothing.
    VREF as = (inner ? inner : VREF(o))->QueryInterface(className);
    T* p = dynamic_cast<T*>(as.get());
    return p && !p->isDestroyed() ? p : nullptr;
}

// The object behind an argument (the variable's value), or null.
script::ScriptObject* Behind(script::MemberArgs& a, int i)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    VREF inner = o->exuviate();
    return inner ? inner.get() : o;
}

// Reads three arguments in a row from i on; the caller has to check the count first.
D3DXVECTOR3 Vec(script::MemberArgs& a, int i)
{
    return D3DXVECTOR3(float(a.toDouble(i)), float(a.toDouble(i + 1)), float(a.toDouble(i + 2)));
}

// The cast itself verifies nothing: the type number is what ties a handle to T, so the two must
// always be passed as a matching pair.
template <class T> T* Resolve(long handle, uint64_t type)
{
    return static_cast<T*>(qfx::NativeObjectTable::instance().find(handle, type));
}
} // namespace

void ModeDeleter::operator()(CCcBase* mode) const
{
    if (!mode)
        return;
    // Yields the start of the complete object, which is the address the allocator gave out; with
    // several bases the CCcBase part may lie elsewhere. It has to be taken before the destructor
    // runs, while the dynamic type still exists.
    void* block = dynamic_cast<void*>(mode);
    mode->~CCcBase();
    ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "VViewRig::CMgrCam::Clear");
}

// Scopes nest by counting. m_keep holds a reference, so a script that lets go of the manager
// during the call cannot destroy it before the scope ends.
CMgrCam::Busy::Busy(CMgrCam* mgr) : m_keep(mgr)
{
    if (mgr)
        ++mgr->m_nBusy;
}

CMgrCam::Busy::~Busy()
{
    CMgrCam* mgr = m_keep.get();
    if (!mgr || --mgr->m_nBusy > 0)
        return;
    // The outermost call has returned: modes ended meanwhile can go.
    std::vector<ModePtr> retired;
    // The list is emptied before any mode is destroyed, so a destructor that leads back into a
    // Busy scope finds nothing left to destroy twice.
    retired.swap(mgr->m_Retired);
    retired.clear();
}

CMgrCam::CMgrCam()
{
    LARGE_INTEGER f{}, c{};
    QueryPerformanceFrequency(&f);
    // Milliseconds per tick: at 10,000,000 ticks a second this is 0.0001. Without a frequency it
    // is 0, and every elapsed time then comes out as 0.
    m_dMsPerTick = f.QuadPart > 0 ? 1000.0 / double(f.QuadPart) : 0.0;
    QueryPerformanceCounter(&c);
    m_nLastCounter = c.QuadPart;
}

CMgrCam::~CMgrCam()
{
    Clear();
    // Clear may have parked the mode instead of destroying it. It goes here, while the manager's
    // other members still exist.
    m_Retired.clear();
    // A manager created later may have taken this place, so only the manager's own entry is
    // removed.
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}

CMgrCam* CMgrCam::Current()
{
    return g_pCurrent && !g_pCurrent->isDestroyed() ? g_pCurrent : nullptr;
}

void CMgrCam::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "VViewRig::CMgrCam::update");
    Item::update();
    probe->markEnd(__FILE__, __LINE__, "VViewRig::CMgrCam::update");
}

void CMgrCam::OnCreated()
{
    Item::OnCreated();
    // The manager created last becomes the current one, also when an older one still exists.
    g_pCurrent = this;
}

bool CMgrCam::OnDelete()
{
    Clear();
    // From here on no native callback can be reached through this manager.
    m_nUpdateCb = 0;
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
    return Item::OnDelete();
}

void CMgrCam::ReadCounter(float* elapsed)
{
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    // The counters are subtracted as integers before the conversion, which keeps small differences
    // exact however large the counter has grown. Every call restarts the interval, so time used by
    // Flash is not counted again by OnUpdate.
    if (elapsed)
        *elapsed = float(double(c.QuadPart - m_nLastCounter) * m_dMsPerTick);
    m_nLastCounter = c.QuadPart;
}

void CMgrCam::StoreReported()
{
    if (LM3D_Camera* camera = Camera())
    {
        // These values are what RaiseUpdateEnd compares the next pose with.
        m_vLastPos = camera->get_Pos();
        m_vLastDir = camera->get_Dir();
    }
}

void CMgrCam::Clear()
{
    if (m_pMode)
    {
        // A kept handle of the mode's interface stops resolving now.
        m_pMode->Unpublish();
        // While a scope is open the mode may be on the call stack, as when a record's stop handler
        // calls Clear. Destroying it now would pull the object from under its own running method.
        if (m_nBusy > 0)
            m_Retired.push_back(std::move(m_pMode));
        else
            m_pMode.reset();
    }
    m_pMode.reset();
    m_nModeId = kModeNone;
}

void CMgrCam::SetModeObject(CCcBase* mode, int id)
{
    // An argument expression such as NewMode(...) has been evaluated by now, so the new mode is
    // built while the old one still exists unless the caller cleared it first. A null mode leaves
    // the manager at kModeNone.
    Clear();
    m_pMode.reset(mode);
    if (mode)
        m_nModeId = id;
}

void CMgrCam::Flash()
{
    CCcBase* mode = m_pMode.get();
    if (!mode)
        return;
    Busy busy(this);
    float elapsed = 0;
    ReadCounter(&elapsed);
    // The smoothing time is zeroed for this one frame and put back afterwards. The mode pointer
    // remains usable for that even if a script ended the mode meanwhile, because the Busy scope
    // keeps it.
    const float smooth = mode->GetSmoothTime();
    mode->SetSmoothTime(0);
    mode->RunFrame(m_Limits, elapsed);
    mode->SetSmoothTime(smooth);
}

void CMgrCam::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    CCcBase* mode = m_pMode.get();
    if (!mode)
        return;
    Busy busy(this);
    float elapsed = 0;
    ReadCounter(&elapsed);
    mode->RunFrame(m_Limits, elapsed);
    RaiseUpdateEnd();
    // Tested again through the member, because the frame or the end-of-update callback may have
    // ended or replaced the mode that the local pointer names.
    if (m_bDebugRendering && m_pMode)
    {
        m_pMode->DebugRender();
        m_Limits.Draw(DebugDrawService());
    }
}

void CMgrCam::RaiseUpdateEnd()
{
    // A script run during the frame may already have ended the mode; then nothing is reported.
    if (!m_pMode)
        return;
    bool changed = false;
    if (LM3D_Camera* camera = m_pMode->Camera())
    {
        const D3DXVECTOR3 pos = camera->get_Pos();
        const D3DXVECTOR3 dir = camera->get_Dir();
        const D3DXVECTOR3 moved = pos - m_vLastPos;
        // The limit is on the squared length, so it stands for a move of more than 0.0001 units.
        if (D3DXVec3LengthSq(&moved) > 1e-8f)
            changed = true;
        else if (D3DXVec3Dot(&dir, &m_vLastDir) < 0.99999f)
            changed = true;
        if (changed)
        {
            // The reference pose advances only when a change is reported, so slow drift adds up
            // instead of being lost. Steps of 0.00006 report nothing on the first update and a
            // change on the second, at 0.00012.
            m_vLastPos = pos;
            m_vLastDir = dir;
        }
    }
    // Looked up on every update instead of keeping a pointer: a handle that no longer resolves
    // falls through to the script event.
    if (auto* cb = Resolve<CamUpdateCb>(long(m_nUpdateCb), kUpdateCbType); cb && cb->fn)
    {
        cb->fn(cb->user, changed);
        return;
    }
    // The handler may drop the last reference to the manager, so one is held across the call.
    script::VREFT<CMgrCam> keep(this);
    scriptprc("OnCamUpdateEnd", script::ARGS(long(changed ? 1 : 0)));
}

bool CMgrCam::SetMode(script::MemberArgs& a)
{
    const int n = a.count();
    LM3D_Camera* camera = Camera();
    if (n < 2 || !camera || a.toLong(0) < 0)
        return false;
    Busy busy(this);
    const long id = a.toLong(0);
    // A change of mode ends the old one before the new arguments are checked, so a failed switch
    // leaves no mode. A failed call for the mode already running leaves it in place.
    if (id != m_nModeId)
        Clear();
    // Read after Clear, so it is kModeNone both for a first mode and for a switch between modes.
    const int previous = m_nModeId;
    LM3D_EyeProj* eye = GetEyeProjFromItem(camera);
    switch (id)
    {
    case kModeFree:
    {
        LM3D_Movable* body = n >= 6 ? BodyOf(a.object(1)) : nullptr;
        if (!body)
            return false;
        CCcFree::Settings s;
        s.yawSpeed = float(a.toDouble(2));
        s.pitchSpeed = float(a.toDouble(3));
        s.stretchSpeed = float(a.toDouble(4));
        s.minDist = float(a.toDouble(5));
        // Only the seven-argument form can turn this on; with more arguments it stays off.
        s.relativeYaw = n == 7 && a.toLong(6) != 0;
        if (auto* current = dynamic_cast<CCcFree*>(m_pMode.get()))
        {
            Item* character = dynamic_cast<Item*>(Behind(a, 1));
            // The same character or body is refused, which leaves the running camera and its
            // settings as they were. The script gets an error for it.
            if (current->Character() == character || current->Body() == body)
                return false;
            // The distance is taken over by the camera for the new body, and must be read before
            // Clear may destroy the old one.
            const float dist = current->GetDist();
            Clear();
            CCcFree* made = NewMode<CCcFree>(this, camera, eye, body, s);
            SetModeObject(made, kModeFree);
            if (made)
                made->SetDist(dist);
        }
        else
            SetModeObject(NewMode<CCcFree>(this, camera, eye, body, s), kModeFree);
        break;
    }
    case kModePair:
    {
        // Either both distances are given or neither is; neither means 3 for each.
        if (n != 3 && n != 5)
            return false;
        LM3D_Movable* first = BodyOf(a.object(1));
        LM3D_Movable* second = BodyOf(a.object(2));
        if (!first || !second)
            return false;
        const float distance = n == 5 ? float(a.toDouble(3)) : 3.0f;
        const float height = n == 5 ? float(a.toDouble(4)) : 3.0f;
        // Comes after the argument checks, so that a bad call keeps a running pair camera.
        Clear();
        SetModeObject(NewMode<CCcPair>(this, camera, eye, first, second, distance, height), kModePair);
        break;
    }
    case kModeFix:
        if (!CreateModeFix(a))
            return false;
        break;
    case kModeRec:
        if (!CreateModeRec(a))
            return false;
        break;
    case kModeFly:
        if (!CreateModeFly(a))
            return false;
        break;
    // Other ids have no mode to build. Clear has already run for them, so the null test below
    // turns this into a failure.
    default:
        break;
    }
    // Also catches a failed allocation, which the CreateMode functions do not report themselves.
    CCcBase* mode = m_pMode.get();
    if (!mode)
        return false;
    // Needed for a mode that was kept rather than rebuilt, since the manager's camera may have
    // been replaced in between.
    mode->SetCamera(camera);
    mode->SetEyeProj(eye);
    m_Limits.m_fMinDist = mode->GetMinDist();
    // Restarts the clock, so the first frame is not charged with the time that passed before the
    // mode existed.
    ReadCounter(nullptr);
    Flash();
    // A new mode's first pose becomes the reference, so the jump to it is not reported as a
    // change. When the same mode is set again the old reference stays, and a jump is reported by
    // the next update.
    if (previous == kModeNone)
        StoreReported();
    return true;
}

bool CMgrCam::CreateModeFix(script::MemberArgs& a)
{
    if (a.count() < 10)
        return false;
    LM3D_Movable* body = BodyOf(a.object(1));
    script::ScriptObject* groundObject = Behind(a, 2);
    void* found = nullptr;
    // The ground object must offer TextureInfoInterface. If it does not, the call fails before
    // Clear and a running road camera survives.
    if (!body || !groundObject || !groundObject->QueryInterface2(TextureInfoInterface::kId, &found) || !found)
        return false;
    CCcFix::Settings s;
    s.hgtFocus = float(a.toDouble(3));
    s.extraEyeHeight = float(a.toDouble(4));
    s.backDist = float(a.toDouble(5));
    s.smoothTime = float(a.toDouble(6));
    // Takes arguments 7, 8 and 9, which is why ten are required.
    s.offset = Vec(a, 7);
    LM3D_Camera* camera = Camera();
    Clear();
    SetModeObject(NewMode<CCcFix>(this, camera, GetEyeProjFromItem(camera), body, groundObject,
                                  static_cast<TextureInfoInterface*>(found), s),
                  kModeFix);
    return true;
}

bool CMgrCam::CreateModeRec(script::MemberArgs& a)
{
    const int n = a.count();
    if (n != 11 && n != 2)
        return false;
    // The record camera already current keeps its records.
    if (m_pMode)
        return true;
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* eye = GetEyeProjFromItem(camera);
    if (n == 2)
    {
        const std::string file(a.text(1));
        SetModeObject(NewMode<CCcRec>(this, camera, eye, file.c_str()), kModeRec);
    }
    else
        SetModeObject(NewMode<CCcRec>(this, camera, eye, Vec(a, 1), Vec(a, 4), Vec(a, 7), float(a.toDouble(10))),
                      kModeRec);
    return true;
}

bool CMgrCam::CreateModeFly(script::MemberArgs& a)
{
    const int n = a.count();
    if (n < 4)
        return false;
    // The offsets are zero unless arguments 4 and 5 supply them.
    D3DXVECTOR3 focusOffset(0, 0, 0), eyeOffset(0, 0, 0);
    if (n > 4)
        _FromScriptObject(a.value(4).get(), focusOffset);
    if (n > 5)
        _FromScriptObject(a.value(5).get(), eyeOffset);
    const float smooth = float(a.toDouble(1));
    script::ScriptObject* focusTarget = Behind(a, 2);
    script::ScriptObject* eyeTarget = Behind(a, 3);
    // A running fly camera is given new targets in place, so it is not rebuilt and goes on from
    // its present state.
    if (auto* fly = dynamic_cast<CCcFly*>(m_pMode.get()))
    {
        fly->Set(smooth, focusTarget, eyeTarget, focusOffset, eyeOffset);
        return true;
    }
    LM3D_Camera* camera = Camera();
    CCcFly* made = NewMode<CCcFly>(this, camera, GetEyeProjFromItem(camera));
    if (made)
        made->Set(smooth, focusTarget, eyeTarget, focusOffset, eyeOffset);
    // A null result is passed on as well: the mode is then none, and SetMode fails although this
    // function returns true.
    SetModeObject(made, kModeFly);
    return true;
}

const script::MemberTable& CMgrCam::scriptMemberTable()
{
    using M = script::Members<CMgrCam>;
    using A = script::MemberArgs;
    using script::Ret;
    // Every method answers an error, and changes nothing, when it is given
    // fewer arguments than it reads (SetMode has its own count rules).
    // Native data comes as handles of the native-object table, never as
    // addresses.
    static const script::MemberTable t = script::MemberTable::make<CMgrCam, Item>({
        M::method("SetMode", [](CMgrCam& m, A& a) { return m.SetMode(a) ? Ret::ok() : Ret::err(); })
            .doc("(mode, arguments...) 0 free, 1 pair, 2 road, 3 record, 4 fly; other ids end the mode and fail"),
        M::method("GetMode", [](CMgrCam& m, A&) { return Ret::integer(m.m_nModeId); })
            .doc("() the mode id, 5 for none"),
        M::method("ProcessInput",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      CCcBase* mode = m.m_pMode.get();
                      if (!mode)
                          return Ret::norun();
                      // The command may run script that ends the mode, for example through a
                      // record's Stop, so the mode is kept until processCmd has returned.
                      Busy busy(&m);
                      return mode->processCmd(a);
                  })
            .doc("(command, arguments...) the current mode's command; not handled without a mode"),
        M::method("SetTgt",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      LM3D_Camera* camera = ObjectArg<LM3D_Camera>(a, 0, "LM3D_Camera");
                      m.m_pCamera = camera;
                      if (CCcBase* mode = m.m_pMode.get())
                      {
                          mode->SetCamera(camera);
                          // With the camera cleared, the projection is not replaced; the next
                          // valid camera brings its own.
                          if (camera)
                              mode->SetEyeProj(GetEyeProjFromItem(camera));
                      }
                      return Ret::ok();
                  })
            .doc("(camera) the camera to drive; anything else clears it"),
        M::method("SetDebugRendering",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_bDebugRendering = a.toLong(0) != 0;
                      return Ret::ok();
                  })
            .doc("(on) draws the enabled limit boxes every frame"),
        M::method("Flash",
                  [](CMgrCam& m, A&)
                  {
                      m.Flash();
                      return Ret::ok();
                  })
            .doc("() the mode's pose at once, without smoothing"),
        M::method("Clear",
                  [](CMgrCam& m, A&)
                  {
                      m.Clear();
                      return Ret::ok();
                  })
            .doc("() ends the mode"),
        M::method("GetCamDir",
                  [](CMgrCam& m, A& a)
                  {
                      LM3D_Camera* camera = m.Camera();
                      if (a.count() < 1 || !camera)
                          return Ret::err();
                      VREF target = a.value(0);
                      // The result goes into the vector the script passed, which needs at least
                      // three components.
                      auto* v = dynamic_cast<script::Vector2Object*>(target.get());
                      if (!v || v->components() < 3)
                          return Ret::err();
                      const D3DXVECTOR3 dir = camera->get_Dir();
                      v->set(0, dir.x);
                      v->set(1, dir.y);
                      v->set(2, dir.z);
                      return Ret::ok();
                  })
            .doc("(vector) writes the camera's view direction into the vector"),
        M::method("AddLimitObj",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const auto* boxes = Resolve<SBoxArray>(a.toLong(0), kSBoxArrayType);
                      const long count = a.toLong(1);
                      // The count may be smaller than the array behind the handle but never
                      // larger, so AddDynamic copies no boxes from beyond its end.
                      if (!boxes || !boxes->boxes || count < 0 || size_t(count) > boxes->count)
                          return Ret::err();
                      return Ret::integer(m.m_Limits.AddDynamic(boxes->boxes, uint32_t(count)));
                  })
            .doc("(box array handle, count) a dynamic limit object, switched off; its index"),
        M::method("RemoveLimitObj",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_Limits.RemoveDynamic(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(index) empties the object; its index is reused"),
        M::method("SwitchLimitObj",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.m_Limits.SwitchDynamic(int(a.toLong(0)), a.toLong(1) != 0);
                      return Ret::ok();
                  })
            .doc("(index, on) switches the dynamic object"),
        M::method("UpdateLimitObj",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const auto* matrices = Resolve<MatrixArray>(a.toLong(1), kMatrixArrayType);
                      const long count = a.toLong(2);
                      if (!matrices || !matrices->values || count < 0 || size_t(count) > matrices->count)
                          return Ret::err();
                      // UpdateDynamic silently ignores a switched-off object or a count that
                      // differs from its number of boxes; the script still gets ok.
                      m.m_Limits.UpdateDynamic(int(a.toLong(0)), matrices->values, uint32_t(count));
                      return Ret::ok();
                  })
            .doc("(index, matrix array handle, count) moves the boxes of an enabled object of that many boxes"),
        M::method("AddLimitStatic",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const auto* boxes = Resolve<SBoxArray>(a.toLong(1), kSBoxArrayType);
                      const long count = a.toLong(2);
                      if (!boxes || !boxes->boxes || count < 0 || size_t(count) > boxes->count)
                          return Ret::err();
                      const int key = int(a.toLong(0));
                      // Traced before the attempt, so a key that is refused as present appears in
                      // the log too.
                      ixprobe::getInstance()->trace("【Cam】添加静态限制物体：索引=%i，包围盒数量=%u。\n", key,
                                                    unsigned(count));
                      return m.m_Limits.AddStatic(key, boxes->boxes, uint32_t(count)) ? Ret::ok() : Ret::err();
                  })
            .doc("(key, box array handle, count) a static limit object, switched off; an error for a key present"),
        M::method("RemoveLimitStatic",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int key = int(a.toLong(0));
                      ixprobe::getInstance()->trace("【Cam】移除静态限制物体：索引=%i。\n", key);
                      m.m_Limits.RemoveStatic(key);
                      return Ret::ok();
                  })
            .doc("(key) removes the static object"),
        M::method("SwitchLimitStatic",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const int key = int(a.toLong(0));
                      const bool on = a.toLong(1) != 0;
                      ixprobe::getInstance()->trace("【Cam】开关静态限制物体：索引=%i，开关=%i。\n", key, on ? 1 : 0);
                      m.m_Limits.SwitchStatic(key, on);
                      return Ret::ok();
                  })
            .doc("(key, on) switches the static object"),
        M::method("GetModeIf",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const long id = a.toLong(0);
                      CCcBase* mode = m.m_pMode.get();
                      // A handle is given only if the mode asked for is the one running. It stops
                      // resolving when Clear unpublishes the mode, so callers should expect a kept
                      // handle to fail later.
                      if (!mode || id != m.m_nModeId || (id != kModeFree && id != kModeRec))
                          return Ret::integer(0);
                      return Ret::integer(long(mode->InterfaceHandle()));
                  })
            .doc("(mode) a handle of the free (0) or record (3) camera's native interface while it is current; "
                 "else 0"),
        M::method("GetFocus",
                  [](CMgrCam& m, A&)
                  {
                      CCcBase* mode = m.m_pMode.get();
                      if (!mode)
                          return Ret::ok();
                      return Ret(script::CFUNRESULT(_ToScriptObject(mode->GetFocus())));
                  })
            .doc("() the focus of the last frame; nothing without a mode"),
        M::method("SetUpdateCb",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const long handle = a.toLong(0);
                      // A non-zero handle must resolve now, or the previous callback stays in
                      // force. Zero skips the check and brings back the script event.
                      if (handle != 0 && !Resolve<CamUpdateCb>(handle, kUpdateCbType))
                          return Ret::err();
                      m.m_nUpdateCb = handle;
                      return Ret::ok();
                  })
            .doc("(callback handle) told of every update's end in place of OnCamUpdateEnd; 0 clears it"),
        M::method("SetZoom",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Without a mode the factor is dropped, not remembered for the next one.
                      if (CCcBase* mode = m.m_pMode.get())
                          mode->Zoom(float(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(factor) zoom 0.3 to 10 over the mode's first field of view"),
        M::method("SetChar",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // In the record and fly modes, and without a mode, the call is accepted and
                      // changes nothing.
                      if (m.m_nModeId == kModeFree || m.m_nModeId == kModePair || m.m_nModeId == kModeFix)
                          if (auto* mode = dynamic_cast<CCcTgtBase*>(m.m_pMode.get()))
                              mode->SetBody(BodyOf(a.object(0)));
                      return Ret::ok();
                  })
            .doc("(character) the free, pair or road camera follows this character's body"),
        M::method("Pitch",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Goes to whichever mode is running; with none the step is lost and the
                      // answer is still ok. Yaw and Stretch below work the same way.
                      if (CCcBase* mode = m.m_pMode.get())
                          mode->Pitch(float(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(step) the free camera's pitch input"),
        M::method("Yaw",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (CCcBase* mode = m.m_pMode.get())
                          mode->Yaw(float(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(step) the free camera's yaw input"),
        M::method("Stretch",
                  [](CMgrCam& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (CCcBase* mode = m.m_pMode.get())
                          mode->Stretch(float(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(step) the free camera's distance input"),
    });
    // The table is a local static, built on the first call and shared by all managers.
    return t;
}
} // namespace VViewRig
