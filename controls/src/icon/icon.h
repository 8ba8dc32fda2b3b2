#pragma once
// CIcon: a small item showing a picture, a count (bottom right) and an
// accelerator key (top left), with a timed cool-down display in one of six
// styles, carrying a piece of game data (id and name) that can be dragged
// from one icon to another. Scripts create it as "Icon"; the tool bar uses
// the member operations directly.
//
// The icon draws nothing itself: five children it creates do, and it shows,
// hides, moves and sizes them.
#include <cstdint>
#include <string>

#include "icon/iconelement.h"
#include "item.h"
#include "lumo2ctrl_api.h"
#include "text.h"

class LUMO2CTRL_API CIcon : public Item
{
    LUMO_SCRIPT_CLASS(CIcon, "CIcon", Item, Item)
    SCRIVO_MEMBER_TABLE(CIcon, Item)

public:
    CIcon() = default;
    // Member by member, the child references included: both icons then
    // refer to the same children. The item base is a new item: the
    // runtime's items cannot be copied.
    CIcon(const CIcon& other);
    CIcon& operator=(const CIcon& other);
    ~CIcon() override;

    // Set-up: picture-sized, fixed size and animation. 1, or 0 (nothing
    // changed) when a child is missing, the time is not positive or (the
    // animation form) a frame-layout value is below 1.
    int Init(const char* picture, const char* cover, unsigned dataOn, unsigned dataOut, unsigned iconState,
             unsigned coolDownState, int coolDownStyle, int64_t coolDownTime, unsigned coolDownCount);
    int Init(const char* picture, const char* cover, int width, int height, unsigned dataOn, unsigned dataOut,
             unsigned iconState, unsigned coolDownState, int coolDownStyle, int64_t coolDownTime,
             unsigned coolDownCount);
    int Init(const char* picture, const char* animation, int frameWidth, int frameHeight, int columns,
             int rows, int width, int height, unsigned dataOn, unsigned dataOut, unsigned iconState,
             unsigned coolDownState, int64_t coolDownTime, unsigned coolDownCount, unsigned aniIndex);
    template <class... A> int InitIcon(A... a) { return Init(a...); }

    void SetInfo(unsigned id, const char* name);
    void SetSize(unsigned width, unsigned height);
    // 1 shown; 2 hidden (a started cool-down shows it until its run ends);
    // 3 shown with an empty face (or, with the animation style, its frame);
    // 4 shown, its data out on a drag. Other values change nothing.
    void SetIconState(unsigned state);
    void SetDataOnState(unsigned state);
    void SetDataOutState(unsigned state);
    void SetInvalidState(unsigned state);
    void SetCoolDownState(unsigned state);
    void SetCoolDownStyle(int style);
    void SetCoolDownTime(int64_t ms);
    void SetCoolDownCount(unsigned count);
    void SetRotateStartAngle(float degrees);
    void SetFontStyle(const char* face, int width, int height);
    void SetFontColor(int color);
    void SetAccelerateKeyText(const char* text);
    void SetCountText(int count);
    int GetCountTextNum();
    void SetMouseKeyState(unsigned state);
    // Starts a cool-down; the second form with time already elapsed.
    void StartIcon();
    void StartIcon(int64_t elapsedMs);
    int IsCoolDown() const { return m_coolingDown; }
    // Makes the icon draggable by the mouse (drag mode "self") or not.
    void EnableMove(int flag);

    const unsigned& GetID() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    const unsigned& GetDataOnState() const { return m_dataOnState; }
    const unsigned& GetDataOutState() const { return m_dataOutState; }

