#pragma once
// CToolBar: a row or grid of icon slots over a background picture. Scripts
// create it as "ToolBar", call Init once (which makes the background and the
// slots, each an "Icon" child in its empty state 4), fill slots with AddIcon
// and address single icons by their ID or name; DeleteIcon and Clear put
// icons back into state 4. Drawing, the mouse, cool-downs and drag and drop
// belong to the icons and the drag item.
//
// CToolBarManagement is the process-wide register of initialised tool bars.
#include <string>
#include <vector>

#include "icon/icon.h"
#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API CToolBar : public Item
{
    LUMO_SCRIPT_CLASS(CToolBar, "CToolBar", Item, Item)
    SCRIVO_MEMBER_TABLE(CToolBar, Item)

public:
    CToolBar() = default;
    // Member by member: the copy lists the same icons and background
    // (plain pointers, no reference taken) and registers nothing. The item
    // base is a new item (the runtime's items cannot be copied).
    CToolBar(const CToolBar& other);
    CToolBar& operator=(const CToolBar& other);
    // Leaves the register, so no lookup reaches a tool bar that is gone.
    ~CToolBar() override;

    void Init(unsigned id, const char* name, unsigned x, unsigned y, unsigned width, unsigned height,
              unsigned iconWidth, unsigned iconHeight, unsigned gridWidth, unsigned gridHeight,
              unsigned iconMaxCount, unsigned iconColCount, unsigned dataOnState, unsigned dataOutState,
              unsigned mouseKeyState);
    // Fills slot index through the icon's short set-up, then gives it the ID
    // and name. An index past the slots does nothing.
    void AddIcon(unsigned index, unsigned iconId, const char* iconName, const char* image1, const char* image2,
                 unsigned iconState, unsigned coolDownState, unsigned coolDownStyle, int64_t coolDownTime,
                 unsigned coolDownCount);
    // The same through the icon's frame-animation set-up (cool-down style 5).
    void AddIcon(unsigned index, unsigned iconId, const char* iconName, const char* image1, const char* image2,
                 int frameWidth, int frameHeight, int columns, int rows, unsigned iconState,
                 unsigned coolDownState, int64_t coolDownTime, unsigned coolDownCount, unsigned aniIndex);

    void SetPosition(unsigned x, unsigned y);
    // Background (when there is one), then the tool bar.
    void SetSize(unsigned width, unsigned height);
    void SetBkImage(const char* path);
    // Stores n unless it is not 0 and below the number of slots; makes and
    // removes no icon.
    void SetIconMaxCount(unsigned n);
    void SetIconColCount(unsigned n);
    void SetIconSize(unsigned width, unsigned height);
    void SetGridSize(unsigned gridWidth, unsigned gridHeight);

    // Which icon a per-icon operation is for: the first whose ID matches, or
    // the first whose name matches (a null name matches none).
    class IconKey
    {
    public:
        IconKey(unsigned id) : m_id(id) {}
        IconKey(const char* name) : m_name(name), m_byName(true) {}

    private:
        friend class CToolBar;
        unsigned m_id = 0;
        const char* m_name = nullptr;
        bool m_byName = false;
    };

    // Per-icon operations: nothing when no icon matches.
    void SetIconDataOnState(IconKey key, unsigned state);
    void SetIconDataOutState(IconKey key, unsigned state);
    void SetIconState(IconKey key, unsigned state);
    void SetIconCoolDownState(IconKey key, int state);
    void SetIconCoolDownStyle(IconKey key, int style);
    void SetIconCoolDownTime(IconKey key, int64_t ms);
    void SetIconCoolDownCount(IconKey key, unsigned count);
    void SetIconRotateStartAngle(IconKey key, float degrees);
    void SetIconFontStyle(IconKey key, const char* font, int a, int b);
    void SetIconFontColor(IconKey key, int color);
    void SetIconAccelerateKeyText(IconKey key, const char* text);
    void SetIconCountText(IconKey key, int count);
    // Non-zero while the icon cools down; 0 when no icon matches.
    int IsCoolDown(IconKey key);
    void StartIcon(IconKey key);
    void StartIcon(IconKey key, int64_t elapsedMs);
    // 0 when no icon matches.
    int GetIconCountTextNum(IconKey key);
    // Back to the empty state 4 the slots are made in.
    void DeleteIcon(IconKey key);

    // Operations on every icon.
    void SetIconInvalidState(unsigned state);
    void SetFontStyle(const char* font, int a, int b);
    void SetFontColor(int color);
    void SetMouseKeyState(unsigned state);
    void Clear();

    const unsigned& GetID() const { return m_nID; }
    const std::string& GetName() const { return m_strName; }
    // The states the tool bar gives each icon it fills.
    const unsigned& GetDataOnState() const { return m_nDataOnState; }
    const unsigned& GetDataOutState() const { return m_nDataOutState; }

    // The slots in layout order; empty entries are icons that are gone.
    std::vector<CIcon*> GetIcons();
    // The background, null before Init or when it is gone.
    Item* GetBkImage();

    // The icons are children of the tool bar: the list only points at them,
    // and each use checks that the icon is still a live child.
    std::vector<CIcon*> m_vIcon;
    unsigned m_nID = 0;
    unsigned m_nIconMaxCount = 0;
    unsigned m_nIconColCount = 0;
    unsigned m_nIconWidth = 0;
    unsigned m_nIconHeight = 0;
    unsigned m_nGridWidth = 0;
    unsigned m_nGridHeight = 0;
    unsigned m_nDataOnState = 0;
    unsigned m_nDataOutState = 0;
    unsigned m_nMouseKeyState = 0;
    std::string m_strName;
    // The "img3d" background child, null until Init.
    Item* m_pBkImage = nullptr;

private:
    CIcon* iconAt(size_t k);
    CIcon* findIcon(IconKey key);
    // The slot position of column c, row r.
    void placeIcon(CIcon* icon, unsigned column, unsigned row) const;
    void relayout();
    template <class F> void forEachIcon(F f);
};

// The register of initialised tool bars, in registration order. A tool bar
// leaves it when it is destroyed.
class LUMO2CTRL_API CToolBarManagement
{
public:
    CToolBarManagement() = default;
    virtual ~CToolBarManagement() = default;

    static CToolBarManagement* GetInstance();
    // Appends a non-null tool bar (no duplicate check: a tool bar
    // initialised twice is listed twice).
    void AddToolBar(CToolBar* bar);
    // The first listed tool bar with that ID or name that is not deleted;
    // null when none.
    CToolBar* FindToolBar(unsigned id);
    CToolBar* FindToolBar(const char* name);
    void ShowToolBar(unsigned id);
    void ShowToolBar(const char* name);
    void HideToolBar(unsigned id);
    void HideToolBar(const char* name);
    // Takes every entry of the tool bar out (its destructor calls it).
    void RemoveToolBar(CToolBar* bar);

    static std::vector<CToolBar*> m_ToolBarList;
};
