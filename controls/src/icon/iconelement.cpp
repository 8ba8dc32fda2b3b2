// The icon element: a picture child and the path last set on it.
#include "icon/iconelement.h"

#include "images.h"

// Keeps one picture child and the path last given to it in step, and passes path, size and sector
// changes on to that child. These calls look the child up through GetPicture first, so before
// _Init, or once the child is deleted, they change nothing. CopyImage hands on the remembered
// path, not what the other child itself reports.
CIconElement::CIconElement(const CIconElement& other) : Item(), m_pImage(other.m_pImage), m_strSrc(other.m_strSrc)
{
}

CIconElement& CIconElement::operator=(const CIconElement& other)
{
    if (this == &other)
        return *this;
    m_pImage = other.m_pImage;
    m_strSrc = other.m_strSrc;
    return *this;
}

CIconElement::~CIconElement() = default;

bool CIconElement::OnDelete()
{
    // The picture is let go only when the base returns true. The child holds its parent, so
    // keeping the reference would keep a deleted element alive.
    if (!Item::OnDelete())
        return false;
    m_pImage = nullptr;
    return true;
}

void CIconElement::_Init()
{
    // A deleted child reads as missing here, so a later call makes a new one.
    if (GetPicture())
        return;
    m_pImage = __NEW(__FILE__, __LINE__, "img3d", this, true);
}

Item* CIconElement::GetPicture() const
{
    Item* picture = m_pImage.get();
    return picture && !picture->isDestroyed() ? picture : nullptr;
}

int CIconElement::SetImage(const char* path)
{
    Item* picture = GetPicture();
    if (!picture)
        return 0;
    m_strSrc = path ? path : "";
    picture->setSrc(m_strSrc.c_str());
    // Read after setSrc, as the size comes from the picture; the base call sizes the element
    // alone.
    Item::setSize(picture->getWidth(), picture->getHeight());
    return 1;
}

int CIconElement::SetImage(const char* path, unsigned width, unsigned height)
{
    Item* picture = GetPicture();
    if (!picture)
        return 0;
    m_strSrc = path ? path : "";
    picture->setSrc(m_strSrc.c_str());
    SetSize(width, height);
    return 1;
}

void CIconElement::SetSize(unsigned width, unsigned height)
{
    Item* picture = GetPicture();
    if (!picture)
        return;
    picture->setSize(static_cast<int>(width), static_cast<int>(height));
    Item::setSize(static_cast<int>(width), static_cast<int>(height));
}

void CIconElement::GetSize(unsigned& width, unsigned& height) const
{
    width = static_cast<unsigned>(getWidth());
    height = static_cast<unsigned>(getHeight());
}

void CIconElement::SetSrc(const char* path)
{
    Item* picture = GetPicture();
    if (!picture)
        return;
    m_strSrc = path ? path : "";
    picture->setSrc(m_strSrc.c_str());
}

void CIconElement::CopyImage(CIconElement* other)
{
    if (!other || !GetPicture() || !other->GetPicture())
        return;
    SetSrc(other->m_strSrc.c_str());
}

void CIconElement::SetSectorAngle(float startAngle, float endAngle)
{
    // The cast gives null both without a child and for a child of another class. 270 to 360 shows
    // the upper right quarter.
    if (auto* picture = dynamic_cast<Images*>(GetPicture()))
        picture->setSector(startAngle, endAngle);
}

const script::MemberTable& CIconElement::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CIconElement, Item>({});
    return t;
}