    // Read access for holders and diagnostics.
    unsigned GetIconState() const { return m_iconState; }
    unsigned GetInvalidState() const { return m_invalidState; }
    unsigned GetCoolDownState() const { return m_coolDownState; }
    int GetCoolDownStyle() const { return m_coolDownStyle; }
    unsigned GetCoolDownCount() const { return m_coolDownCount; }
    unsigned GetCoolDownCycles() const { return m_coolDownCycles; }
    int64_t GetCoolDownTime() const { return m_coolDownTime; }
    int64_t GetCoolDownElapsed() const { return m_coolDownElapsed; }
    unsigned GetMouseKeyState() const { return m_mouseKeyState; }
    float GetRotateStartAngle() const { return m_rotateStartAngle; }
    const std::string& GetFontName() const { return m_fontName; }
    int IsMovable() const { return m_movable; }
    CIcon* GetOrigin() const;
    CIconElement* GetImageElement() const;
    CIconElement* GetCoverElement() const;
    Item* GetAniImage() const;
    Text* GetKeyText() const;
    Text* GetCountText() const;

    void update() override;
    void OnCreat() override;
    // Lets go of the children and the origin: a child holds its parent, so
    // the references would keep a deleted icon alive.
    bool OnDelete() override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpR(MouseEvent* e, int x, int y) override;

protected:
    friend struct CIconScript;
    // The drag exchange, driven by a holder: _DataOut on the source gives a
    // hidden copy (null: no data); on a drop over an icon, _DataOn on it with
    // the copy (null: settled; else the copy is handed back); when the drop
    // hits no icon, or the copy came back, _DataInvalid on the copy.
    CIcon* _DataOut();
    CIcon* _DataCopy();
    CIcon* _DataOn(CIcon* copy);
    void _DataReplace(CIcon* other);
    void _DataChange(CIcon* copy);
    void _DataInvalid(int kind);
    void _SetFontColor(const char* text);
    void _Init();

private:
    // What an exchange moves between icons, beside the children's set-up.
    struct Exchange;
    Exchange saveExchange() const;
    void loadExchange(const Exchange& data);
    // Writes saved data into this icon and its children (the exchange's
    // third and fourth steps).
    void writeSaved(const Exchange& data, const std::string& image, const std::string& cover, int keyColor,
                    const std::string& keyText, const std::string& countText);
    bool hasAllChildren() const;
    // The set-ups' common steps: the animation child ani, the key and count
    // texts and the icon take one size; the states given are kept, an out-of-range
    // cool-down, data-on or data-out state replaced by its default.
    void sizeParts(Item* ani, int width, int height);
    void keepStates(unsigned dataOn, unsigned dataOut, unsigned iconState, unsigned coolDownState,
                    int64_t coolDownTime, unsigned coolDownCount);
    void coolDownStep(int64_t elapsed);
    void setUpAniImage(Item* ani, const char* source, int width, int height) const;
    float aniSpeed() const;
    void restoreOrigin(CIcon* origin);

    unsigned m_id = 0;
    unsigned m_dataOnState = 1;
    unsigned m_dataOutState = 1;
    unsigned m_iconState = 1;
    unsigned m_invalidState = 1;
    unsigned m_coolDownState = 0;
    int m_coolDownStyle = 0;
    unsigned m_coolDownCount = 1;
    unsigned m_coolDownCycles = 0;
    unsigned m_frameCount = 0;
    unsigned m_aniIndex = 0;
    unsigned m_mouseKeyState = 1;
    std::string m_name;
    std::string m_aniSrc;
    std::string m_fontName = "宋体";
    // Counted, so that a deleted origin or child reads as missing instead of
    // dangling; none of them is owned.
    script::VREFT<CIcon> m_origin;
    script::VREFT<CIconElement> m_coverElement;
    script::VREFT<CIconElement> m_imageElement;
    script::VREFT<Item> m_aniImage;
    script::VREFT<Text> m_keyText;
    script::VREFT<Text> m_countText;
    int m_clipFrameWidth = 0;
    int m_clipFrameHeight = 0;
    int m_clipColumns = 1;
    int m_clipRows = 1;
    int m_fontWidth = -1;
    int m_fontHeight = 15;
    int m_coolingDown = 0;
    int m_movable = 0;
    float m_rotateStartAngle = 270.0f;
    int64_t m_coolDownElapsed = 0;
    int64_t m_coolDownTime = 0;
    int64_t m_lastUpdateTime = 0;
};
