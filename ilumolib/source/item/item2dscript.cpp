// Item2D's script members: the names scripts call and page attributes
// assign to place, size, colour, clip and style an item, and to attach fill
// images, scroll bars and smooth scrolling.
//
// Rows stand in the order the groups are tested; where two rows could name
// one id the earlier one answers. Ids no row knows go to ItemSystem's.
// A member given fewer arguments than it reads does nothing (and answers
// handled).
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fillimgs.h"
#include "font.h"
#include "graphics.h"
#include "item.h"
#include "item/widemath.h"
#include "item2d.h"
#include "itemstyle.h"
#include "lmlscript.h"
#include "lumovector.h"
#include "scriptvalue.h"
#include "scrivomembers.h"
#include "stringmethod.h"
#include "system.h"
#include "xassert.h"

namespace
{
namespace m2d
{
using script::MemberArgs;
using script::Ret;
using lumo_wide::Wide;
using lumo_wide::clampInt;

// Inline: most handlers read a number or two, and a call each would cost
// more than the reading.
[[gnu::always_inline]] inline int toInt(MemberArgs& a, int i)
{
    // Kept inside int as clampInt does, on the long itself.
    const long v = a.toLong(i);
    // Where long is wider than int, a plain cast would keep just the low bits: 4294967297 would
    // arrive as 1. Here it becomes INT_MAX instead, and anything below INT_MIN becomes INT_MIN.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Answers an owned copy, so callers can take c_str() from it and get terminated text. In the form
// text(a, 0).c_str() the copy lives until the end of the full statement, long enough for the call
// it is passed to but not for a pointer stored afterwards.
std::string text(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// The lengths are compared first because a view need not end in a zero byte, and strncasecmp then
// reads exactly that many characters. It also makes the match whole: "none" does not pass for
// "no", though "NO" does.
bool same(std::string_view a, const char* b)
{
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The style dispatchers and setParent take an Item, not an Item2D. The cast is checked at run time
// and answers null when the object is not an Item.
Item* asItem(Item2D& s)
{
    return dynamic_cast<Item*>(&s);
}

// The arguments again as a list the style dispatchers take.
script::ARGS rebuild(MemberArgs& a, int first)
{
    // Starting at first lets setStyle drop the member name it has already read, while toStyle
    // passes 0 to keep the whole list. Values go over as objects rather than as text. When first
    // is at or past the count, the list comes out empty.
    script::ARGS out;
    for (int i = first; i < a.count(); ++i)
        out.add(a.value(i).get());
    return out;
}

// Explicit placing makes an item of the default type absolute.
void makeAbsolute(Item2D& s)
{
    // Type 0 is the default, and it alone is changed. An item that was already given another
    // placing type keeps it when a script moves it.
    if (s.getPossitionType() == 0)
        s.setPossitionType(2);
}

// The page font sizes: "12pt" is 16 pixels, "14px" 14, a bare n is n x 6.
int fontSizeOf(const std::string& t)
{
    // strtoll reads the leading digits and stops at the unit, so text without a number gives 0.
    // Points are multiplied by 4 before dividing by 3 to lose less to rounding: "10pt" is 40 / 3 =
    // 13, where dividing first would give 12. A bare "3" gives 18. The arithmetic is done in Wide
    // and brought back into int at the end.
    const Wide n = std::strtoll(t.c_str(), nullptr, 10);
    if (t.find("pt") != std::string::npos)
        return clampInt(n * 4 / 3);
    if (t.find("px") != std::string::npos)
        return clampInt(n);
    return clampInt(n * 6);
}

// The number of arguments picks the meaning: two are read as whole pixels, while four are handed
// to setPos as text, so that it can read the units itself. Another count sets no position.
Ret pos(Item2D& s, MemberArgs& a)
{
    if (a.count() == 2)
        s.setPos(toInt(a, 0), toInt(a, 1));
    else if (a.count() == 4)
        s.setPos(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), text(a, 3).c_str());
    // Runs whatever the count was, so even a call that set no position turns an item of the
    // default type absolute.
    makeAbsolute(s);
    return Ret::ok();
}

// The page layout leaves an item sized by a script or page as it is.
void markSized(Item2D& s)
{
    // Flags both axes. The width and height members flag just their own axis instead of calling
    // this.
    s.__markSizeGiven(true, true);
}

// One name covers three operations, chosen by the number of arguments: one sets the font size, two
// set the item's size from texts, and four go to the item's style object, created on demand, with
// the last two read as ints. Another count changes no size, but the item is still flagged as
// sized, because that happens first.
Ret size(Item2D& s, MemberArgs& a)
{
    markSized(s);
    const int n = a.count();
    if (n == 1)
    {
        // createFont gives the item a font of its own, copied from the nearest inherited one if it
        // had none, so the new size does not change the font of a parent. For example size("12pt")
        // ends in setFont with a size of 16.
        Font* f = s.createFont();
        if (f)
            f->setFont(nullptr, -1, fontSizeOf(text(a, 0)));
    }
    else if (n == 2)
        s.setSize(text(a, 0).c_str(), text(a, 1).c_str());
    else if (n == 4)
        s.__createItemStyle()->setSize(text(a, 0).c_str(), text(a, 1).c_str(), toInt(a, 2), toInt(a, 3));
    return Ret::ok();
}

Ret setoffset(Item2D& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::ok();
    // Both shifts are needed: a call with only dx returns above and leaves the old offset as it
    // is.
    s.setOffset(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret leftscrollbar(Item2D& s, MemberArgs&)
{
    // Bar 2 is the vertical one, as in setVScroll. Removing a bar leaves the shared placeholder in
    // its variable, so a non-null answer is not yet a real bar, and the placeholder must not be
    // told to change sides.
    if (Item* bar = s.getScrollBar(2); bar && bar != Item2D::__getPlaceholder())
    {
        // Holds a reference while the bar's own script member runs, so the bar cannot be freed
        // under the call if that code removes it.
        script::VREFT<Item> keep(bar);
        bar->fun("leftscrollbar", script::Argument());
    }
    return Ret::ok();
}

Ret moveview(Item2D& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::ok();
    s.moveView(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret moveviewto(Item2D& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::ok();
    s.moveViewTo(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret scrollto(Item2D& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::ok();
    s.scrollTo(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret bgcolor(Item2D& s, MemberArgs& a)
{
    if (a.count() >= 1)
    {
        // "no" has to be caught before toRgb. That function does not know the word and would fall
        // through to atoi, giving 0, which is black. The -1 passed instead means no background:
        // paintTo fills the box only for values of 0 and up.
        const std::string t = text(a, 0);
        s.setBgcolor(same(t, "no") ? -1 : s.toRgb(t.c_str()));
    }
    return Ret::ok();
}

Ret width(Item2D& s, MemberArgs& a)
{
    if (a.count() >= 1)
    {
        // Just the width is flagged and the height goes to setSize as null, so the call concerns
        // one axis. The size stays text so that setSize can read a percentage as well as pixels.
        // The height member mirrors this with the roles swapped.
        s.__markSizeGiven(true, false);
        s.setSize(text(a, 0).c_str(), nullptr);
    }
    return Ret::ok();
}

Ret height(Item2D& s, MemberArgs& a)
{
    if (a.count() >= 1)
    {
        s.__markSizeGiven(false, true);
        s.setSize(nullptr, text(a, 0).c_str());
    }
    return Ret::ok();
}

// Sets no size and reads no arguments, although the matching assignment rows convert a value to
// four types. Its effect is to flag both axes as given and to make sure the item has a style
// object.
Ret sizeex(Item2D& s, MemberArgs&)
{
    markSized(s);
    s.__createItemStyle();
    return Ret::ok();
}

Ret halign(Item2D& s, MemberArgs& a)
{
    // The percent and the offset belong together: halign(50) alone does nothing, halign(50, 0)
    // centres the item.
    if (a.count() >= 2)
        s.setHalign(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret valign(Item2D& s, MemberArgs& a)
{
    if (a.count() >= 2)
        s.setValign(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret color(Item2D& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::ok();
    // toRgb takes "#" digits, the colour names in its table, "parentbk", or a plain number. Other
    // words end in atoi and read as 0, and a lone "#" gives -1.
    s.setColor(s.toRgb(text(a, 0).c_str()));
    return Ret::ok();
}

Ret setStyle(Item2D& s, MemberArgs& a)
{
    // A call without at least a name and one value answers an error here, unlike the neighbouring
    // members, which answer handled when arguments are missing.
    if (a.count() < 2)
        return Ret::err();
    const std::string name = text(a, 0);
    // The name is left out of the list, because the style member expects its own arguments from
    // position 0: setStyle("border", 2) passes on a list holding just the 2.
    script::ARGS rest = rebuild(a, 1);
    // The name is hashed to an id and goes straight to the font's dispatcher. Its result is
    // dropped, so a name the font does not answer still counts as handled.
    Font::script_callfunc(asItem(s), System::hascord(name.c_str(), -1), rest, nullptr);
    return Ret::ok();
}

Ret fillimg(Item2D& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::ok();
    const std::string t = text(a, 0);
    if (same(t, "no"))
    {
        // The fill image is found by the same child name that setFillImg looks up and reuses, so
        // the two strings must change together. When there is no fill child, "no" does nothing.
        if (Item* fill = s.find("~$FillImgs", 0))
        {
            // Keeps the child alive until del has returned, even if del releases the last other
            // reference to it.
            script::VREFT<Item> keep(fill);
            fill->del();
        }
    }
    else
        s.setFillImg(t.c_str());
    return Ret::ok();
}

Ret isVisible(Item2D& s, MemberArgs&)
{
    // Scripts get a number object, 1 or 0. It is made new for each call and handed over through
    // Ret.
    return Ret::object(new script::LongObject(s.isVisible() ? 1L : 0L));
}

Ret clipani(Item2D& s, MemberArgs& a)
{
    // The counts are tested for equality: one argument picks one overload, four the other, and a
    // call with two, three or more than four does nothing.
    if (a.count() == 1)
        s.clipani(toInt(a, 0));
    else if (a.count() == 4)
        s.clipani(toInt(a, 0), toInt(a, 1), toInt(a, 2), toInt(a, 3));
    return Ret::ok();
}

Ret addaniframe(Item2D& s, MemberArgs& a)
{
    if (a.count() == 5)
        s.addaniframe(toInt(a, 0), toInt(a, 1), toInt(a, 2), toInt(a, 3), toInt(a, 4));
    return Ret::ok();
}

Ret repaint(Item2D& s, MemberArgs&)
{
    s.repaint(true);
    return Ret::ok();
}

Ret alpha(Item2D& s, MemberArgs& a)
{
    // Item2D's setAlpha keeps the value within 0 to 100, and paintTo scales the engine's opacity
    // by (100 - value) / 100 for the background: 30 draws it at 0.7, and 100 draws it fully clear.
    if (a.count() == 1)
        s.setAlpha(toInt(a, 0));
    return Ret::ok();
}

// Inline into the entry functions, as the calls scripts make most per
// frame: the argument reading then knows how the script called.
[[gnu::always_inline]] inline Ret move(Item2D& s, MemberArgs& a)
{
    if (a.count() == 2)
        s.move(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret enableclip(Item2D& s, MemberArgs& a)
{
    if (a.count() == 1)
        s.enableClip(StringMethod::toBoolean(text(a, 0).c_str()));
    return Ret::ok();
}

Ret visible(Item2D& s, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    // "xor" is tested before the text is read as a boolean, since it names a change and not a
    // state. It inverts what isVisible answers, so two such calls bring the item back to where it
    // was.
    const std::string t = text(a, 0);
    if (Item::STREQUETE(t.c_str(), "xor"))
        s.setVisible(!s.isVisible());
    else
        s.setVisible(StringMethod::toBoolean(t.c_str()));
    return Ret::ok();
}

Ret creategraph(Item2D&, MemberArgs&)
{
    // 2D items draw through their window's graph only; the report traces and
    // the script goes on.
    xassert(false, "creategraph is not supported by 2D items", __FILE__, __LINE__);
    return Ret::ok();
}

Ret zoom(Item2D& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::ok();
    // The item's own size is the base only when it has no graph. Then zooms build on each other:
    // zoom(50) twice takes a width of 200 to 100 and then 50. With a graph the base is the graph's
    // size, so repeating zoom(50) asks for the same result again.
    int baseW = s.getWidth(), baseH = s.getHeight();
    if (Graphics* g = s.getGraph())
    {
        baseW = g->getWidth();
        baseH = g->getHeight();
    }
    // The products are formed in Wide, because percent times size can pass the int range before
    // the division by 100 brings it down. For a 200 x 80 graph, zoom(50) gives 100 x 40 and
    // zoom(50, 200) gives 100 x 160.
    const Wide px = a.toLong(0);
    // The second percentage is read only when there are exactly two arguments; otherwise the first
    // serves for both axes. The cast gives both branches of the choice the same type.
    const Wide py = a.count() == 2 ? static_cast<Wide>(a.toLong(1)) : px;
    s.setSize(clampInt(px * baseW / 100), clampInt(py * baseH / 100));
    return Ret::ok();
}

Ret zoomto(Item2D& s, MemberArgs& a)
{
    if (a.count() == 2)
        s.setSize(toInt(a, 0), toInt(a, 1));
    return Ret::ok();
}

Ret rotate(Item2D& s, MemberArgs& a)
{
    if (a.count() == 1)
        s.rotate(toInt(a, 0));
    return Ret::ok();
}

[[gnu::always_inline]] inline Ret zindex(Item2D& s, MemberArgs& a)
{
    // The value is passed on as text, not turned into an int here: reading it is left to
    // setZindex.
    if (a.count() == 1)
        s.setZindex(a.cstr(0));
    return Ret::ok();
}

Ret enablerepaintctrl(Item2D&, MemberArgs&)
{
    // Every frame repaints the whole tree: there is nothing to control.
    return Ret::ok();
}

Ret font(Item2D& s, MemberArgs& a)
{
    // Three arguments are the minimum, not the exact count. A longer list is accepted and what
    // follows the size is not read.
    if (a.count() >= 3)
    {
        // The face is copied into a local so that its pointer stays valid through setFont. The
        // font changed is the item's own, created from the inherited style if need be, so parents
        // keep theirs.
        const std::string face = text(a, 0);
        if (Font* f = s.createFont())
            f->setFont(face.c_str(), toInt(a, 1), toInt(a, 2));
    }
    return Ret::ok();
}

Ret smoothScroll(Item2D& s, MemberArgs& a)
{
    // The named child marks that smooth scrolling is already on. A second call returns here, so it
    // neither adds another view nor changes the step of the first.
    if (s.find("@$SmoothScrollView", 0))
        return Ret::ok();
    // The reference owns the new view while it is named and attached. The name is set before the
    // view joins the item, and it is the name the test above searches for.
    script::VREFT<Item> view(new SmoothScrollView());
    view->setName("@$SmoothScrollView");
    view->setParent(asItem(s), nullptr);
    // The view has no member for a step here: the one number is handed over as both its width and
    // its height.
    if (a.count() >= 1)
        view->setSize(toInt(a, 0), toInt(a, 0));
    else
        System::Alert("SmoothScrollView args err");
    return Ret::ok();
}

Ret isrect(Item2D& s, MemberArgs& a)
{
    if (a.count() == 1)
        s.__setIsRect(StringMethod::toBoolean(text(a, 0).c_str()));
    return Ret::ok();
}

Ret left(Item2D& s, MemberArgs& a)
{
    // Comes before the count is tested, so the item becomes absolute even if no value was given.
    // The other coordinate is read back and passed unchanged: left(10) on an item at 4, 7 puts it
    // at 10, 7.
    makeAbsolute(s);
    if (a.count() == 1)
        s.setPos(toInt(a, 0), s.getY());
    return Ret::ok();
}

Ret top(Item2D& s, MemberArgs& a)
{
    makeAbsolute(s);
    if (a.count() == 1)
        s.setPos(s.getX(), toInt(a, 0));
    return Ret::ok();
}

Ret autoscale(Item2D& s, MemberArgs&)
{
    // The marker child is looked up first, so repeated calls reuse one marker instead of adding
    // more. keep holds whichever object is used, the one found or the one made below.
    Item* marker = s.find("@&&autoscale", 0);
    script::VREFT<Item> keep(marker);
    if (!marker)
    {
        // A new marker is named and attached before OnCreat runs, so that call already sees its
        // name and parent. A marker found by name skips these steps and goes straight to setSrc.
        keep = new AutoScalItem();
        keep->setName("@&&autoscale");
        keep->setParent(asItem(s), nullptr);
        keep->OnCreat();
    }
    keep->setSrc("");
    return Ret::ok();
}

Ret display(Item2D& s, MemberArgs& a)
{
    // Only the whole word "none" hides, in either letter case. Other text shows the item, so
    // display("block") also brings back an item hidden earlier through visible.
    if (a.count() == 1)
        s.setVisible(!same(a.text(0), "none"));
    return Ret::ok();
}

Ret bordercolor(Item2D& s, MemberArgs& a)
{
    // The frame belongs to the font object and paintTo draws it through the item's own font. An
    // item without one therefore gets a font here, holding a copy of the inherited text style, and
    // later changes to a parent's font no longer reach it.
    if (a.count() == 1)
        if (Font* f = s.createFont())
        {
            // One colour is read and passed for all four values that setBorder_Color takes.
            const int c = s.toRgb(text(a, 0).c_str());
            f->setBorder_Color(c, c, c, c);
        }
    return Ret::ok();
}

Ret border(Item2D& s, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    Font* f = s.createFont();
    if (!f)
        return Ret::ok();
    // The first character decides what the single argument means. border("#203048") sets the
    // colour and a width of 1, so the frame shows at once; border(3) sets the width and leaves the
    // colour alone. A colour name does not start with "#" and is read as a number.
    const std::string t = text(a, 0);
    if (!t.empty() && t[0] == '#')
    {
        const int c = s.toRgb(t.c_str());
        f->setBorder_Color(c, c, c, c);
        f->setBorder_Size(1);
    }
    else
        f->setBorder_Size(toInt(a, 0));
    return Ret::ok();
}

// Names the style answers (align, style, and the four it leaves to the
// item's own members).
template <int Id> Ret toStyle(Item2D& s, MemberArgs& a)
{
    // The id is fixed at compile time by the table row, so one body serves each of the style
    // names. The whole argument list is passed on with the extra value, and the answer is the
    // style's own rather than a fixed ok.
    script::ARGS args = rebuild(a, 0);
    return Ret(Style::script_callfunc(asItem(s), Id, args, a.extra()));
}

Ret regprc(Item2D& s, MemberArgs& a)
{
    // Needs exactly an event name and its code. Both end up in addPrcCode, the same place the
    // mouse handler assignments below store theirs.
    if (a.count() == 2)
        s.addPrcCode(text(a, 0).c_str(), text(a, 1).c_str());
    return Ret::ok();
}

Ret showscrollbar(Item2D& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::ok();
    // The switch is kept as a variable on the item, so it must be read under this same name. The
    // temporary reference owns the new number until the statement ends, after setVar has returned.
    s.setVar("~ShowscrollBar", script::VREF(new script::LongObject(a.toLong(0))).get());
    return Ret::ok();
}

Ret pos3d(Item2D& s, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::ok();
    // The present place and direction are read first because setPos3d takes both: x, y and z are
    // replaced below, while dir goes back as it was read. atof gives 0 for text that is not a
    // number, and without a fourth argument the flags are 0.
    lumo_Vector3 v{};
    lumo_Vector4 dir{};
    s.getPos3d(&v, &dir);
    v.x = static_cast<float>(std::atof(text(a, 0).c_str()));
    v.y = static_cast<float>(std::atof(text(a, 1).c_str()));
    v.z = static_cast<float>(std::atof(text(a, 2).c_str()));
    s.setPos3d(&v, &dir, a.count() >= 4 ? toInt(a, 3) : 0);
    return Ret::ok();
}

// The one side a margin name sets (low 8 bits).
template <int Side> Ret margin(Item2D& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::ok();
    // The mask wraps rather than limits: 260 becomes 4 and -1 becomes 255.
    const int v = static_cast<int>(a.toLong(0) & 0xff);
    // Sides count 0 left, 1 top, 2 right, 3 bottom, as the table rows use them. The side being set
    // gets a pointer to the value and the others get null: margin<1> with 12 passes null, 12,
    // null, null.
    s.setMargin(Side == 0 ? &v : nullptr, Side == 1 ? &v : nullptr, Side == 2 ? &v : nullptr,
                Side == 3 ? &v : nullptr);
    return Ret::ok();
}

// Assignments: the value becomes arguments by the type letters and the
// member of the same id runs, Item2D's own dispatcher (Virtual: the item's
// virtual one, so a derived class answers first).
template <int Id, bool Virtual, char... T> bool assign(Item2D& s, MemberArgs& a)
{
    // The template's letters become a terminated string for GetArgument: 'i', 'i' gives "ii". An
    // assignment brings one value, such as "24,16" for pos, and this string says how to turn it
    // into the member's arguments.
    static constexpr char kTypes[] = {T..., '\0'};
    script::ARGS* args = LmlScript::GetArgument(kTypes, a.value(0).get());
    // GetArgument may answer null; the member then runs with an empty list and falls under its own
    // rule for missing arguments.
    script::Argument list = args ? script::Argument(*args) : script::Argument();
    if (Virtual)
        s.script_callfunc(Id, list, nullptr);
    else
        s.Item2D::script_callfunc(Id, list, nullptr);
    // Freed only now because the list was built from it and the member has just been reading that
    // list.
    LmlScript::DelArgs(args);
    // The assignment counts as handled whatever the member answered.
    return true;
}

// The template carries the id but not the name, while addPrcCode needs the name. The loop finds
// the listed name whose id matches and stores the code under that spelling.
template <int Id> bool handler(Item2D& s, MemberArgs& a)
{
    // A name used with LUMO_HANDLER must also stand in this list. Without it the loop finds no
    // match, no code is stored, and the assignment still answers true.
    static const char* const kNames[] = {"OnMouseOut",   "OnMouseOver", "OnMouseUpL", "OnMouseUpR",
                                         "OnMouseDownL", "OnLBDClick",  "OnRBDClick", "OnMouseDownR"};
    for (const char* name : kNames)
        if (script::idOf(name) == Id)
        {
            s.addPrcCode(name, text(a, 0).c_str());
            break;
        }
    return true;
}
} // namespace m2d
} // namespace

using M = script::Members<Item2D>;

// The lambda captures nothing, so it can serve as a plain entry function, and the always_inline
// handlers are expanded inside it. fn may be a template such as margin<3>, but one with a comma
// between its arguments would be split by the macro.
#define LUMO_METHOD(name, fn)                                                                                \
    M::method(name, [](Item2D& s_, script::MemberArgs& a_) { return m2d::fn(s_, a_); })
// The id is a template argument, so idOf has to work at compile time and the name must be a
// literal.
#define LUMO_STYLE(name) M::method(name, &m2d::toStyle<script::idOf(name)>)
// Takes its letters as a variable list because they are separated by commas. It fixes the
// dispatcher to Item2D's own; the showscrollbar and leftscrollbar rows are written out in full
// because they need the virtual one.
#define LUMO_SET(name, ...) M::setter(name, &m2d::assign<script::idOf(name), false, __VA_ARGS__>)
#define LUMO_HANDLER(name) M::setter(name, &m2d::handler<script::idOf(name)>)

// Methods and assignments are separate rows under one id. An assignment row converts its value and
// calls the dispatcher again with the same id, where the method row does the work, so a new page
// attribute normally needs both. keycolor and flip have no method row here, so their calls go on
// past this table.
const script::MemberTable& Item2D::scriptMemberTable()
{
    // Built on the first call and shared by later ones; as a local static its construction is run
    // once even if several threads arrive together. Aliases such as setpos and moveTo are rows of
    // their own pointing at one handler, so a change to that handler changes each of them.
    static const script::MemberTable t = script::MemberTable::make<Item2D, ItemSystem>({
        LUMO_METHOD("pos", pos)
            .doc("(x, y) places the item at x, y pixels in its parent; with four texts (left, top, right, "
                 "bottom) places it by page units"),
        LUMO_METHOD("setpos", pos).doc("(x, y) the same as pos"),
        LUMO_METHOD("moveTo", pos).doc("(x, y) the same as pos"),
        LUMO_METHOD("resizeTo", size).doc("(width, height) the same as size"),
        LUMO_METHOD("size", size)
            .doc("(width, height) sizes the item in pixels or percents of its parent; with one text sets the "
                 "font size instead (\"12pt\", \"14px\", or n for n x 6 pixels)"),
        LUMO_METHOD("setsize", size).doc("(width, height) the same as size"),
        LUMO_METHOD("setoffset", setoffset)
            .doc("(dx, dy) shifts the item by dx, dy from where its layout puts it"),
        LUMO_METHOD("offset", setoffset).doc("(dx, dy) the same as setoffset"),
        LUMO_METHOD("leftscrollbar", leftscrollbar).doc("() puts the vertical scroll bar on the left side"),
        LUMO_METHOD("moveview", moveview).doc("(dx, dy) scrolls the content by dx, dy pixels"),
        LUMO_METHOD("moveviewto", moveviewto)
            .doc("(x, y) scrolls the content so that x, y is at the item's top left"),
        LUMO_METHOD("scrollto", scrollto).doc("(x, y) scrolls to x, y of the content, kept inside it"),
        LUMO_METHOD("bkcolor", bgcolor).doc("(colour) the same as bgcolor"),
        LUMO_METHOD("setbkcolor", bgcolor).doc("(colour) the same as bgcolor"),
        LUMO_METHOD("bgcolor", bgcolor)
            .doc("(colour) fills the item with a colour: \"#RRGGBB\", a colour name, or \"no\" for none"),
        LUMO_METHOD("bgColor", bgcolor).doc("(colour) the same as bgcolor"),
        LUMO_METHOD("setbgcolor", bgcolor).doc("(colour) the same as bgcolor"),
        LUMO_METHOD("width", width).doc("(width) sets only the width"),
        LUMO_METHOD("height", height).doc("(height) sets only the height"),
        LUMO_METHOD("sizeex", sizeex)
            .doc("() keeps the size the page gave the item when the layout runs again"),
        LUMO_METHOD("setsizeex", sizeex).doc("() the same as sizeex"),
        LUMO_METHOD("halign", halign)
            .doc("(percent, offset) places the item across its parent: at percent of the free room, plus "
                 "offset pixels (50, 0 centres it)"),
        LUMO_METHOD("sethalign", halign).doc("(percent, offset) the same as halign"),
        LUMO_METHOD("valign", valign).doc("(percent, offset) places the item down its parent, as halign"),
        LUMO_METHOD("setvalign", valign).doc("(percent, offset) the same as valign"),
        LUMO_METHOD("color", color)
            .doc("(colour) the colour of the item's text and drawing (\"#RRGGBB\" or a colour name)"),
        LUMO_METHOD("setcolor", color).doc("(colour) the same as color"),
        LUMO_METHOD("setStyle", setStyle)
            .doc("(member, arguments...) calls a style member (font, border...) of the item by name"),
        LUMO_METHOD("fillimg", fillimg)
            .doc("(file) a picture that fills the item (tiled), \"no\" to remove it"),
        LUMO_METHOD("background", fillimg).doc("(file) the same as fillimg"),
        LUMO_METHOD("isVisible", isVisible).doc("() 1 when the item is shown, else 0"),
        LUMO_METHOD("clipani", clipani)
            .doc("(frame) or (columns, rows, first, count): cuts the item's picture into frames for an "
                 "animation"),
        LUMO_METHOD("addaniframe", addaniframe)
            .doc("(index, x, y, width, height) sets the frame at index of the item's animation to that part "
                 "of its picture"),
        LUMO_METHOD("repaint", repaint).doc("() draws the item again in the next frame"),
        LUMO_METHOD("alpha", alpha).doc("(alpha) the item's opacity, 0 (clear) to 255 (opaque)"),
        LUMO_METHOD("setalpha", alpha).doc("(alpha) the same as alpha"),
        LUMO_METHOD("move", move).doc("(dx, dy) moves the item by dx, dy pixels"),
        LUMO_METHOD("enableclip", enableclip)
            .doc("(on) clips what the item's children draw to the item (\"true\" or \"false\")"),
        LUMO_METHOD("visible", visible)
            .doc("(on) shows the item (1, \"true\") or hides it (0); \"xor\" turns it over"),
        LUMO_METHOD("setvisible", visible).doc("(on) the same as visible"),
        LUMO_METHOD("show", visible).doc("(on) the same as visible"),
        LUMO_METHOD("creategraph", creategraph)
            .doc("() not available to 2D items: traces a report and does nothing"),
        LUMO_METHOD("zoom", zoom)
            .doc("(percent, percent) sizes the item to a percentage of its picture (or of its size), across "
                 "and down (one value: both)"),
        LUMO_METHOD("zoomto", zoomto).doc("(width, height) sets the size in pixels"),
        LUMO_METHOD("rotate", rotate).doc("(degrees) turns the item's drawing"),
        LUMO_METHOD("zindex", zindex).doc("(z) the item's order among its siblings: higher draws on top"),
        LUMO_METHOD("z-index", zindex).doc("(z) the same as zindex"),
        LUMO_METHOD("bksize", zoomto).doc("(width, height) the same as zoomto"),
        LUMO_METHOD("enablerepaintctrl", enablerepaintctrl)
            .doc("(on) does nothing: every frame draws the whole page"),
        LUMO_METHOD("font", font)
            .doc("(face, width, size) the font of the item's text: face, -1 for the face's own width, size "
                 "in pixels"),
        LUMO_METHOD("SmoothScroll", smoothScroll)
            .doc("(step) scrolls the item's content smoothly, step pixels at a time"),
        LUMO_METHOD("_isrect", isrect)
            .doc("(on) \"true\" (the default): the item is a box of its own for hits and layout; \"false\": "
                 "its children flow in its parent's lines and are hit there"),
        LUMO_METHOD("left", left).doc("(x) sets only the left edge"),
        LUMO_METHOD("autoscale", autoscale)
            .doc("() marks the item as scaled by its page (an \"@&&autoscale\" child); nothing else changes"),
        LUMO_METHOD("display", display).doc("(mode) \"none\" hides the item, anything else shows it"),
        LUMO_METHOD("top", top).doc("(y) sets only the top edge"),
        LUMO_STYLE("align").doc("(value) answered by the item's style (text items align their text with it)"),
        LUMO_METHOD("bordercolor", bordercolor).doc("(colour) the frame's colour"),
        LUMO_METHOD("border", border).doc("(width, colour) a frame around the item"),
        LUMO_STYLE("style").doc("(declarations) applies style declarations to the item, as a style attribute "
                                "does: \"color:#fff;font-size:14px\""),
        LUMO_STYLE("graytype").doc("(values) answered by the item's style (text items take it)"),
        LUMO_STYLE("txtborder")
            .doc("(colour) answered by the item's style: text items outline their letters in the colour"),
        LUMO_STYLE("text-anti").doc("(on) answered by the item's style: smooths the text's letters"),
        LUMO_STYLE("anti").doc("(on) the same as text-anti"),
        LUMO_METHOD("regprc", regprc)
            .doc("(event, code) makes code the item's procedure of that name, as a handler attribute does"),
        LUMO_METHOD("showscrollbar", showscrollbar)
            .doc("(on) 0 keeps the item's scroll bars hidden even when the content is larger; 1 lets them "
                 "show"),
        LUMO_METHOD("pos3d", pos3d)
            .doc("(x, y, z, flags) the item's place in 3D space, for items shown in a scene"),
        LUMO_METHOD("bottommargin", margin<3>)
            .doc("(pixels) room kept free inside the item's bottom edge: its content starts within it (0 to "
                 "255)"),
        LUMO_METHOD("margin-bottom", margin<3>).doc("(pixels) the same as bottommargin"),
        LUMO_METHOD("margin_bottom", margin<3>).doc("(pixels) the same as bottommargin"),
        LUMO_METHOD("leftmargin", margin<0>)
            .doc("(pixels) room kept free inside the item's left edge: its content starts within it (0 to "
                 "255)"),
        LUMO_METHOD("margin-left", margin<0>).doc("(pixels) the same as leftmargin"),
        LUMO_METHOD("margin_left", margin<0>).doc("(pixels) the same as leftmargin"),
        LUMO_METHOD("topmargin", margin<1>)
            .doc("(pixels) room kept free inside the item's top edge: its content starts within it (0 to "
                 "255)"),
        LUMO_METHOD("margin-top", margin<1>).doc("(pixels) the same as topmargin"),
        LUMO_METHOD("margin_top", margin<1>).doc("(pixels) the same as topmargin"),
        LUMO_METHOD("rightmargin", margin<2>)
            .doc("(pixels) room kept free inside the item's right edge: its content starts within it (0 to "
                 "255)"),
        LUMO_METHOD("margin-right", margin<2>).doc("(pixels) the same as rightmargin"),
        LUMO_METHOD("margin_right", margin<2>).doc("(pixels) the same as rightmargin"),

        M::setter("showscrollbar", &m2d::assign<script::idOf("showscrollbar"), true, 'i'>)
            .doc("(on) as showscrollbar(on)"),
        M::setter("leftscrollbar", &m2d::assign<script::idOf("leftscrollbar"), true, 'i'>)
            .doc("(on) as leftscrollbar()"),
        LUMO_SET("pos", 's', 's', 's', 's').doc("\"x,y\" as pos(x, y): pos=\"24,16\" in a page"),
        LUMO_SET("setpos", 's', 's', 's', 's').doc("\"x,y\" as pos"),
        LUMO_SET("moveTo", 's', 's', 's', 's').doc("\"x,y\" as pos"),
        LUMO_SET("size", 's', 's', 's', 's')
            .doc("\"width,height\" as size(width, height): size=\"300,32\" in a page"),
        LUMO_SET("setsize", 's', 's', 's', 's').doc("\"width,height\" as size"),
        LUMO_SET("setoffset", 'i', 'i').doc("\"dx,dy\" as setoffset(dx, dy)"),
        LUMO_SET("offset", 'i', 'i').doc("\"dx,dy\" as setoffset(dx, dy)"),
        LUMO_SET("moveview", 'i', 'i').doc("\"dx,dy\" as moveview(dx, dy)"),
        LUMO_SET("moveviewto", 'i', 'i').doc("\"x,y\" as moveviewto(x, y)"),
        LUMO_SET("valign", 'i', 'i').doc("\"percent,offset\" as valign(percent, offset)"),
        LUMO_SET("setvalign", 'i', 'i').doc("\"percent,offset\" as valign(percent, offset)"),
        LUMO_SET("halign", 'i', 'i').doc("\"percent,offset\" as halign(percent, offset)"),
        LUMO_SET("sethalign", 'i', 'i').doc("\"percent,offset\" as halign(percent, offset)"),
        LUMO_SET("zoom", 'i', 'i').doc("\"percent,percent\" as zoom"),
        LUMO_SET("zoomto", 'i', 'i').doc("\"width,height\" as zoomto(width, height)"),
        LUMO_SET("bksize", 'i', 'i').doc("\"width,height\" as zoomto(width, height)"),
        LUMO_SET("scrollto", 'i', 'i').doc("\"x,y\" as scrollto(x, y)"),
        LUMO_SET("bkcolor", 's', 's', 's', 's').doc("a colour as bgcolor(colour)"),
        LUMO_SET("setbkcolor", 's', 's', 's', 's').doc("a colour as bgcolor(colour)"),
        LUMO_SET("bgcolor", 's', 's', 's', 's').doc("a colour as bgcolor(colour): bgcolor=#203048"),
        LUMO_SET("bgColor", 's', 's', 's', 's').doc("a colour as bgcolor(colour)"),
        LUMO_SET("setbgcolor", 's', 's', 's', 's').doc("a colour as bgcolor(colour)"),
        LUMO_SET("keycolor", 's')
            .doc("(colour) does nothing on a plain item; picture items answer it themselves"),
        LUMO_SET("width", 's').doc("as width(width)"),
        LUMO_SET("height", 's').doc("as height(height)"),
        LUMO_SET("sizeex", 's', 's', 'd', 'd').doc("as sizeex()"),
        LUMO_SET("setsizeex", 's', 's', 'd', 'd').doc("as sizeex()"),
        LUMO_SET("color", 's').doc("a colour as color(colour): color=#FFFFFF"),
        LUMO_SET("setcolor", 's').doc("a colour as color(colour)"),
        LUMO_SET("fillimg", 's').doc("as fillimg(file)"),
        LUMO_SET("background", 's').doc("as fillimg(file)"),
        LUMO_SET("enableclip", 's').doc("as enableclip(on)"),
        LUMO_SET("visible", 's').doc("as visible(on)"),
        LUMO_SET("setvisible", 's').doc("as visible(on)"),
        LUMO_SET("show", 's').doc("as visible(on)"),
        LUMO_SET("flip", 's', 's')
            .doc("\"across,down\" mirrors the item's picture (items without a picture ignore it)"),
        LUMO_SET("font", 's', 'd', 'd', 'd')
            .doc("\"face,width,size\" as font(face, width, size): font=\"DejaVu Sans Mono,-1,18\""),
        LUMO_SET("SmoothScroll", 'i').doc("as SmoothScroll(step)"),
        LUMO_SET("zindex", 's').doc("as zindex(z)"),
        LUMO_SET("z-index", 's').doc("as zindex(z)"),
        LUMO_SET("enablerepaintctrl", 's').doc("as enablerepaintctrl(on)"),
        LUMO_SET("_isrect", 's').doc("as _isrect(on)"),
        LUMO_SET("display", 's').doc("as display(mode): display=none hides the item"),
        LUMO_SET("align", 's').doc("as align(value)"),
        LUMO_SET("bordercolor", 's').doc("as bordercolor(colour)"),
        LUMO_SET("alpha", 'd').doc("as alpha(alpha)"),
        LUMO_SET("setalpha", 'd').doc("as alpha(alpha)"),
        LUMO_SET("rotate", 'd').doc("as rotate(degrees)"),
        LUMO_SET("top", 'i').doc("as top(y)"),
        LUMO_SET("left", 'i').doc("as left(x)"),
        LUMO_SET("style", 's').doc("as style(declarations)"),
        LUMO_SET("graytype", 's').doc("as graytype(values)"),
        LUMO_SET("txtborder", 's').doc("as txtborder(colour)"),
        LUMO_SET("text-anti", 's').doc("as text-anti(on)"),
        LUMO_SET("anti", 's').doc("as anti(on)"),
        LUMO_SET("regprc", 's', 's').doc("\"event,code\" as regprc(event, code)"),
        LUMO_SET("border", 's', 's').doc("\"width,colour\" as border(width, colour)"),
        LUMO_SET("pos3d", 'f', 'f', 'f').doc("\"x,y,z\" as pos3d(x, y, z)"),
        LUMO_SET("bottommargin", 'l').doc("as bottommargin(pixels)"),
        LUMO_SET("margin-bottom", 'l').doc("as bottommargin(pixels)"),
        LUMO_SET("margin_bottom", 'l').doc("as bottommargin(pixels)"),
        LUMO_SET("leftmargin", 'l').doc("as leftmargin(pixels)"),
        LUMO_SET("margin-left", 'l').doc("as leftmargin(pixels)"),
        LUMO_SET("margin_left", 'l').doc("as leftmargin(pixels)"),
        LUMO_SET("topmargin", 'l').doc("as topmargin(pixels)"),
        LUMO_SET("margin-top", 'l').doc("as topmargin(pixels)"),
        LUMO_SET("margin_top", 'l').doc("as topmargin(pixels)"),
        LUMO_SET("rightmargin", 'l').doc("as rightmargin(pixels)"),
        LUMO_SET("margin-right", 'l').doc("as rightmargin(pixels)"),
        LUMO_SET("margin_right", 'l').doc("as rightmargin(pixels)"),

        LUMO_HANDLER("OnMouseOut")
            .doc("(code) the code run when the pointer leaves the item: OnMouseOut=\"...\" in a page"),
        LUMO_HANDLER("OnMouseOver").doc("(code) the code run when the pointer comes over the item"),
        LUMO_HANDLER("OnMouseUpL").doc("(code) the code run when the left button comes up over the item"),
        LUMO_HANDLER("OnMouseUpR").doc("(code) the code run when the right button comes up over the item"),
        LUMO_HANDLER("OnMouseDownL").doc("(code) the code run when the left button goes down over the item"),
        LUMO_HANDLER("OnLBDClick").doc("(code) the code run on a double click of the left button"),
        LUMO_HANDLER("OnRBDClick").doc("(code) the code run on a double click of the right button"),
        LUMO_HANDLER("OnMouseDownR").doc("(code) the code run when the right button goes down over the item"),
    });
    return t;
}
