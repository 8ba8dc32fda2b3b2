#pragma once
// Layer: the item between Item and Window that carries a depth, a scale and
// a rotation. It applies its depth, scale and transparency to the drawing
// object while its subtree paints, and converts between its logical space
// (its children's coordinates) and the physical one (pixels after scaling).
#include "item.h"

class LUMO2_API Layer : public Item
{
    LUMO_SCRIPT_CLASS(Layer, "Layer", Item, Item)
    SCRIVO_MEMBER_TABLE(Layer, Item)

public:
    Layer() = default;
    ~Layer() override;

    void paint(Graphics* g) override;

    // Operations Layer adds after Item's.
    // The scale about a centre; the factors are kept in single precision.
    virtual void setScale(int centreX, int centreY, double x, double y);
    virtual void getScale(int& centreX, int& centreY, double& x, double& y);
    // Rotation is not offered: layers draw unrotated, and getRotate leaves
    // its outputs as they were.
    virtual void setRotate(int centreX, int centreY, double angle);
    virtual void getRotate(int& centreX, int& centreY, double& angle);

    // The depth, kept in single precision.
    void setZ(double z) { m_fZ = static_cast<float>(z); }
    double getZ() const { return m_fZ; }

    // Logical to physical: multiplied by the factors; the integer forms
    // compute in floating point and truncate toward zero. The centre takes
    // no part.
    void LtoPL(long& x, long& y) const;
    void LtoPI(int& x, int& y) const;
    void LtoPF(float& x, float& y) const;
    // Physical to logical: divided by the factors, truncated likewise.
    void PtoLL(long& x, long& y) const;
    void PtoLI(int& x, int& y) const;
    // Inline, and no division by an unscaled factor (x / 1 is x): screen
    // positions of world points come through here one by one.
    void PtoLF(float& x, float& y) const
    {
        if (m_scaleX != 1.0f)
            x /= m_scaleX;
        if (m_scaleY != 1.0f)
            y /= m_scaleY;
    }

private:
    float m_fZ = 0;
    int32_t m_scaleCentreX = 0;
    int32_t m_scaleCentreY = 0;
    float m_scaleX = 1;
    float m_scaleY = 1;
};
