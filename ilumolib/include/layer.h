#pragma once
// Layer: the item between Item and Window that carries a depth, a scale and
// a rotation.
#include "item.h"

class LUMO2_API Layer : public Item
{
    LUMO_SCRIPT_CLASS(Layer, "Layer", Item, Item)

public:
    Layer() = default;
    ~Layer() override;

    // Operations Layer adds after Item's.
    virtual void setScale(float x, float y)
    {
        m_scaleX = x;
        m_scaleY = y;
    }
    virtual void getScale(float& x, float& y)
    {
        x = m_scaleX;
        y = m_scaleY;
    }
    virtual void setRotate(float angle) { m_rotate = angle; }
    virtual float getRotate() { return m_rotate; }

    // The depth, kept in single precision.
    void setZ(double z) { m_fZ = static_cast<float>(z); }
    double getZ() const { return m_fZ; }

private:
    float m_fZ = 0;
    float m_scaleX = 1;
    float m_scaleY = 1;
    float m_rotate = 0;
};
