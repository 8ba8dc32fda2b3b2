/*
 * Draws 3D children inside the 2D item tree in two ways: a layer draws straight into its rectangle
 * of the window, and a render texture draws into an off-screen target offered both as a 2D image
 * and as a 3D texture. The layer's paint hands the 2D engine an image object whose PaintSelf leads
 * back to the layer. The render texture makes its target when it is first sized or painted, and
 * drops it when hidden or given another format. Children find their eye by sending
 * LM3D_MSG_GETEYEPROJ up the tree. Both drawing paths sort, submit and reset the render pipe
 * between BeginDraw and EndDraw.
 */
#include "lm3dlayer.h"

#include <strings.h>

#include "graphics.h"
#include "ixgraphics.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3duirender.h"
#include "lm3dtexture.h"
#include "scriptvalue.h"
#include "uiimageobjects.h"
#include "window.h"

namespace
{
k3d::_Device* Engine()
{
    return LM3D_Device::GetDevice();
}

struct FormatName
{
    const char* name;
    int code;
};

// The codes are the numeric D3DFORMAT values, so a found code is cast straight to that type.
const FormatName kRTFormats[] = {
    {"x1r5g5b5", 24}, {"a1r5g5b5", 25}, {"r5g6b5", 23}, {"x8r8g8b8", 22}, {"a8r8g8b8", 21}, {"a2r10g10b10", 35},
};

// Here 0 is a real choice: it makes CreateTarget leave out the depth buffer. That is why Find
// reports a miss as -1 and not as 0.
const FormatName kDSFormats[] = {
    {"d16", 80},          {"d15s1", 73}, {"d24x8", 77},         {"d24x4s4", 79}, {"d24s8", 75},
    {"d16_lockable", 70}, {"d32", 71},   {"d32f_lockable", 82}, {"d24fs8", 83},  {"unknown", 0},
};

// Names match without regard to case, so D24S8 and d24s8 both give 75. A null or unlisted name
// gives -1.
template <size_t N> int Find(const FormatName (&table)[N], const char* name)
{
    if (!name)
        return -1;
    for (const FormatName& f : table)
        if (strcasecmp(f.name, name) == 0)
            return f.code;
    return -1;
}

// The item's top-left corner in the logical pixels of its window.
void WindowPosition(Item* item, int& x, int& y)
{
    x = y = 0;
    item->getPosOfParents(item->getWindow(), x, y);
}
} // namespace

// ---- the layer ----

int LM3D_Layer::SelfPaint::AddRef()
{
    // The image object is a member of the layer and has no count of its own. A reference to it is
    // a reference to the layer, which therefore lives as long as a holder of the image needs it.
    m_pOwner->AddRef();
    return static_cast<int>(m_pOwner->GetRef());
}

int LM3D_Layer::SelfPaint::GetRefCount()
{
    return static_cast<int>(m_pOwner->GetRef());
}

int LM3D_Layer::SelfPaint::Release()
{
    // Worked out before the release, because the last release may destroy the owner and this
    // object with it. With a count of 2 the answer is 1.
    const int left = static_cast<int>(m_pOwner->GetRef()) - 1;
    m_pOwner->Release();
    return left;
}

int LM3D_Layer::SelfPaint::GetWidth()
{
    return m_pOwner->getWidth();
}

int LM3D_Layer::SelfPaint::GetHeight()
{
    return m_pOwner->getHeight();
}

void LM3D_Layer::SelfPaint::PaintSelf()
{
    m_pOwner->PaintSelf();
}

LM3D_Layer::LM3D_Layer() = default;

LM3D_Layer::~LM3D_Layer()
{
    m_pEye = nullptr;
    m_pView = nullptr;
}

// Gives the layer's rectangle in physical pixels; position and size are converted in place by the
// window. Without a window the logical numbers stay as they are.
void LM3D_Layer::PhysicalRect(int& x, int& y, int& width, int& height)
{
    WindowPosition(this, x, y);
    width = getWidth();
    height = getHeight();
    if (Window* window = getWindow())
    {
        window->LtoPI(x, y);
        window->LtoPI(width, height);
    }
}

