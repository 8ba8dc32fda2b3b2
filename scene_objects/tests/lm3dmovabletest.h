#pragma once
// What the tests of the placed 3D objects share: a window with the 3D
// device (lm3dtestwindow.h) holding a parent item that takes the movable
// events and keeps them in order, and makes objects under it.
#include <string>
#include <vector>

#include "lm3dmovable.h"
#include "lm3dtestwindow.h"
#include "xevent.h"

namespace lm3dtest
{
// Takes the added and removed events: 'A' and 'R' in order, with the
// source and the node it had when it sent the event.
class CountingParent : public Item
{
public:
    bool OnEvent(uint32_t message, Event* e) override
    {
        if (message == LM3D_EVENT_MOVABLE_ADDED || message == LM3D_EVENT_MOVABLE_REMOVED)
        {
            events.push_back(message == LM3D_EVENT_MOVABLE_ADDED ? 'A' : 'R');
            sources.push_back(e->source);
            auto* movable = dynamic_cast<LM3D_Movable*>(e->source);
            nodes.push_back(movable ? movable->get_Node() : nullptr);
            return true;
        }
        return Item::OnEvent(message, e);
    }
    std::string events;
    std::vector<Item*> sources;
    std::vector<k3d::_MovableObject*> nodes;
};

class MovableWindow : public DeviceWindow
{
protected:
    void SetUp() override
    {
        Open();
        parent = new CountingParent();
        parent->setParent(window.get(), nullptr);
        parent->OnCreat();
    }
    void TearDown() override
    {
        if (parent)
        {
            parent->_tidyVar();
            parent->del();
        }
        parent = nullptr;
        DeviceWindow::TearDown();
    }
    // A new object under the parent, created; held by the variable var of
    // the parent when one is named.
    template <class T> T* MakeUnder(const char* var = nullptr)
    {
        T* m = new T();
        m->setParent(parent.get(), nullptr);
        m->OnCreat();
        if (var)
            parent->setVar(var, m);
        return m;
    }
    // Runs gml on the parent, which holds the script variables.
    void Run(const char* text) { parent->scripttxt(text); }
    VREF Var(const char* name) { return parent->getOwnVar(name); }

    script::VREFT<CountingParent> parent;
};
} // namespace lm3dtest
