// The icon: children, set-up, setters, the cool-down display and the script
// interface. The drag exchange is in iconexchange.cpp.
#include "icon/icon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "images.h"
#include "scrivomembers.h"
#include "system.h"
#include "xevent.h"

namespace
{
// The picture classes of the runtime answer their animation operations
// directly; any other item gets them as script calls by name.
void aniClip(Item* ani, int frameWidth, int frameHeight, int columns, int rows)
{
    // No cast is needed here, unlike in the helpers below, because clipani can be called on an
    // Item directly.
    ani->clipani(frameWidth, frameHeight, columns, rows);
}
// A count of 0 stands for rounds without end in coolDownStep and is passed to the animation as -1.
// Other counts go through unchanged.
void aniLoops(Item* ani, unsigned count)
{
    const int loops = count == 0 ? -1 : static_cast<int>(count);
    if (auto* images = dynamic_cast<Images*>(ani))
        images->setAniloops(loops);
    else
        ani->fun("setAniloops", script::ARGS(loops));
}
void aniSpeedTo(Item* ani, float fps)
{
    if (auto* images = dynamic_cast<Images*>(ani))
        images->setAnispeed(fps);
    else
    {
        script::ARGS args;
        args.add(static_cast<double>(fps));
        ani->fun("setAnispeed", args);
    }
}
void aniIndexTo(Item* ani, unsigned index)
{
    if (auto* images = dynamic_cast<Images*>(ani))
        images->setAniIndex(static_cast<int>(index));
    else
        ani->fun("setAniIndex", script::ARGS(static_cast<int>(index)));
}
void aniStart(Item* ani)
{
    if (auto* images = dynamic_cast<Images*>(ani))
        images->startAni();
    else
        ani->fun("startAni", script::ARGS());
}
} // namespace

// The copy refers to the same child items as the source and makes none of its own, so a change to
// a child through one icon shows in the other. The Item base is built fresh, so size, position and
// visibility are not copied. A new field must be added here and in the assignment.
CIcon::CIcon(const CIcon& other)
    : Item(), m_id(other.m_id), m_dataOnState(other.m_dataOnState), m_dataOutState(other.m_dataOutState),
      m_iconState(other.m_iconState), m_invalidState(other.m_invalidState),
      m_coolDownState(other.m_coolDownState), m_coolDownStyle(other.m_coolDownStyle),
      m_coolDownCount(other.m_coolDownCount), m_coolDownCycles(other.m_coolDownCycles),
      m_frameCount(other.m_frameCount), m_aniIndex(other.m_aniIndex), m_mouseKeyState(other.m_mouseKeyState),
      m_name(other.m_name), m_aniSrc(other.m_aniSrc), m_fontName(other.m_fontName), m_origin(other.m_origin),
      m_coverElement(other.m_coverElement), m_imageElement(other.m_imageElement),
      m_aniImage(other.m_aniImage), m_keyText(other.m_keyText), m_countText(other.m_countText),
      m_clipFrameWidth(other.m_clipFrameWidth), m_clipFrameHeight(other.m_clipFrameHeight),
      m_clipColumns(other.m_clipColumns), m_clipRows(other.m_clipRows), m_fontWidth(other.m_fontWidth),
      m_fontHeight(other.m_fontHeight), m_coolingDown(other.m_coolingDown), m_movable(other.m_movable),
      m_rotateStartAngle(other.m_rotateStartAngle), m_coolDownElapsed(other.m_coolDownElapsed),
      m_coolDownTime(other.m_coolDownTime), m_lastUpdateTime(other.m_lastUpdateTime)
{
}

// The Item part is not assigned: this icon keeps its own size and place but takes over the
// references to the other's children. Its former children are not deleted here.
CIcon& CIcon::operator=(const CIcon& other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    m_dataOnState = other.m_dataOnState;
    m_dataOutState = other.m_dataOutState;
    m_iconState = other.m_iconState;
    m_invalidState = other.m_invalidState;
    m_coolDownState = other.m_coolDownState;
    m_coolDownStyle = other.m_coolDownStyle;
    m_coolDownCount = other.m_coolDownCount;
    m_coolDownCycles = other.m_coolDownCycles;
    m_frameCount = other.m_frameCount;
    m_aniIndex = other.m_aniIndex;
    m_mouseKeyState = other.m_mouseKeyState;
    m_name = other.m_name;
    m_aniSrc = other.m_aniSrc;
    m_fontName = other.m_fontName;
    m_origin = other.m_origin;
    m_coverElement = other.m_coverElement;
    m_imageElement = other.m_imageElement;
    m_aniImage = other.m_aniImage;
    m_keyText = other.m_keyText;
    m_countText = other.m_countText;
    m_clipFrameWidth = other.m_clipFrameWidth;
    m_clipFrameHeight = other.m_clipFrameHeight;
    m_clipColumns = other.m_clipColumns;
    m_clipRows = other.m_clipRows;
    m_fontWidth = other.m_fontWidth;
    m_fontHeight = other.m_fontHeight;
    m_coolingDown = other.m_coolingDown;
    m_movable = other.m_movable;
    m_rotateStartAngle = other.m_rotateStartAngle;
    m_coolDownElapsed = other.m_coolDownElapsed;
    m_coolDownTime = other.m_coolDownTime;
    m_lastUpdateTime = other.m_lastUpdateTime;
    return *this;
}

