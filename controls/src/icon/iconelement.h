#pragma once
// CIconElement: one picture of an icon. The element holds a picture child of
// the runtime's picture class and remembers the source last set on it, so
// that icons can hand pictures to each other by source.
#include <string>

#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API CIconElement : public Item
{
    LUMO_SCRIPT_CLASS(CIconElement, "CIconElement", Item, Item)

public:
    CIconElement() = default;
    // Copies share the picture child with their source; the item base is a
    // new item (the runtime's items cannot be copied).
    CIconElement(const CIconElement& other);
    CIconElement& operator=(const CIconElement& other);
    ~CIconElement() override;

    // Lets go of the picture child, which holds the element.
    bool OnDelete() override;

    // Creates the picture child (once).
    void Init();
    // Sets the source; the element takes the picture's size. 0 without a
    // picture child, else 1.
    int SetImage(const char* source);
    // Sets the source and sizes picture and element.
    int SetImage(const char* source, int width, int height);
    // Sizes picture and element; nothing without the picture child.
    void SetSize(int width, int height);
    void GetSize(int& width, int& height) const;
    // The source only; the sizes stay.
    void SetImageSrc(const char* source);
    // Takes over the other element's source when both have a picture child.
    void CopyImage(CIconElement* other);
    // A sector of the picture; elements draw no sectors.
    void SetSector(float startAngle, float endAngle);

    // The picture child, null when missing or deleted.
    Item* GetPicture() const;
    const std::string& GetImageSrc() const { return m_source; }

private:
    // Held counted: a script may delete the child; a deleted one counts as
    // missing.
    script::VREFT<Item> m_picture;
    std::string m_source;
};