void LM3D_Layer::OnCreat()
{
    LM3D_Device::INITD3D(this);
    if (k3d::_Device* device = Engine())
    {
        // Without a device the view stays null: the eye is still made for scripts, and PaintSelf
        // draws nothing.
        m_pView = REF<k3d::_ClipView>(new k3d::_ClipView(device));
        int x, y, w, h;
        PhysicalRect(x, y, w, h);
        // Negative numbers are raised to 0 before the cast, since -5 would become 4294967291 as a
        // DWORD. PaintSelf brings position and size up to date at each draw.
        m_pView->Create(static_cast<DWORD>(x > 0 ? x : 0), static_cast<DWORD>(y > 0 ? y : 0),
                        static_cast<DWORD>(w > 0 ? w : 0), static_cast<DWORD>(h > 0 ? h : 0), 0);
    }
    m_pEye = new LM3D_EyeProj();
    // Ties the script's eye to the projection the view draws with, so that both work on the same
    // one.
    if (m_pView && m_pView->get_EyeProject())
        m_pEye->set_EyeProject(m_pView->get_EyeProject());
    m_pEye->setParent(this, nullptr);
    setVar("eye", m_pEye.get());
    Item::OnCreat();
}

bool LM3D_Layer::OnDelete()
{
    // The base is asked first: when it refuses, the eye and the view are still there and the layer
    // goes on working.
    if (!ItemActive::OnDelete())
        return false;
    m_pEye = nullptr;
    m_pView = nullptr;
    return true;
}

void LM3D_Layer::paint(Graphics* g)
{
    // Kept for PaintSelf, which is called back without a Graphics but needs one to paint the
    // children. It must be set before the image object is handed over.
    m_pGraphics = g;
    if (g && g->getEng())
        g->getEng()->drawImageObject(&m_SelfPaint, 0, 0, -1, -1, -1, -1, -1, -1, nullptr);
}

Item* LM3D_Layer::outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam)
{
    if (message == LM3D_MSG_GETEYEPROJ)
    {
        // The eye is tied again to the view's projection at each request, so the asking child gets
        // one that matches what the layer draws with.
        if (m_pEye && m_pView && m_pView->get_EyeProject())
            m_pEye->set_EyeProject(m_pView->get_EyeProject());
        return m_pEye.get();
    }
    return ItemEvent::outMsgToParent(from, message, wParam, lParam);
}

void LM3D_Layer::PaintSelf()
{
    if (!m_pView)
        return;
    int x, y, w, h;
    PhysicalRect(x, y, w, h);
    x = x > 0 ? x : 0;
    y = y > 0 ? y : 0;
    // The view is moved only when its corner has changed, and resized further down by the same
    // rule.
    if (static_cast<DWORD>(x) != m_pView->m_Viewport.X || static_cast<DWORD>(y) != m_pView->m_Viewport.Y)
        m_pView->Relocation(static_cast<DWORD>(x), static_cast<DWORD>(y));
    if (Window* window = getWindow())
    {
        // Cuts the rectangle at the window's edge, since a Direct3D viewport must lie inside its
        // target. With x 700, width 200 and a window of 800, 100 remains.
        if (x + w > window->getWidth())
            w = window->getWidth() - x;
        if (y + h > window->getHeight())
            h = window->getHeight() - y;
    }
    // A layer wholly past the edge comes out negative: x 900 in a window of 800 leaves -100, which
    // must become 0 before the cast to DWORD.
    w = w > 0 ? w : 0;
    h = h > 0 ? h : 0;
    if (static_cast<DWORD>(w) != m_pView->m_Viewport.Width || static_cast<DWORD>(h) != m_pView->m_Viewport.Height)
        m_pView->Resize(static_cast<DWORD>(w), static_cast<DWORD>(h), 0);
    m_pView->RestoreObjects();
    // A failed BeginDraw leaves without EndDraw; the two must stay paired.
    if (!m_pView->BeginDraw())
        return;
    // Resets depth to the far value 1.0 in this rectangle only, so that what was drawn here
    // earlier cannot hide the children, while depth elsewhere in the window stays.
    if (m_nClearZ)
    {
        if (IDirect3DDevice9* d3d = LM3D_Device::GetD3DDevice())
        {
            const D3DVIEWPORT9& v = m_pView->m_Viewport;
            // D3DRECT wants corners, not a size: X 100 with Width 200 gives a right edge of 300.
            const D3DRECT r{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                            static_cast<LONG>(v.Y + v.Height)};
            d3d->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        }
    }
    paintChild(m_pGraphics);
    if (k3d::_RenderPipe* pipe = m_pView->get_Pipe())
    {
        // What the children put in the pipe is ordered first, then drawn, then removed so that the
        // next draw starts empty. It has to happen before EndDraw.
        pipe->SortPipe(0);
        pipe->SubmitPipe();
        pipe->Reset();
    }
    m_pView->EndDraw();
}

