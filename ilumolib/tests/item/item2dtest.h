#pragma once
// Helpers of the rectangle tests: an item that counts its hooks, layout
// notices, focus changes and "CheckParentShow" calls, and a character item
// for the underline pass.
#include <functional>
#include <vector>

#include "itemtest.h"

namespace item2dtest
{
class Geo : public Item
{
    LUMO_SCRIPT_CLASS(Geo, "Geo", Item, Item)

public:
    bool OnSetPos(int& x, int& y) override
    {
        ++posHooks;
        return posHook ? posHook(x, y) : true;
    }
    bool OnSize(int& w, int& h) override
    {
        ++sizeHooks;
        return sizeHook ? sizeHook(w, h) : true;
    }
    bool OnMoveViewTo(int& x, int& y) override
    {
        ++viewHooks;
        return viewHook ? viewHook(x, y) : true;
    }
    void tellParentAdjust() override
    {
        ++notices;
        Item::tellParentAdjust();
    }
    void setFocus(bool on) override
    {
        focusCalls.push_back(on);
        focused = on;
    }
    bool isFocus() override { return focused; }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("CheckParentShow"))
        {
            ++parentShows;
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    void press(int button) { __setMouseDown(button); }

    // A box in one call: position, then size.
    Geo* box(int x, int y, int w, int h)
    {
        setPos(x, y);
        setSize(w, h);
        return this;
    }

    std::function<bool(int&, int&)> posHook;
    std::function<bool(int&, int&)> sizeHook;
    std::function<bool(int&, int&)> viewHook;
    int posHooks = 0;
    int sizeHooks = 0;
    int viewHooks = 0;
    int notices = 0;
    int parentShows = 0;
    bool focused = false;
    std::vector<bool> focusCalls;
};

// An item of the character class ("CharClass").
class CharItem : public Geo
{
    LUMO_SCRIPT_CLASS(CharItem, "CharClass", Geo, Geo)
};

class Item2DTest : public itemtest::TreeTest
{
protected:
    // A new item under parent (at the end), with the box given.
    template <class T = Geo> T* make(Item* parent, int x = 0, int y = 0, int w = 0, int h = 0)
    {
        T* g = new T();
        g->setParent(parent, nullptr);
        g->box(x, y, w, h);
        return g;
    }
};
} // namespace item2dtest