CIcon::~CIcon() = default;

namespace
{
// A reference may still point to an item that has been destroyed, so both cases come back as null.
// The child getters below all go through this, which is why their results are tested again at each
// use instead of being kept.
template <class T> T* live(const script::VREFT<T>& ref)
{
    T* p = ref.get();
    return p && !p->isDestroyed() ? p : nullptr;
}
} // namespace

CIcon* CIcon::GetOrigin() const
{
    return live(m_origin);
}
CIconElement* CIcon::GetImageElement() const
{
    return live(m_imageElement);
}
CIconElement* CIcon::GetCoverElement() const
{
    return live(m_coverElement);
}
Item* CIcon::GetAniImage() const
{
    return live(m_aniImage);
}
Text* CIcon::GetKeyText() const
{
    return live(m_keyText);
}
Text* CIcon::GetCountText() const
{
    return live(m_countText);
}

// Until this has run on a new icon the child getters return null, the setters pass over the
// missing parts and the Init overloads return 0.
void CIcon::OnCreat()
{
    _Init();
}

bool CIcon::OnDelete()
{
    // When the base class refuses the deletion, the references stay and the icon goes on working.
    // Otherwise they are cleared, and later calls to the setters find no children to touch.
    if (!Item::OnDelete())
        return false;
    m_origin = nullptr;
    m_coverElement = nullptr;
    m_imageElement = nullptr;
    m_aniImage = nullptr;
    m_keyText = nullptr;
    m_countText = nullptr;
    return true;
}

// Makes the five children with this icon as parent. An item of an unexpected class becomes null
// through the cast, and hasAllChildren then makes the Init overloads refuse. Meant to run once: a
// second call would make five more children and drop the references to the first ones without
// deleting them.
void CIcon::_Init()
{
    m_origin = nullptr;
    m_imageElement = dynamic_cast<CIconElement*>(__NEW(__FILE__, __LINE__, "IconElement", this, true));
    m_coverElement = dynamic_cast<CIconElement*>(__NEW(__FILE__, __LINE__, "IconElement", this, true));
    // Held as a plain Item with no cast, which is why the ani helpers at the top have to find out
    // whether it is an Images object.
    m_aniImage = __NEW(__FILE__, __LINE__, "img3d", this, true);
    m_keyText = dynamic_cast<Text*>(__NEW(__FILE__, __LINE__, "Text", this, true));
    m_countText = dynamic_cast<Text*>(__NEW(__FILE__, __LINE__, "Text", this, true));
    if (CIconElement* image = GetImageElement())
        image->_Init();
    if (CIconElement* cover = GetCoverElement())
    {
        cover->_Init();
        // The cover starts hidden. StartIcon shows it when a cool-down begins.
        cover->setVisible(false);
    }
    if (Text* key = GetKeyText())
    {
        // The key text sits at the top left and the count at the bottom right. Both are given the
        // full size of the icon later, so these alignments are what keep them apart.
        key->setReadOnly(true);
        key->setXleft();
        key->setYtop();
        key->setDrawstartx(5);
        key->setDrawstarty(3);
    }
    if (Text* count = GetCountText())
    {
        count->setReadOnly(true);
        count->setXright();
        count->setYbottom();
        count->setDrawendx(5);
        count->setDrawstarty(-3);
    }
}

// The guard of the Init overloads. Once it holds, they and sizeParts use the child getters without
// testing each result.
bool CIcon::hasAllChildren() const
{
    return GetImageElement() && GetCoverElement() && GetAniImage() && GetKeyText() && GetCountText();
}

// --- Set-up ----------------------------------------------------------------

