#pragma once
// CIconElement: one picture layer of an icon. The element holds a picture
// child of the runtime's picture class ("img3d") and remembers the path last
// given to it, so that icons can show, size, copy and swap their pictures
// when icon data moves between slots. Scripts create it as "IconElement"; it
// has no script members of its own.
#include <string>

#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API CIconElement : public Item
{
    LUMO_SCRIPT_CLASS(CIconElement, "CIconElement", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(CIconElement, Item)

public:
    CIconElement() = default;
    // Copies share the picture child with their source; the item base is a
    // new item (the runtime's items cannot be copied).
    CIconElement(const CIconElement& other);
    CIconElement& operator=(const CIconElement& other);
    ~CIconElement() override;

    // Lets go of the picture child, which holds the element.
    bool OnDelete() override;

    // Creates the picture child; the icon calls it right after making the
    // element. A second call keeps the child there is.
    void _Init();
    // Sets the path; the element takes the picture's size. 0 without a
    // picture child (nothing changes), else 1.
    int SetImage(const char* path);
    // Sets the path and sizes picture and element.
    int SetImage(const char* path, unsigned width, unsigned height);
    // Sizes picture, then element; nothing without the picture child.
    void SetSize(unsigned width, unsigned height);
    // The element's own size.
    void GetSize(unsigned& width, unsigned& height) const;
    // Shows only the sector of the picture from startAngle round to
    // endAngle (degrees, clockwise from the right); a sweep of 360 shows it
    // whole. Sizes and the source stay; nothing without the picture child.
    void SetSectorAngle(float startAngle, float endAngle);
    // Takes over the other element's path when both have a picture child;
    // sizes stay.
    void CopyImage(CIconElement* other);
    // The path only; sizes stay. Nothing without the picture child.
    void SetSrc(const char* path);

    // The picture child, null when missing or deleted.
    Item* GetPicture() const;
    const std::string& GetImageSrc() const { return m_strSrc; }

private:
    // Held counted: a script may delete the child; a deleted one counts as
    // missing.
    script::VREFT<Item> m_pImage;
    std::string m_strSrc;
};
