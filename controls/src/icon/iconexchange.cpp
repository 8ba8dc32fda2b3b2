// The icon's drag exchange: a hidden copy taken out of a source icon, dropped
// on a target that replaces or exchanges its data, or settled when the drop
// hits no icon.
#include <string>

#include "icon/icon.h"

// Moves an icon's data along a drag by means of a hidden copy. _DataOut makes the copy and ties it
// to its source through m_origin; _DataOn on the target then replaces the target's data, exchanges
// it with the copy's, or hands the copy back; _DataInvalid settles a copy that is left over and
// deletes it. Exchange is the snapshot of fields that changes hands, while pictures, texts and the
// animation are carried over separately after it. The data-on, data-out and invalid states are not
// in it, so an icon keeps its own drag rules through an exchange.
struct CIcon::Exchange
{
    unsigned id;
    unsigned iconState;
    unsigned coolDownState;
    int coolDownStyle;
    unsigned coolDownCount;
    unsigned coolDownCycles;
    unsigned frameCount;
    unsigned aniIndex;
    std::string name;
    std::string aniSrc;
    int clipFrameWidth;
    int clipFrameHeight;
    int clipColumns;
    int clipRows;
    int movable;
    float rotateStartAngle;
    int64_t coolDownTime;
    std::string fontName;
    int fontWidth;
    int fontHeight;
};

CIcon::Exchange CIcon::saveExchange() const
{
    // Filled by position, so the order must match the struct. Swapping neighbours of one type,
    // such as m_fontWidth and m_fontHeight, would still compile.
    return Exchange{
        m_id,          m_iconState, m_coolDownState, m_coolDownStyle,    m_coolDownCount,  m_coolDownCycles,
        m_frameCount,  m_aniIndex,  m_name,          m_aniSrc,           m_clipFrameWidth, m_clipFrameHeight,
        m_clipColumns, m_clipRows,  m_movable,       m_rotateStartAngle, m_coolDownTime,   m_fontName,
        m_fontWidth,   m_fontHeight};
}

// Sets fields only: the caller must still bring the children in line and apply the icon state.
void CIcon::loadExchange(const Exchange& d)
{
    m_id = d.id;
    m_iconState = d.iconState;
    m_coolDownState = d.coolDownState;
    m_coolDownStyle = d.coolDownStyle;
    m_coolDownCount = d.coolDownCount;
    m_coolDownCycles = d.coolDownCycles;
    m_frameCount = d.frameCount;
    m_aniIndex = d.aniIndex;
    m_name = d.name;
    m_aniSrc = d.aniSrc;
    m_clipFrameWidth = d.clipFrameWidth;
    m_clipFrameHeight = d.clipFrameHeight;
    m_clipColumns = d.clipColumns;
    m_clipRows = d.clipRows;
    m_movable = d.movable;
    m_rotateStartAngle = d.rotateStartAngle;
    m_coolDownTime = d.coolDownTime;
    m_fontName = d.fontName;
    m_fontWidth = d.fontWidth;
    m_fontHeight = d.fontHeight;
}

namespace
{
std::string srcOf(Item* item)
{
    // Returns a string of its own, so a text saved before an exchange outlasts the change of its
    // item; null becomes empty.
    const char* src = item ? item->getSrc() : nullptr;
    return src ? src : "";
}

// A text takes the font, colour and text of another icon's text.
void takeText(Text* to, Text* from, const std::string& face, int width, int height)
{
    if (!to || !from)
        return;
    to->setFont(face.c_str(), width, height, true);
    to->setColor(from->getColor());
    to->setSrc(srcOf(from).c_str());
}
} // namespace

CIcon* CIcon::_DataOut()
{
    // An icon whose data is already out (state 4) fails this test, so it cannot be dragged twice.
    if ((m_iconState != 1 && m_iconState != 3) || m_coolingDown || m_dataOutState == 0)
        return nullptr;
    CIcon* copy = _DataCopy();
    if (!copy)
        return nullptr;
    copy->m_origin = this;
    // Done after the copy is made, so that the copy keeps the state from before the drag, 1 or 3,
    // for restoring later. With other data-out states the source stays as it is for now.
    if (m_dataOutState == 1)
        SetIconState(4);
    return copy;
}