void CIcon::sizeParts(Item* ani, int width, int height)
{
    // Needs all the children, since the text getters are used untested. The qualified
    // Item::setSize sizes just the icon itself, because the parts have been given their size
    // separately.
    ani->setSize(width, height);
    GetKeyText()->setSize(width, height);
    GetCountText()->setSize(width, height);
    Item::setSize(width, height);
}

// Stores the values the Init overloads share and replaces those out of range: dataOn 3 becomes 1,
// dataOut 4 becomes 1 and coolDownState 2 becomes 0. The icon state is stored as given. The
// callers have already refused a cool-down time of 0 or less, which aniSpeed and coolDownStep
// divide by.
void CIcon::keepStates(unsigned dataOn, unsigned dataOut, unsigned iconState, unsigned coolDownState,
                       int64_t coolDownTime, unsigned coolDownCount)
{
    m_coolDownState = coolDownState >= 2 ? 0 : coolDownState;
    m_dataOnState = dataOn > 2 ? 1 : dataOn;
    m_dataOutState = dataOut > 3 ? 1 : dataOut;
    m_iconState = iconState;
    m_coolDownTime = coolDownTime;
    m_coolDownCount = coolDownCount;
}

// Takes the icon's size from the picture, so the picture has to be set before GetSize is asked.
// The cover, the texts and the icon then follow that size.
int CIcon::Init(const char* picture, const char* cover, unsigned dataOn, unsigned dataOut, unsigned iconState,
                unsigned coolDownState, int coolDownStyle, int64_t coolDownTime, unsigned coolDownCount)
{
    // Tested before anything is changed, so a refused call returns 0 and leaves the icon as it
    // was.
    if (!hasAllChildren() || coolDownTime <= 0)
        return 0;
    CIconElement* image = GetImageElement();
    image->SetImage(picture);
    unsigned uw = 0, uh = 0;
    image->GetSize(uw, uh);
    const int w = static_cast<int>(uw), h = static_cast<int>(uh);
    GetCoverElement()->SetImage(cover);
    GetCoverElement()->SetSize(w, h);
    sizeParts(GetAniImage(), w, h);
    keepStates(dataOn, dataOut, iconState, coolDownState, coolDownTime, coolDownCount);
    m_coolDownStyle = coolDownStyle >= 6 ? 0 : coolDownStyle;
    // Comes last because SetIconState reads the cool-down style and state stored just above to
    // decide which parts to show.
    SetIconState(iconState);
    return 1;
}

// As the overload above, but with the size given by the caller: picture and cover are both fitted
// to it, and the picture's own size is not asked for.
int CIcon::Init(const char* picture, const char* cover, int width, int height, unsigned dataOn,
                unsigned dataOut, unsigned iconState, unsigned coolDownState, int coolDownStyle,
                int64_t coolDownTime, unsigned coolDownCount)
{
    if (!hasAllChildren() || coolDownTime <= 0)
        return 0;
    GetImageElement()->SetImage(picture, width, height);
    GetCoverElement()->SetImage(cover, width, height);
    sizeParts(GetAniImage(), width, height);
    keepStates(dataOn, dataOut, iconState, coolDownState, coolDownTime, coolDownCount);
    m_coolDownStyle = coolDownStyle >= 6 ? 0 : coolDownStyle;
    SetIconState(iconState);
    return 1;
}

// Sets up the animated cool-down, style 5, in which a strip of frames is played by the child
// m_aniImage. The frame counts and frame sizes must be at least 1, or the call returns 0 with
// nothing changed.
int CIcon::Init(const char* picture, const char* animation, int frameWidth, int frameHeight, int columns,
                int rows, int width, int height, unsigned dataOn, unsigned dataOut, unsigned iconState,
                unsigned coolDownState, int64_t coolDownTime, unsigned coolDownCount, unsigned aniIndex)
{
    if (!hasAllChildren() || coolDownTime <= 0 || frameWidth < 1 || frameHeight < 1 || columns < 1 ||
        rows < 1)
        return 0;
    GetCoverElement()->SetSize(width, height);
    GetImageElement()->SetImage(picture, width, height);
    Item* ani = GetAniImage();
    ani->setSrc(animation);
    aniClip(ani, frameWidth, frameHeight, columns, rows);
    sizeParts(ani, width, height);
    keepStates(dataOn, dataOut, iconState, coolDownState, coolDownTime, coolDownCount);
    m_coolDownStyle = 5;
    // aniSpeed needs both this count and the time stored by keepStates, so the speed can be set
    // only after these two. With 4 columns and 5 rows there are 20 frames, and over 2000 ms that
    // gives 10 frames a second.
    m_frameCount = static_cast<unsigned>(columns * rows);
    m_aniIndex = aniIndex;
    aniLoops(ani, m_coolDownCount);
    aniSpeedTo(ani, aniSpeed());
    // The strip stays hidden until StartIcon plays it or icon state 3 shows one still frame of it.
    ani->setVisible(false);
    // Kept so that setUpAniImage can later cut another item's strip in the same way.
    m_clipFrameWidth = frameWidth;
    m_clipFrameHeight = frameHeight;
    m_clipColumns = columns;
    m_clipRows = rows;
    m_aniSrc = animation ? animation : "";
    SetIconState(iconState);
    return 1;
}