// ---- the render texture ----

LM3D_RenderTexture::LM3D_RenderTexture() : m_pUITexture(new lm3dui::UIR_TextureImp())
{
    // The 2D image lives as long as this object, while the engine texture behind it comes and goes
    // with the target. A handle given out for the image thus stays good when the target is made
    // again.
    m_pUITexture->SetEngineTexture(nullptr, 0, 0, true);
}

LM3D_RenderTexture::~LM3D_RenderTexture()
{
    // The image leaves the handle table before its reference is released below, so no handle is
    // left pointing to a released image.
    ForgetHandle();
    m_pView = nullptr;
    m_pEye = nullptr;
    m_pTexture = nullptr;
    if (m_pUITexture)
        m_pUITexture->Release();
    m_pUITexture = nullptr;
}

void LM3D_RenderTexture::ForgetHandle()
{
    // 0 means no handle. Resetting it makes a second call harmless, as happens when OnDelete is
    // followed by the destructor.
    if (m_nHandle)
        UIImageObjects::instance().remove(m_nHandle);
    m_nHandle = 0;
}

int LM3D_RenderTexture::get_UITextureHandle()
{
    // Registered on the first request only. After deletion no new handle is made and the answer is
    // 0, so OnDelete's removal is not undone.
    if (!m_nHandle && m_pUITexture && !isDestroyed())
        m_nHandle = UIImageObjects::instance().add(m_pUITexture);
    return m_nHandle;
}

// Makes the eye and the texture holder but no target, which waits for OnSize or paint to supply a
// size.
void LM3D_RenderTexture::OnCreat()
{
    LM3D_Device::INITD3D(this);
    Item::OnCreat();
    m_pEye = new LM3D_EyeProj();
    m_pEye->setParent(this, nullptr);
    setVar("eye", m_pEye.get());
    m_pTexture = new LM3D_Texture();
}

bool LM3D_RenderTexture::OnDelete()
{
    if (m_pView)
        m_pView->FinalCleanup();
    m_pView = nullptr;
    m_pEye = nullptr;
    m_pTexture = nullptr;
    ForgetHandle();
    if (m_pUITexture)
        m_pUITexture->SetEngineTexture(nullptr, 0, 0, true);
    return Item::OnDelete();
}

void LM3D_RenderTexture::PhysicalSize(int& width, int& height)
{
    if (Window* window = getWindow())
        window->LtoPI(width, height);
}

// Takes physical pixels. On failure m_pView is null again, so the next paint makes a new attempt.
bool LM3D_RenderTexture::CreateTarget(int width, int height, bool copyEye)
{
    k3d::_Device* device = Engine();
    if (!device)
        return false;
    m_pView = k3d::_HlpCreateRenderTexture(device);
    if (!m_pView)
        return false;
    // Starts from a copy of the device's own parameters, so settings such as multi-sampling agree
    // with the device; only size and formats are replaced.
    D3DPRESENT_PARAMETERS pp = device->GetOptions().m_d3dpp;
    pp.BackBufferWidth = static_cast<UINT>(width > 0 ? width : 0);
    pp.BackBufferHeight = static_cast<UINT>(height > 0 ? height : 0);
    pp.BackBufferFormat = m_RTFmt;
    pp.EnableAutoDepthStencil = m_DSFmt != 0;
    pp.AutoDepthStencilFormat = m_DSFmt;
    if (!m_pView->Create(pp, 0))
    {
        m_pView->FinalCleanup();
        m_pView = nullptr;
        return false;
    }
    // Only the size changes here; the image keeps its present engine texture. OnSize puts in the
    // new one at once, paint only after the target has been drawn.
    m_pUITexture->SetEngineTexture(m_pUITexture->GetEngineTexture(), width, height, true);
    // The choice is stored in this object and given to each new view, so it outlives a dropped
    // target.
    m_pView->set_UseSelfEye(m_bUseSelfEye);
    // The eye's settings are copied into the new view's projection before the eye is tied to it.
    // In the other order the copy would be of the view onto itself, and the settings made through
    // the eye would be lost.
    if (copyEye && m_pEye && m_pView->get_EyeProject())
    {
        *m_pView->get_EyeProject() = *m_pEye->get_EyeProject();
        m_pEye->set_EyeProject(m_pView->get_EyeProject());
    }
    if (m_pTexture)
        m_pTexture->SetTexture(m_pView->get_Texture());
    return true;
}

