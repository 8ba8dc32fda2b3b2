// UIItem: the click relay.
#include "uiitem.h"

// Relays a left-button release on the label to the handler its parent names, then passes the same
// event to the text item, whose result is returned either way. ClickEvObj is read afresh for each
// click, so a page may set or change the handler after the labels exist. The number sent along is
// the one setuiid stored, or -1 before that.
bool UIItem::OnMouseUpL(MouseEvent* e, int x, int y)
{
    if (Item* parent = getParent())
    {
        VREF handler = parent->getVar("ClickEvObj");
        // The pointer comes out of handler, which stays in scope until the call below has
        // returned.
        auto* object = dynamic_cast<script::ScrivoObject*>(handler.get());
        // A deleted handler item reads as none.
        auto* item = dynamic_cast<Item*>(object);
        if (object && !(item && item->isDestroyed()))
            object->fun(script::idOf("OnUIClick"), script::ARGS(long(m_iUIId)));
    }
    return Text::OnMouseUpL(e, x, y);
}

const script::MemberTable& UIItem::scriptMemberTable()
{
    using M = script::Members<UIItem>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<UIItem, Text>({
        M::event("OnUIClick",
                 "(number) raised on the item the parent's ClickEvObj names: the label was clicked"),
        M::method("setuiid",
                  [](UIItem& u, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      u.m_iUIId = int(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(number) the number a click on the label passes on (OnUIClick on the parent's ClickEvObj)"),
    });
    return t;
}