float CIcon::aniSpeed() const
{
    // The whole strip of frames plays once per period; no period, no speed.
    if (m_coolDownTime <= 0)
        return 0.0f;
    // Frames per second: 16 frames over 2000 ms give 16 * 1000 / 2000 = 8. The product is taken in
    // double before the result is narrowed to float.
    return static_cast<float>(static_cast<double>(m_frameCount) * 1000.0 /
                              static_cast<double>(m_coolDownTime));
}

// Gives the passed item this icon's clip, loop count and speed, and leaves it hidden. The icon
// itself does not change. The item must not be null, and the clip values are those stored by the
// animated Init.
void CIcon::setUpAniImage(Item* ani, const char* source, int width, int height) const
{
    ani->setSrc(source);
    aniClip(ani, m_clipFrameWidth, m_clipFrameHeight, m_clipColumns, m_clipRows);
    ani->setSize(width, height);
    aniLoops(ani, m_coolDownCount);
    aniSpeedTo(ani, aniSpeed());
    ani->setVisible(false);
}

// --- Setters ---------------------------------------------------------------

void CIcon::SetInfo(unsigned id, const char* name)
{
    m_id = id;
    m_name = name ? name : "";
}

// Sizes each part that exists, so unlike sizeParts it can be called while children are missing.
// The icon itself is sized in either case.
void CIcon::SetSize(unsigned width, unsigned height)
{
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (CIconElement* image = GetImageElement())
        image->SetSize(w, h);
    if (CIconElement* cover = GetCoverElement())
        cover->SetSize(w, h);
    if (Item* ani = GetAniImage())
        ani->setSize(w, h);
    if (Text* key = GetKeyText())
        key->setSize(w, h);
    if (Text* count = GetCountText())
        count->setSize(w, h);
    Item::setSize(w, h);
}

void CIcon::SetIconState(unsigned state)
{
    // A state outside 1 to 4 is ignored and the former one stays in force.
    if (state < 1 || state > 4)
        return;
    m_iconState = state;
    switch (state)
    {
    case 2:
        setVisible(false);
        break;
    case 3:
    {
        setVisible(true);
        CIconElement* image = GetImageElement();
        Item* ani = GetAniImage();
        // State 3 shows the frame m_aniIndex of the strip, standing still over the picture, when
        // the icon uses the animated style. With the other styles it hides both, which leaves the
        // face empty.
        if (m_coolDownStyle == 5 && ani)
        {
            if (image)
                image->setVisible(true);
            ani->setVisible(true);
            aniIndexTo(ani, m_aniIndex);
        }
        else
        {
            if (image)
                image->setVisible(false);
            if (ani)
                ani->setVisible(false);
        }
        break;
    }
    // Only states 1 and 4 get here, since the range was checked at the top. Both show the icon.
    default:
        setVisible(true);
        break;
    }
    // The face that state 3 emptied comes back with the other states, but
    // for the picture a running cool-down of the default style hides.
    if (state != 3)
        if (CIconElement* image = GetImageElement())
        {
            const bool defaultStyleRunning =
                m_coolingDown && m_coolDownState == 1 && (m_coolDownStyle < 1 || m_coolDownStyle > 5);
            if (!defaultStyleRunning)
                image->setVisible(true);
        }
}

// An out-of-range value leaves the old one in place, as in the next two setters. SetCoolDownState
// and SetMouseKeyState instead fall back to a fixed value, and so does keepStates for the same two
// data states.
void CIcon::SetDataOnState(unsigned state)
{
    if (state < 3)
        m_dataOnState = state;
}

void CIcon::SetDataOutState(unsigned state)
{
    if (state < 4)
        m_dataOutState = state;
}

void CIcon::SetInvalidState(unsigned state)
{
    if (state >= 1 && state <= 4)
        m_invalidState = state;
}