// Gives up the target but keeps formats, flags and the image's size, so the next paint or OnSize
// can make it again. Safe to call without a target.
void LM3D_RenderTexture::DropTarget()
{
    if (m_pView)
    {
        m_pView->FinalCleanup();
        m_pView = nullptr;
    }
    if (m_pTexture)
        m_pTexture->SetTexture(nullptr);
    if (m_pUITexture)
        m_pUITexture->SetEngineTexture(nullptr, m_pUITexture->GetWidth(), m_pUITexture->GetHeight(), true);
}

void LM3D_RenderTexture::paint(Graphics* g)
{
    // While this is set, setVisible does not drop the target, so a child that hides this object
    // during the draw cannot take the view away. Each way out of paint must reset it.
    m_nInPaint = 1;
    int w = getWidth(), h = getHeight();
    PhysicalSize(w, h);
    if (!m_pView && !CreateTarget(w, h, true))
    {
        m_nInPaint = 0;
        return;
    }
    k3d::_Device* device = Engine();
    const D3DPRESENT_PARAMETERS& dpp = device->GetOptions().m_d3dpp;
    // Besides the size, the device's multi-sampling is compared, so a change of that setting also
    // rebuilds the target.
    if (static_cast<UINT>(w) != m_pView->m_d3dpp.BackBufferWidth ||
        static_cast<UINT>(h) != m_pView->m_d3dpp.BackBufferHeight ||
        m_pView->m_d3dpp.MultiSampleType != dpp.MultiSampleType ||
        m_pView->m_d3dpp.MultiSampleQuality != dpp.MultiSampleQuality)
    {
        // Written before Resize, which is to rebuild the target with these values.
        m_pView->m_d3dpp.MultiSampleType = dpp.MultiSampleType;
        m_pView->m_d3dpp.MultiSampleQuality = dpp.MultiSampleQuality;
        m_pView->Resize(static_cast<DWORD>(w), static_cast<DWORD>(h), 0);
        m_pUITexture->SetEngineTexture(m_pUITexture->GetEngineTexture(), w, h, true);
        if (m_pTexture)
            m_pTexture->SetTexture(m_pView->get_Texture());
    }
    else
        m_pView->RestoreObjects();

    // With PaintChild off the target is neither cleared nor drawn, so it keeps its last picture.
    if (m_bPaintChild && m_pView->BeginDraw())
    {
        DWORD flags = 0;
        // A background of -1 means no colour clear, and the children are drawn over the previous
        // picture.
        if (getBgColor() != -1)
            flags |= D3DCLEAR_TARGET;
        if (m_DSFmt != 0)
            flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        if (flags)
            m_pView->Clear(flags, static_cast<D3DCOLOR>(getBgColor()), 1.0f, 0);
        paintChild(g);
        if (k3d::_RenderPipe* pipe = m_pView->get_Pipe())
        {
            pipe->SortPipe(0);
            pipe->SubmitPipe();
            pipe->Reset();
        }
        m_pView->EndDraw();
        m_pUITexture->SetEngineTexture(m_pView->get_Texture(), m_pUITexture->GetWidth(),
                                       m_pUITexture->GetHeight(), true);
    }
    // Carries out a hide that came during the draw, now that the view is no longer in use.
    if (!isVisible())
        DropTarget();
    m_nInPaint = 0;
}

