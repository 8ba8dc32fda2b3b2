// The icon element: a picture child and the source last set on it.
#include "icon/iconelement.h"

CIconElement::CIconElement(const CIconElement& other)
    : Item(), m_picture(other.m_picture), m_source(other.m_source)
{
}

CIconElement& CIconElement::operator=(const CIconElement& other)
{
    if (this == &other)
        return *this;
    m_picture = other.m_picture;
    m_source = other.m_source;
    return *this;
}

CIconElement::~CIconElement() = default;

bool CIconElement::OnDelete()
{
    if (!Item::OnDelete())
        return false;
    m_picture = nullptr;
    return true;
}

void CIconElement::Init()
{
    if (GetPicture())
        return;
    m_picture = __NEW(__FILE__, __LINE__, "img3d", this, true);
}

Item* CIconElement::GetPicture() const
{
    Item* picture = m_picture.get();
    return picture && !picture->isDestroyed() ? picture : nullptr;
}

int CIconElement::SetImage(const char* source)
{
    Item* picture = GetPicture();
    if (!picture)
        return 0;
    m_source = source ? source : "";
    picture->setSrc(m_source.c_str());
    Item::setSize(picture->getWidth(), picture->getHeight());
    return 1;
}

int CIconElement::SetImage(const char* source, int width, int height)
{
    Item* picture = GetPicture();
    if (!picture)
        return 0;
    m_source = source ? source : "";
    picture->setSrc(m_source.c_str());
    SetSize(width, height);
    return 1;
}

void CIconElement::SetSize(int width, int height)
{
    Item* picture = GetPicture();
    if (!picture)
        return;
    picture->setSize(width, height);
    Item::setSize(width, height);
}

void CIconElement::GetSize(int& width, int& height) const
{
    width = getWidth();
    height = getHeight();
}

void CIconElement::SetImageSrc(const char* source)
{
    m_source = source ? source : "";
    if (Item* picture = GetPicture())
        picture->setSrc(m_source.c_str());
}

void CIconElement::CopyImage(CIconElement* other)
{
    if (!other || !GetPicture() || !other->GetPicture())
        return;
    SetImageSrc(other->m_source.c_str());
}

void CIconElement::SetSector(float, float) {}
