// Layer: depth, scale and transparency applied around a subtree's painting,
// and the conversions between logical and physical coordinates.
#include "layer.h"

#include "graphics.h"
#include "ixgraphics.h"
#include "window.h"

// Paints a subtree with its own depth, scale and transparency, and converts coordinates by the
// same scale factors. The setters only store values; paint applies them to the shared drawing
// engine, lets Item2D paint the content and then takes them back, so that siblings painted later
// are unaffected. Scripts reach the setters through the member table.
Layer::~Layer() = default;

// The factors are kept as floats, so getScale can return a slightly rounded value. They have to be
// non-zero, since paint and the conversions back to logical coordinates divide by them.
void Layer::setScale(int centreX, int centreY, double x, double y)
{
    m_scaleCentreX = centreX;
    m_scaleCentreY = centreY;
    m_scaleX = static_cast<float>(x);
    m_scaleY = static_cast<float>(y);
}

void Layer::getScale(int& centreX, int& centreY, double& x, double& y)
{
    centreX = m_scaleCentreX;
    centreY = m_scaleCentreY;
    x = m_scaleX;
    y = m_scaleY;
}

void Layer::setRotate(int, int, double) {}

void Layer::getRotate(int&, int&, double&) {}

// Only the factors count here, not the scale centre. The result is cut toward zero: 7 at a factor
// of 1.5 becomes 10, and PtoLL turns that 10 into 6.
void Layer::LtoPL(long& x, long& y) const
{
    x = static_cast<long>(static_cast<double>(x) * m_scaleX);
    y = static_cast<long>(static_cast<double>(y) * m_scaleY);
}

void Layer::LtoPI(int& x, int& y) const
{
    x = static_cast<int>(static_cast<double>(x) * m_scaleX);
    y = static_cast<int>(static_cast<double>(y) * m_scaleY);
}

void Layer::LtoPF(float& x, float& y) const
{
    x *= m_scaleX;
    y *= m_scaleY;
}

void Layer::PtoLL(long& x, long& y) const
{
    x = static_cast<long>(static_cast<double>(x) / m_scaleX);
    y = static_cast<long>(static_cast<double>(y) / m_scaleY);
}

void Layer::PtoLI(int& x, int& y) const
{
    x = static_cast<int>(static_cast<double>(x) / m_scaleX);
    y = static_cast<int>(static_cast<double>(y) / m_scaleY);
}

void Layer::paint(Graphics* g)
{
    const int transparency = getAlpha();
    // Leaving at 100 also keeps the division that restores the alpha below away from zero.
    if (transparency >= 100 || !isVisible())
        return;
    if (!g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();

    // The engine hands back the depth it had, which is kept for the last step.
    const double depthBefore = eng->setZ(m_fZ);
    eng->scaleAt(m_scaleCentreX, m_scaleCentreY, m_scaleX, m_scaleY);
    // A transparency of 25 multiplies the alpha by 0.75, and 100/75 undoes it afterwards.
    eng->scaleAlpha(static_cast<float>(100 - transparency) / 100.0f);
    // A window draws its children relative to itself.
    const bool ownWindow = static_cast<Item*>(getWindow()) == static_cast<Item*>(this);
    // Read once before painting, so the origin moves back by the same amount even if the position
    // changes meanwhile.
    const int left = getLeft();
    const int top = getTop();
    if (ownWindow)
        eng->moveOrigin(-left, -top);

    Item2D::paint(g);

    // Undone in reverse; scale and alpha are multiplicative, so nested
    // layers compose and come back exactly.
    if (ownWindow)
        eng->moveOrigin(left, top);
    eng->scaleAlpha(100.0f / static_cast<float>(100 - transparency));
    eng->scaleAt(-m_scaleCentreX, -m_scaleCentreY, 1.0f / m_scaleX, 1.0f / m_scaleY);
    eng->setZ(depthBefore);
}

const script::MemberTable& Layer::scriptMemberTable()
{
    using M = script::Members<Layer>;
    static const script::MemberTable t = script::MemberTable::make<Layer, Item>({
        M::method("setScale",
                  [](Layer& l, script::MemberArgs& a)
                  {
                      // Too few arguments report an error and leave the present scale alone.
                      if (a.count() < 4)
                          return script::Ret::err();
                      l.setScale(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)), a.toDouble(2),
                                 a.toDouble(3));
                      return script::Ret::ok();
                  })
            .doc("(x, y, across, down) scales the layer's drawing by the factors about the point x, y"),
        // Without a depth nothing changes, as setScale does.
        M::method("setZ",
                  [](Layer& l, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      l.setZ(a.toDouble(0));
                      return script::Ret::ok();
                  })
            .doc("(depth) the layer's depth among the layers"),
    });
    return t;
}