// Values other than 0 and 1 count as 0. Switching to 0 during a cool-down pauses it: coolDownStep
// returns early, but the elapsed time and the running flag stay. Back at 1 it goes on from there,
// and the pause is not counted because update keeps its clock current.
void CIcon::SetCoolDownState(unsigned state)
{
    m_coolDownState = state < 2 ? state : 0;
}

// Style 5 depends on a frame strip, so this setter neither enters nor leaves it. Other values
// outside 0 to 4 become 0: both -1 and 9 select the default style.
void CIcon::SetCoolDownStyle(int style)
{
    if (m_coolDownStyle == 5 || style == 5)
        return;
    m_coolDownStyle = style < 0 || style > 5 ? 0 : style;
}

// Zero and negative times are ignored because the time is used as a divisor. A running cool-down
// keeps its elapsed time and is measured against the new period from the next frame on. In style 5
// the frame speed is worked out again so the strip still fits the period.
void CIcon::SetCoolDownTime(int64_t ms)
{
    if (ms <= 0)
        return;
    m_coolDownTime = ms;
    if (Item* ani = GetAniImage(); ani && m_coolDownStyle == 5)
        aniSpeedTo(ani, aniSpeed());
}

// coolDownStep reads the count on each frame, so a change also applies to a cool-down already
// running. In style 5 the animation must be told as well, as it loops by its own count.
void CIcon::SetCoolDownCount(unsigned count)
{
    m_coolDownCount = count;
    if (Item* ani = GetAniImage(); ani && m_coolDownStyle == 5)
        aniLoops(ani, count);
}

void CIcon::SetRotateStartAngle(float degrees)
{
    // A non-finite angle would never come into range.
    if (!std::isfinite(degrees))
        return;
    // Whole turns are added or taken off: -90 becomes 270, and 725 becomes 365 and then 5. Exactly
    // 360 stays 360, since just larger values are reduced.
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees > 360.0f)
        degrees -= 360.0f;
    m_rotateStartAngle = degrees;
}

// The font is stored even when the text children are missing. A null face is stored as an empty
// name.
void CIcon::SetFontStyle(const char* face, int width, int height)
{
    m_fontName = face ? face : "";
    m_fontWidth = width;
    m_fontHeight = height;
    if (Text* key = GetKeyText())
        key->setFont(m_fontName.c_str(), width, height, true);
    if (Text* count = GetCountText())
        count->setFont(m_fontName.c_str(), width, height, true);
}

void CIcon::SetFontColor(int color)
{
    if (Text* key = GetKeyText())
        key->setColor(color);
    if (Text* count = GetCountText())
        count->setColor(color);
}

