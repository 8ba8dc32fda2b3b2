// The built-in scroll bar classes, "RC:/scrolldefine.lml" (resource "GML"
// 1197), run on the window at start: systemscroll on ScrollBar, and the
// system's horizontal and vertical bars drawn with the built-in "RC:/x/" and
// "RC:/y/" images, each part swapping its normal (_n), hovered (_o) and
// pressed (_c) look. A page: the classes stand in one script block.
#include "lumofile.h"

namespace
{
const char kScrollDefine[] = R"GML(<lml>
class systemscroll ScrollBar {
}

class SystemScrollBarY systemscroll {
    size(16, 16);
    fillimg("RC:/y/bg_2.tga");
    new ScrollOneBar {
        name = "SCROLLUP";
        pos(0, 0);
        size(16, 16);
        fillimg("RC:/y/up_n.tga");
        void OnMouseOver() { fillimg("RC:/y/up_o.tga"); }
        void OnMouseOut() { fillimg("RC:/y/up_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/y/up_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/y/up_o.tga"); }
    }
    new ScrollOneBar {
        name = "SCROLLDOWN";
        size(16, 16);
        valign(100, 0);
        fillimg("RC:/y/down_n.tga");
        void OnMouseOver() { fillimg("RC:/y/down_o.tga"); }
        void OnMouseOut() { fillimg("RC:/y/down_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/y/down_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/y/down_o.tga"); }
    }
    new ScrollOneBar {
        name = "SCROLLMID";
        pos(0, 16);
        size(16, 20);
        fillimg("RC:/y/mid2_n.tga");
        void OnMouseOver() { fillimg("RC:/y/mid2_o.tga"); }
        void OnMouseOut() { fillimg("RC:/y/mid2_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/y/mid2_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/y/mid2_o.tga"); }
    }
}

class SystemScrollBarX systemscroll {
    size(16, 16);
    fillimg("RC:/x/bg_2.tga");
    new ScrollOneBar {
        name = "SCROLLLEFT";
        pos(0, 0);
        size(16, 16);
        fillimg("RC:/x/left_n.tga");
        void OnMouseOver() { fillimg("RC:/x/left_o.tga"); }
        void OnMouseOut() { fillimg("RC:/x/left_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/x/left_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/x/left_o.tga"); }
    }
    new ScrollOneBar {
        name = "SCROLLLRIGHT";
        size(16, 16);
        halign(100, 0);
        fillimg("RC:/x/right_n.tga");
        void OnMouseOver() { fillimg("RC:/x/right_o.tga"); }
        void OnMouseOut() { fillimg("RC:/x/right_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/x/right_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/x/right_o.tga"); }
    }
    new ScrollOneBar {
        name = "SCROLLMID";
        pos(16, 0);
        size(20, 16);
        fillimg("RC:/x/mid2_n.tga");
        void OnMouseOver() { fillimg("RC:/x/mid2_o.tga"); }
        void OnMouseOut() { fillimg("RC:/x/mid2_n.tga"); }
        void OnMouseDownL() { fillimg("RC:/x/mid2_c.tga"); }
        void OnMouseUpL() { fillimg("RC:/x/mid2_o.tga"); }
    }
}
</lml>
)GML";

const LumoResource g_scrollDefine(1197, "GML", kScrollDefine, sizeof kScrollDefine - 1);
} // namespace