CIcon* CIcon::_DataCopy()
{
    Item* made = __NEW(__FILE__, __LINE__, "Icon", this, true);
    CIcon* copy = dynamic_cast<CIcon*>(made);
    if (!copy)
    {
        // Some other class answers to the name: not a copy.
        if (made)
            made->del();
        return nullptr;
    }
    // m_origin is not copied; _DataOut sets it. The copy does take the source's data-out and
    // invalid states, which later decide how the drag ends.
    copy->m_id = m_id;
    copy->m_dataOnState = m_dataOnState;
    copy->m_dataOutState = m_dataOutState;
    copy->m_iconState = m_iconState;
    copy->m_invalidState = m_invalidState;
    copy->m_coolDownState = m_coolDownState;
    copy->m_coolDownStyle = m_coolDownStyle;
    copy->m_coolDownCount = m_coolDownCount;
    copy->m_coolDownCycles = m_coolDownCycles;
    copy->m_frameCount = m_frameCount;
    copy->m_aniIndex = m_aniIndex;
    copy->m_mouseKeyState = m_mouseKeyState;
    copy->m_name = m_name;
    copy->m_aniSrc = m_aniSrc;
    copy->m_fontName = m_fontName;
    copy->m_clipFrameWidth = m_clipFrameWidth;
    copy->m_clipFrameHeight = m_clipFrameHeight;
    copy->m_clipColumns = m_clipColumns;
    copy->m_clipRows = m_clipRows;
    copy->m_fontWidth = m_fontWidth;
    copy->m_fontHeight = m_fontHeight;
    copy->m_coolingDown = m_coolingDown;
    copy->m_movable = m_movable;
    copy->m_rotateStartAngle = m_rotateStartAngle;
    copy->m_coolDownElapsed = m_coolDownElapsed;
    copy->m_coolDownTime = m_coolDownTime;
    copy->m_lastUpdateTime = m_lastUpdateTime;

    if (CIconElement* to = copy->GetImageElement())
        to->CopyImage(GetImageElement());
    if (CIconElement* to = copy->GetCoverElement())
        to->CopyImage(GetCoverElement());
    if (Item* ani = GetAniImage(); ani && copy->GetAniImage())
        copy->setUpAniImage(copy->GetAniImage(), srcOf(ani).c_str(), getWidth(), getHeight());
    takeText(copy->GetKeyText(), GetKeyText(), m_fontName, m_fontWidth, m_fontHeight);
    takeText(copy->GetCountText(), GetCountText(), m_fontName, m_fontWidth, m_fontHeight);

    // CopyImage moves paths without sizes, so the copy is sized once its children have their
    // sources.
    copy->SetSize(static_cast<unsigned>(getWidth()), static_cast<unsigned>(getHeight()));
    copy->SetIconState(m_iconState);
    // Must come last, because SetIconState can show the copy.
    copy->setVisible(false);
    return copy;
}

CIcon* CIcon::_DataOn(CIcon* copy)
{
    if (!copy || !copy->GetOrigin())
        return nullptr;
    // A refusal: the copy goes back unchanged, for _DataInvalid to settle.
    if (m_dataOnState == 0 || m_coolingDown)
        return copy;
    // Counted, so that the copy outlasts its own del() until the method returns.
    script::VREFT<CIcon> hold(copy);
    // With equal name and id there is nothing to move. This also covers a drop back on the source,
    // which leaves state 4 for the state the copy kept.
    if (m_name == copy->m_name && m_id == copy->m_id)
    {
        if (m_iconState == 4)
            SetIconState(copy->m_iconState);
        copy->del();
        return nullptr;
    }
    // Data-on state 1 overwrites whatever is here; 2 overwrites only an icon whose own data is
    // out. So 2 with icon state 1 goes on to the exchange below.
    if (m_dataOnState == 1 || (m_dataOnState == 2 && m_iconState == 4))
    {
        _DataReplace(copy);
        copy->del();
        return nullptr;
    }
    _DataChange(copy);
    // This is still the source's data-out state, as the exchange does not move it. With 1 or 3 the
    // copy, now carrying this icon's former data, goes back to the caller. With 2 _DataChange has
    // already written that data into the origin, so the copy is no longer needed.
    switch (copy->m_dataOutState)
    {
    case 1:
    case 3:
        // writeSaved only stored the state; this applies it, and the copy is hidden again
        // afterwards.
        copy->SetIconState(copy->m_iconState);
        copy->setVisible(false);
        return copy;
    case 2:
        if (CIcon* origin = copy->GetOrigin())
            origin->SetIconState(origin->m_iconState);
        copy->del();
        return nullptr;
    default:
        return nullptr;
    }
}