bool LM3D_RenderTexture::OnSize(int& width, int& height)
{
    // A size may arrive before the creation step has made the texture holder, which the code below
    // uses without a test.
    if (!m_pTexture)
        m_pTexture = new LM3D_Texture();
    int w = width, h = height;
    PhysicalSize(w, h);
    if (!m_pView)
    {
        // Without an eye there is nothing to copy, so the flag follows whether it exists.
        if (CreateTarget(w, h, m_pEye.get() != nullptr))
            m_pUITexture->SetEngineTexture(m_pView->get_Texture(), w, h, true);
    }
    else if (static_cast<UINT>(w) != m_pView->m_d3dpp.BackBufferWidth ||
             static_cast<UINT>(h) != m_pView->m_d3dpp.BackBufferHeight)
    {
        m_pView->Resize(static_cast<DWORD>(w), static_cast<DWORD>(h), 0);
        m_pTexture->SetTexture(m_pView->get_Texture());
        // The 2D image keeps the target's size with it.
        m_pUITexture->SetEngineTexture(m_pView->get_Texture(), w, h, true);
    }
    if (m_pEye)
    {
        // The eye gets the logical size from the arguments, not the physical w and h used for the
        // target.
        m_pEye->set_ViewWidth(static_cast<float>(width));
        m_pEye->set_ViewHeight(static_cast<float>(height));
    }
    return true;
}

// Only hiding acts here; after showing, the next paint makes the target again.
void LM3D_RenderTexture::setVisible(bool on)
{
    if (!m_nInPaint && !on && m_pView)
        DropTarget();
}

Item* LM3D_RenderTexture::outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam)
{
    if (message == LM3D_MSG_GETEYEPROJ)
        return m_pEye.get();
    return ItemEvent::outMsgToParent(from, message, wParam, lParam);
}

// Refreshes the one texture holder at each request, so materials that keep it follow the current
// target. Without a target it holds no texture.
LM3D_Texture* LM3D_RenderTexture::get_Texture()
{
    if (m_pTexture)
        m_pTexture->SetTexture(m_pView ? m_pView->get_Texture() : nullptr);
    return m_pTexture.get();
}

// Only a change of format drops the target; the next paint or OnSize makes it in the new one. The
// code is not checked here, so an unsupported format shows up as a failure in CreateTarget.
D3DFORMAT LM3D_RenderTexture::set_RTFmt(D3DFORMAT format)
{
    if (format != m_RTFmt)
    {
        m_RTFmt = format;
        DropTarget();
    }
    return format;
}

D3DFORMAT LM3D_RenderTexture::set_DSFmt(D3DFORMAT format)
{
    if (format != m_DSFmt)
    {
        m_DSFmt = format;
        DropTarget();
    }
    return format;
}

bool LM3D_RenderTexture::set_UseSelfEye(bool on)
{
    m_bUseSelfEye = on;
    if (m_pView)
        m_pView->set_UseSelfEye(on);
    return on;
}

int LM3D_RenderTexture::RTFormatOf(const char* name)
{
    return Find(kRTFormats, name);
}

int LM3D_RenderTexture::DSFormatOf(const char* name)
{
    return Find(kDSFormats, name);
}

// ---- members ----

namespace
{
using script::MemberArgs;
using script::Ret;

// Tests the kind of the value, not its content, so digits given as text are looked up as a name.
bool IsLong(MemberArgs& a, int i)
{
    VREF v = a.value(i);
    return v && dynamic_cast<script::LongObject*>(v.get()) != nullptr;
}

// A format from an integer (any code) or a name of the table; the script
// setters drop the target even when the code stays the same.
template <int (*Of)(const char*), D3DFORMAT (LM3D_RenderTexture::*Field)() const,
          D3DFORMAT (LM3D_RenderTexture::*Set)(D3DFORMAT)>
bool SetFormat(LM3D_RenderTexture& r, MemberArgs& a)
{
    int code = -1;
    if (IsLong(a, 0))
        code = static_cast<int>(a.toLong(0));
    else
        code = Of(a.cstr(0));
    // An unlisted name is ignored and the target is kept. An integer -1 is not a miss and passes
    // on as a code.
    if (code == -1 && !IsLong(a, 0))
        return true;
    (r.*Set)(static_cast<D3DFORMAT>(code));
    // After a changed format the setter has already dropped the target, and this second call finds
    // no view to clean up.
    r.DropTarget();
    (void)Field;
    return true;
}
} // namespace