// With "0xff8000" the digits from the right are 0, 0, 0, 8, f, f. They add 8 * 4096 = 32768, 15 *
// 65536 = 983040 and 15 * 1048576 = 15728640, in all 16744448, and the "x" ends the loop. A null
// text leaves the colour unchanged.
void CIcon::_SetFontColor(const char* text)
{
    if (!text)
        return;
    // Hexadecimal digits read from the right up to the "x" (or, without
    // one, to the start of the text); digits past the eighth add nothing.
    uint32_t color = 0;
    int n = 0;
    for (size_t i = std::strlen(text); i > 0; --i, ++n)
    {
        const char c = text[i - 1];
        if (c == 'x' || c == 'X')
            break;
        // A "0" and a character that is no hexadecimal digit both count as 0 but still take up a
        // place, so the "#" in "#ff0000" changes nothing.
        int digit = 0;
        if (c >= '1' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (n < 16)
            color +=
                static_cast<uint32_t>(static_cast<int64_t>(digit * std::pow(16.0f, static_cast<float>(n))));
    }
    SetFontColor(static_cast<int>(color));
}

void CIcon::SetAccelerateKeyText(const char* text)
{
    if (Text* key = GetKeyText())
        key->setSrc(text ? text : "");
}

void CIcon::SetCountText(int count)
{
    if (Text* text = GetCountText())
        text->setSrc(std::to_string(count).c_str());
}

// The count has no field of its own: it lives in the text child and is parsed back from there. A
// missing child, a null text or one that does not begin with a number gives 0.
int CIcon::GetCountTextNum()
{
    Text* text = GetCountText();
    if (!text)
        return 0;
    const char* src = text->getSrc();
    return src ? std::atoi(src) : 0;
}

void CIcon::SetMouseKeyState(unsigned state)
{
    m_mouseKeyState = state < 4 ? state : 1;
}

void CIcon::EnableMove(int flag)
{
    // Nonzero values all turn dragging on. The flag is stored as given, and the drag mode of the
    // item is set to match.
    m_movable = flag;
    setDrag(flag ? "self" : "none");
}

// --- Cool-down -------------------------------------------------------------

void CIcon::StartIcon()
{
    // Starts only from icon state 1 or 2, with the cool-down switched on and a time set. In other
    // cases nothing changes, so a cool-down already running is not disturbed.
    if (m_coolDownTime == 0 || (m_iconState != 1 && m_iconState != 2) || m_coolDownState != 1)
        return;
    // A call during a running cool-down starts it over from the first round.
    m_coolDownElapsed = 0;
    m_coolDownCycles = 0;
    m_coolingDown = 1;
    if (CIconElement* cover = GetCoverElement())
        cover->setVisible(true);
    if (Item* ani = GetAniImage(); ani && m_coolDownStyle == 5)
    {
        ani->setVisible(true);
        aniStart(ani);
    }
    // An icon in state 2 is normally hidden and is shown just for the cool-down. m_iconState stays
    // 2, which is how coolDownStep knows to hide it again at the end.
    if (m_iconState == 2)
        setVisible(true);
}

// Starts the cool-down as if t milliseconds of it had already passed, with negative values taken
// as 0.
void CIcon::StartIcon(int64_t t)
{
    if (m_coolDownTime <= 0)
        return;
    m_coolDownCycles = 0;
    if (t < 0)
        t = 0;
    // Whole periods already over count as cycles; one full period stays.
    if (t > m_coolDownTime)
    {
        // With a period of 1000, t = 2500 gives 2499 / 1000 = 2 whole cycles and 500 ms left. The
        // -1 matters at exact multiples: t = 2000 gives 1 cycle and a full 1000 ms, which the next
        // step then finishes as an ordinary end of cycle.
        const int64_t whole = (t - 1) / m_coolDownTime;
        t -= whole * m_coolDownTime;
        m_coolDownCycles = static_cast<unsigned>(whole);
    }
    // When more cycles have passed than were asked for, the cool-down is already over and is not
    // started. A count of 0 has no such end.
    if (m_coolDownCount != 0 && m_coolDownCount < m_coolDownCycles)
        return;
    if ((m_iconState == 1 || m_iconState == 2) && m_coolDownState == 1)
    {
        m_coolDownElapsed = t;
        m_coolingDown = 1;
        if (CIconElement* cover = GetCoverElement())
            cover->setVisible(true);
    }
    if (Item* ani = GetAniImage(); ani && m_coolDownStyle == 5)
    {
        ani->setVisible(true);
        aniStart(ani);
    }
    if (m_iconState == 2)
        setVisible(true);
}

void CIcon::update()
{
    // Progress follows the clock, not the number of frames, so a slow frame moves the cool-down
    // further. The time is stored on each frame, even with no cool-down running, so that a later
    // start does not count the idle time before it.
    const int64_t now = currentTimeMillis();
    // The first frame has no earlier one to measure from.
    coolDownStep(m_lastUpdateTime == 0 ? 0 : now - m_lastUpdateTime);
    m_lastUpdateTime = now;
    Item::update();
}

// Advances a running cool-down by the elapsed milliseconds. Style 5 leaves the drawing to the
// animation and just watches for the end. The other styles redraw the picture or cover from the
// share of the period that has passed, then count cycles until the wanted number is reached.
void CIcon::coolDownStep(int64_t elapsed)
{
    if (m_coolDownState != 1 || !m_coolingDown)
        return;
    CIconElement* image = GetImageElement();
    CIconElement* cover = GetCoverElement();
    if (m_coolDownStyle == 5)
    {
        Item* ani = GetAniImage();
        if (!ani)
            return;
        m_coolDownElapsed += elapsed;
        // Style 5 measures all rounds together instead of counting cycles: a period of 1000 ms and
        // a count of 3 end at 3000 ms. With count 0 this test never succeeds and the strip plays
        // on.
        if (m_coolDownCount != 0 &&
            m_coolDownElapsed >= m_coolDownTime * static_cast<int64_t>(m_coolDownCount))
        {
            ani->setVisible(false);
            m_coolDownElapsed = 0;
            m_coolingDown = 0;
            if (m_iconState == 2)
                setVisible(false);
        }
        return;
    }
    // The time is the divisor below, so a period of 0 or less must not get past this point.
    if (!image || m_coolDownTime <= 0)
        return;
    const int w = getWidth(), h = getHeight();
    m_coolDownElapsed += elapsed;
    const int style = m_coolDownStyle;
    if (m_coolDownElapsed < m_coolDownTime)
    {
        const double f = static_cast<double>(m_coolDownElapsed) / static_cast<double>(m_coolDownTime);
        switch (style)
        {
        case 1:
            // The picture grows from the left edge: 40 wide and a quarter through, it is 10 wide.
            // The qualified call sets the size of the item alone and goes past CIconElement's own
            // SetSize.
            image->Item::setSize(static_cast<int>(w * f), h);
            break;
        case 2:
        {
            // The cover's top edge moves down while its bottom stays: at height 40 and a quarter
            // through, it starts at y 10 and is 30 high, which uncovers the upper part of the
            // picture.
            const int y = static_cast<int>(h * f);
            if (cover)
            {
                cover->setPos(0, y);
                cover->SetSize(w, h - y);
            }
            break;
        }
        case 3:
        case 4:
        {
            // Style 3 opens the sector forwards from the start angle and style 4 backwards. From
            // 90 degrees and a quarter through, style 3 shows 90 to 180 and style 4 shows 0 to 90.
            // The arguments are swapped for style 4 so that the smaller angle comes first.
            const float sweep = static_cast<float>(f) * (style == 3 ? 360.0f : -360.0f);
            const float end = m_rotateStartAngle + sweep;
            if (style == 3)
                image->SetSectorAngle(m_rotateStartAngle, end);
            else
                image->SetSectorAngle(end, m_rotateStartAngle);
            break;
        }
        default:
            // The default style hides the picture for the whole period and brings it back when the
            // last cycle ends. SetIconState tests for this case so as not to show it too early.
            image->setVisible(false);
            break;
        }
        return;
    }
    ++m_coolDownCycles;
    // A full period has passed, so the picture gets its whole size or full circle back, whether or
    // not another cycle follows.
    if (style == 1 || style == 2)
        image->Item::setSize(w, h);
    else if (style == 3 || style == 4)
        image->SetSectorAngle(0.0f, 360.0f);
    // Cycles that StartIcon counted as already over are included here. With a count of 3 and 2
    // cycles over at the start, the first period to finish ends the cool-down.
    if (m_coolDownCount != 0 && m_coolDownCount <= m_coolDownCycles)
    {
        m_coolDownElapsed = 0;
        m_coolDownCycles = 0;
        m_coolingDown = 0;
        if (style == 1 || style == 2)
        {
            if (cover)
                cover->setVisible(false);
        }
        else if (style != 3 && style != 4)
            image->setVisible(true);
        // Hides an icon in state 2 again, undoing what StartIcon did to show it.
        if (m_iconState == 2)
            setVisible(false);
        return;
    }
    // The next cycle starts from zero and the time past the end is dropped: at 1016 ms of a 1000
    // ms period, the 16 ms are not carried over.
    m_coolDownElapsed = 0;
}

// --- Mouse -----------------------------------------------------------------

bool CIcon::OnMouseUpL(MouseEvent* e, int x, int y)
{
    return ItemEvent::OnMouseUpL(e, x, y);
}

// A right-button release counts as a left-button one.
bool CIcon::OnMouseUpR(MouseEvent* e, int x, int y)
{
    return ItemEvent::OnMouseUpL(e, x, y);
}

// --- Script interface ------------------------------------------------------

namespace
{
using M = script::Members<CIcon>;
using script::MemberArgs;
using script::Ret;

// A negative script number turns into a very large unsigned one, so the upper bound checks in the
// setters catch it too: -1 is ignored by SetDataOnState and becomes 1 in SetMouseKeyState.
unsigned u(const MemberArgs& a, int i)
{
    return static_cast<unsigned>(a.toLong(i));
}

// A method of exactly n arguments; another count does nothing.
#define ICON_METHOD(name, n, body)                                                                           \
    M::method(name,                                                                                          \
              [](CIcon& icon, MemberArgs& a)                                                                 \
              {                                                                                              \
                  if (a.count() != (n))                                                                      \
                      return Ret::err();                                                                     \
                  body;                                                                                      \
                  return Ret::ok();                                                                          \
              })
} // namespace

// Members the script may call; the exchange itself is for holders only.
struct CIconScript
{
    static void setFontColor(CIcon& icon, const char* text) { icon._SetFontColor(text); }
};

const script::MemberTable& CIcon::scriptMemberTable()
{
    // Built once, at the first call. Members made with ICON_METHOD return an error on a wrong
    // argument count and leave the icon alone. The script's Init sets cool-down state 0, a time of
    // 1000 ms and a count of 1, so a script has to call SetCoolDownState with 1 before StartIcon
    // has an effect.
    static const script::MemberTable t = script::MemberTable::make<CIcon, Item>({
        M::method("StartIcon",
                  [](CIcon& icon, MemberArgs& a)
                  {
                      // Without an argument the cool-down starts from zero. With one, the number
                      // is cut to 32 bits with its sign kept and passed as the time already gone.
                      if (a.count() == 0)
                          icon.StartIcon();
                      else
                          icon.StartIcon(static_cast<int64_t>(static_cast<int32_t>(a.toLong(0))));
                      return Ret::ok();
                  })
            .doc("(ms) starts the cool-down: a dark sector that shrinks over ms milliseconds (the set "
                 "cool-down time when left out)"),
        ICON_METHOD("Init", 2,
                    icon.Init(std::string(a.text(0)).c_str(), std::string(a.text(1)).c_str(), 1u, 1u, 1u, 0u,
                              0, int64_t(1000), 1u))
            .doc("(picture, text) the icon's picture and its tooltip text"),
        ICON_METHOD("SetInfo", 2, icon.SetInfo(u(a, 0), std::string(a.text(1)).c_str()))
            .doc("(id, name) the game data the icon carries: an id and a name"),
        ICON_METHOD("SetSize", 2, icon.SetSize(u(a, 0), u(a, 1)))
            .doc("(width, height) the icon's size, its picture and texts with it"),
        ICON_METHOD("EnableMove", 1, icon.EnableMove(static_cast<int>(a.toLong(0))))
            .doc("(on) lets the player drag the icon to another slot"),
        ICON_METHOD("SetDataOnState", 1, icon.SetDataOnState(u(a, 0)))
            .doc("(state) what a drop of another icon's data onto this one does: 0 refused, 1 replaces this "
                 "icon's data, 2 replaces it only when this icon is empty, else the two swap"),
        ICON_METHOD("SetDataOutState", 1, icon.SetDataOutState(u(a, 0)))
            .doc("(state) what becomes of this icon after its data was dropped on another, 1 to 3"),
        ICON_METHOD("SetIconState", 1, icon.SetIconState(u(a, 0)))
            .doc("(state) 1 shown; 2 hidden; 3 shown with an empty face; 4 empty, its data out on a drag"),
        ICON_METHOD("SetInvalidState", 1, icon.SetInvalidState(u(a, 0)))
            .doc("(state) what becomes of this icon when its data is dropped on no icon, 1 to 3"),
        ICON_METHOD("SetCoolDownState", 1, icon.SetCoolDownState(u(a, 0)))
            .doc("(on) 1: StartIcon runs a cool-down; 0: it does not"),
        ICON_METHOD("SetCoolDownStyle", 1, icon.SetCoolDownStyle(static_cast<int>(a.toLong(0))))
            .doc("(style) how the cool-down is drawn"),
        ICON_METHOD("SetCoolDownTime", 1,
                    icon.SetCoolDownTime(static_cast<int64_t>(static_cast<int32_t>(a.toLong(0)))))
            .doc("(ms) how long a cool-down lasts"),
        ICON_METHOD("SetCoolDownCount", 1, icon.SetCoolDownCount(u(a, 0)))
            .doc("(count) how many cool-down rounds one StartIcon plays (0: without end)"),
        ICON_METHOD("SetRotateStartAngle", 1, icon.SetRotateStartAngle(static_cast<float>(a.toDouble(0))))
            .doc("(degrees) where the cool-down sector starts"),
        ICON_METHOD("SetFontStyle", 3,
                    icon.SetFontStyle(std::string(a.text(0)).c_str(), static_cast<int>(a.toLong(1)),
                                      static_cast<int>(a.toLong(2))))
            .doc("(face, width, height) the font of the count and key texts"),
        ICON_METHOD("SetFontColor", 1, CIconScript::setFontColor(icon, std::string(a.text(0)).c_str()))
            .doc("(colour) the colour of the count and key texts"),
        ICON_METHOD("SetAccelerateKeyText", 1, icon.SetAccelerateKeyText(std::string(a.text(0)).c_str()))
            .doc("(text) the key name drawn in the icon's top left corner"),
        ICON_METHOD("SetCountText", 1, icon.SetCountText(static_cast<int>(a.toLong(0))))
            .doc("(count) the number drawn in the icon's corner"),
        ICON_METHOD("SetMouseKeyState", 1, icon.SetMouseKeyState(u(a, 0)))
            .doc("(state) which mouse button uses the icon, 0 to 3 (other values read as 1)"),
        M::method("DragOK", [](CIcon&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("endDrag", [](CIcon&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("noReceiver", [](CIcon&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
    });
    return t;
}