void CIcon::_DataReplace(CIcon* other)
{
    if (!other)
        return;
    // Comes first, since the animation set-up and the final SetIconState use the fields loaded
    // here.
    loadExchange(other->saveExchange());
    if (CIconElement* to = GetImageElement())
        to->CopyImage(other->GetImageElement());
    if (CIconElement* to = GetCoverElement())
        to->CopyImage(other->GetCoverElement());
    if (Item* ani = GetAniImage(); ani && other->GetAniImage())
        setUpAniImage(ani, m_aniSrc.c_str(), getWidth(), getHeight());
    takeText(GetKeyText(), other->GetKeyText(), other->m_fontName, other->m_fontWidth, other->m_fontHeight);
    takeText(GetCountText(), other->GetCountText(), other->m_fontName, other->m_fontWidth,
             other->m_fontHeight);
    // The icon keeps its own size, whatever the other's is; the call fits the children to it.
    SetSize(static_cast<unsigned>(getWidth()), static_cast<unsigned>(getHeight()));
    SetIconState(m_iconState);
}

void CIcon::writeSaved(const Exchange& data, const std::string& image, const std::string& cover, int keyColor,
                       const std::string& keyText, const std::string& countText)
{
    // The animation path and font used below are the ones just loaded. The icon state is stored
    // but not applied; _DataOn does that after the exchange.
    loadExchange(data);
    if (CIconElement* e = GetImageElement())
        e->SetSrc(image.c_str());
    if (CIconElement* e = GetCoverElement())
        e->SetSrc(cover.c_str());
    if (Item* ani = GetAniImage())
        setUpAniImage(ani, m_aniSrc.c_str(), getWidth(), getHeight());
    // Both texts take the saved colour of the key text.
    if (Text* key = GetKeyText())
    {
        key->setFont(m_fontName.c_str(), m_fontWidth, m_fontHeight, true);
        key->setColor(keyColor);
        key->setSrc(keyText.c_str());
    }
    if (Text* count = GetCountText())
    {
        count->setFont(m_fontName.c_str(), m_fontWidth, m_fontHeight, true);
        count->setColor(keyColor);
        count->setSrc(countText.c_str());
    }
    SetSize(static_cast<unsigned>(getWidth()), static_cast<unsigned>(getHeight()));
}

void CIcon::_DataChange(CIcon* copy)
{
    if (!copy || !copy->GetOrigin())
        return;
    // All is saved by value first, as _DataReplace overwrites this icon and its children. With id
    // 9 here and 7 on the copy, the result is 7 here and 9 on the copy, and with data-out state 2
    // also 9 in the origin.
    const Exchange saved = saveExchange();
    CIconElement* image = GetImageElement();
    CIconElement* cover = GetCoverElement();
    const std::string imageSrc = image ? image->GetImageSrc() : std::string();
    const std::string coverSrc = cover ? cover->GetImageSrc() : std::string();
    Text* key = GetKeyText();
    const std::string keyText = srcOf(key);
    const int keyColor = key ? key->getColor() : 0;
    const std::string countText = srcOf(GetCountText());

    _DataReplace(copy);
    copy->writeSaved(saved, imageSrc, coverSrc, keyColor, keyText, countText);
    if (copy->m_dataOutState == 2)
        if (CIcon* origin = copy->GetOrigin())
            origin->writeSaved(saved, imageSrc, coverSrc, keyColor, keyText, countText);
}

void CIcon::restoreOrigin(CIcon* origin)
{
    // With the same id and name only the state has to be put back. After an exchange the copy
    // carries the target's former data instead: an origin with id 7 then takes over the copy's 9,
    // which completes the swap.
    if (origin->m_id == m_id && origin->m_name == m_name)
        origin->SetIconState(m_iconState);
    else
        origin->_DataReplace(this);
}

void CIcon::_DataInvalid(int kind)
{
    CIcon* origin = GetOrigin();
    if (!origin)
        return;
    // del() below ends this very icon, so a counted reference holds it until the method returns.
    script::VREFT<CIcon> hold(this);
    const unsigned out = m_dataOutState;
    if (kind == 1 || kind == 2)
    {
        // For invalid state 1, kind 1 leaves the source in state 4 (set by _DataOut for data-out
        // 1, set here for 2) and kind 2 gives the data back; invalid state 2 swaps the two kinds.
        // 3 ends in state 4 for both kinds, and 4 puts back the state alone. Data-out 3 never
        // touches the origin here.
        switch (m_invalidState)
        {
        case 1:
            if (kind == 1 && out == 2)
                origin->SetIconState(4);
            else if (kind == 2 && (out == 1 || out == 2))
                restoreOrigin(origin);
            break;
        case 2:
            if (kind == 1 && (out == 1 || out == 2))
                restoreOrigin(origin);
            else if (kind == 2 && out == 2)
                origin->SetIconState(4);
            break;
        case 3:
            if (out == 2)
                origin->SetIconState(4);
            break;
        case 4:
            if (out == 1)
                origin->SetIconState(m_iconState);
            break;
        default:
            break;
        }
    }
    // Other values of kind also end the copy, without changing the origin.
    del();
}