const script::MemberTable& LM3D_Layer::scriptMemberTable()
{
    using M = script::Members<LM3D_Layer>;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Layer, Item>({
        M::getter("ClearZ", [](LM3D_Layer& l) -> long { return l.m_nClearZ; }).doc("1 when the layer clears the depth of its rectangle before drawing"),
        M::setter("ClearZ",
                  [](LM3D_Layer& l, MemberArgs& a)
                  {
                      // Stored as given; PaintSelf treats any value but 0 as on.
                      l.m_nClearZ = static_cast<int32_t>(a.toLong(0));
                      return true;
                  }).doc("(0 or 1) clear the depth of the layer's rectangle first"),
    });
    return t;
}

const script::MemberTable& LM3D_RenderTexture::scriptMemberTable()
{
    using M = script::Members<LM3D_RenderTexture>;
    using R = LM3D_RenderTexture;
    static const script::MemberTable t = script::MemberTable::make<LM3D_RenderTexture, Item>({
        M::getter("UITexture", [](R& r) -> long { return r.get_UITextureHandle(); }).doc("the handle of the target's 2D image, for 2D drawing"),
        M::getter("Texture", [](R& r) { return Ret::object(r.get_Texture()); }).doc("the target as a texture value for 3D materials"),
        M::getter("DeferRender", [](R& r) -> long { return r.m_nDeferRender; }).doc("the value stored"),
        M::getter("rtfmt", [](R& r) -> long { return static_cast<long>(r.get_RTFmt()); }).doc("the colour target's format code"),
        M::getter("dsfmt", [](R& r) -> long { return static_cast<long>(r.get_DSFmt()); }).doc("the depth buffer's format code (0: none)"),
        M::getter("PaintChild", [](R& r) -> long { return r.m_bPaintChild ? 1 : 0; }).doc("1 while the children are drawn into the target"),
        M::getter("UseSelfEye", [](R& r) -> long { return r.get_UseSelfEye() ? 1 : 0; }).doc("1 when the target draws with its own eye (always 1 before it exists)"),
        M::setter("DeferRender",
                  [](R& r, MemberArgs& a)
                  {
                      r.m_nDeferRender = static_cast<int32_t>(a.toLong(0));
                      return true;
                  }).doc("(number) stored; drawing does not use it"),
        M::setter("rtfmt", &SetFormat<&R::RTFormatOf, &R::get_RTFmt, &R::set_RTFmt>).doc("(code or name: a8r8g8b8, x8r8g8b8, r5g6b5, x1r5g5b5, a1r5g5b5, a2r10g10b10) the colour format; the target is made again"),
        M::setter("dsfmt", &SetFormat<&R::DSFormatOf, &R::get_DSFmt, &R::set_DSFmt>).doc("(code or name: d16, d15s1, d24x8, d24x4s4, d24s8, d16_lockable, d32, d32f_lockable, d24fs8, unknown) the depth format; the target is made again"),
        M::setter("PaintChild",
                  [](R& r, MemberArgs& a)
                  {
                      // Only numbers above 0 switch it on: 1 and 2 do, 0 and -1 do not.
                      r.m_bPaintChild = a.toLong(0) > 0;
                      return true;
                  }).doc("(0 or 1) whether the children are drawn into the target"),
        M::setter("UseSelfEye",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_UseSelfEye(a.toLong(0) > 0);
                      return true;
                  }).doc("(0 or 1) the target draws with its own eye rather than the device's"),
    });
    return t;
}

// Adds no script members of its own to those of Item; DefScale below does the same.
const script::MemberTable& StopScale::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<StopScale, Item>({});
    return t;
}

const script::MemberTable& DefScale::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<DefScale, Item>({});
    return t;
}
