// Text's script members: the methods scripts call and the properties page
// attributes assign. A method given another number of arguments than it
// takes does nothing and still answers handled; "font" with other than three
// or four, and every name not here, goes on to Item's members.
#include <string>
#include <string_view>

#include "ixprobe.h"
#include "lmlscript.h"
#include "scrivomembers.h"
#include "stringmethod.h"
#include "text.h"

namespace
{
namespace mtext
{
using script::MemberArgs;
using script::Ret;

std::string text(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

int num(MemberArgs& a, int i)
{
    return static_cast<int>(a.toLong(i));
}

bool flag(MemberArgs& a, int i)
{
    return StringMethod::toBoolean(text(a, i).c_str());
}

// Runs fn with the text's model when the count is n.
template <class Fn> Ret exactly(Text& t, MemberArgs& a, int n, Fn fn)
{
    if (a.count() == n && t.getPara())
        fn(*t.getPara());
    return Ret::ok();
}

Ret font(Text& t, MemberArgs& a)
{
    const int n = a.count();
    if (n != 3 && n != 4)
        return Ret::norun();
    t.setFont(text(a, 0).c_str(), num(a, 1), num(a, 2), n == 4 && a.toLong(3) != 0);
    return Ret::ok();
}

Ret noAddChr(Text& t, MemberArgs& a)
{
    if (a.count() >= 1)
        t.setNoAddChr(text(a, 0).c_str(), a.count() < 2 || a.toLong(1) != 0);
    return Ret::ok();
}

// Assignments: the value becomes the method's arguments ("font" splits at
// commas into up to six texts) and the method of the same name runs.
template <int Id, bool Split> bool assign(Text& t, MemberArgs& a)
{
    script::ARGS* args = LmlScript::GetArgument(Split ? "ssssss" : "s", a.value(0).get());
    script::Argument list = args ? script::Argument(*args) : script::Argument();
    t.script_callfunc(Id, list, nullptr);
    LmlScript::DelArgs(args);
    return true;
}
} // namespace mtext
} // namespace

using M = script::Members<Text>;

// A method of one argument on the item: call is an expression of t and a.
#define TEXT_CALL(name, call)                                                                                \
    M::method(name,                                                                                          \
              [](Text& t, script::MemberArgs& a)                                                             \
              {                                                                                              \
                  if (a.count() == 1 && t.getPara())                                                         \
                      call;                                                                                  \
                  return script::Ret::ok();                                                                  \
              })
// A method of one boolean (number) argument stored in a model field.
#define TEXT_FLAG(name, field) TEXT_CALL(name, t.getPara()->field = mtext::flag(a, 0))
#define TEXT_NUM(name, field) TEXT_CALL(name, t.getPara()->field = mtext::num(a, 0))
#define TEXT_SET(name) M::setter(name, &mtext::assign<script::idOf(name), false>)

const script::MemberTable& Text::scriptMemberTable()
{
    static const script::MemberTable table = script::MemberTable::make<Text, Item>({
        M::method("font", [](Text& s, script::MemberArgs& a) { return mtext::font(s, a); }).doc("(face, width, size) the text's font (font=\"DejaVu Sans Mono,-1,18\" in a page)"),
        TEXT_CALL("txtunderline", t.setTxtunderline(mtext::num(a, 0))).doc("(on) underlined letters"),
        TEXT_CALL("italic", t.setItalic(mtext::num(a, 0))).doc("(on) slanted letters"),
        TEXT_CALL("bold", t.setBold(mtext::flag(a, 0))).doc("(on) bold letters"),
        TEXT_CALL("graytype", t.setGraytype(mtext::num(a, 0))),
        TEXT_CALL("txtborder", t.setTxtborder(mtext::text(a, 0).c_str())),
        TEXT_CALL("zoom", t.setZoom(mtext::num(a, 0))),
        TEXT_CALL("appsrc", t.setAppsrc(mtext::text(a, 0).c_str())).doc("(text) adds the text at the end"),
        TEXT_CALL("insertsrc", t.setInsertsrc(mtext::text(a, 0).c_str())),
        TEXT_FLAG("autoenter", autoenter),
        TEXT_CALL("xcenter", t.setXcenter(mtext::flag(a, 0))).doc("(on) centres the text across the item"),
        TEXT_CALL("xleft", t.setXleft()).doc("() the text against the left edge"),
        TEXT_CALL("xright", t.setXright()).doc("() the text against the right edge"),
        TEXT_CALL("ycenter", t.setYcenter(mtext::flag(a, 0))).doc("(on) centres the text from top to bottom"),
        TEXT_CALL("ytop", t.setYtop()).doc("() the text against the top"),
        TEXT_CALL("ybottom", t.setYbottom()).doc("() the text against the bottom"),
        TEXT_FLAG("password", password).doc("(on) typed letters show as *"),
        TEXT_FLAG("autoheight", autoheight),
        TEXT_NUM("drawstartx", drawstartx),
        TEXT_NUM("drawstarty", drawstarty),
        TEXT_NUM("drawendx", drawendx),
        TEXT_NUM("drawendy", drawendy),
        TEXT_FLAG("onlynumber", onlynumber).doc("(on) only digits, \".\" and \"-\" can be typed"),
        TEXT_NUM("maxsize", maxsize).doc("(bytes) the most a player can type (0: no limit)"),
        TEXT_FLAG("delfirst", delfirst),
        TEXT_NUM("xspace", xspace),
        TEXT_NUM("yspace", yspace).doc("(pixels) more room between lines"),
        TEXT_CALL("choicebkcolor", t.setChoicebkcolor(mtext::text(a, 0).c_str())),
        TEXT_CALL("choicecolor", t.setChoicecolor(mtext::text(a, 0).c_str())),
        TEXT_CALL("choicetxtborder", t.setChoicetxtborder(mtext::text(a, 0).c_str())),
        TEXT_CALL("cursorcolor", t.setCursorcolor(mtext::text(a, 0).c_str())),
        TEXT_CALL("cursordelay", t.setCursordelay(mtext::num(a, 0))),
        TEXT_FLAG("canenter", canenter),
        TEXT_FLAG("canctrlenter", canctrlenter),
        TEXT_FLAG("cantab", cantab),
        M::method("setEditStartChr",
                  [](Text& t, script::MemberArgs& a)
                  {
                      return mtext::exactly(t, a, 1,
                                            [&](TextPara& p)
                                            {
                                                p.editStartChr = static_cast<unsigned char>(a.toLong(0));
                                                ixprobe::getInstance()->trace("设置EDIT 起始字符:%d\r\n",
                                                                              p.editStartChr);
                                            });
                  }),
        M::method("selectall",
                  [](Text& t, script::MemberArgs& a)
                  {
                      return mtext::exactly(t, a, 1,
                                            [&](TextPara& p)
                                            {
                                                p.selectall = mtext::flag(a, 0);
                                                t.setSelectall(p.selectall);
                                            });
                  }).doc("() selects the whole text"),
        TEXT_FLAG("tabselectall", tabselectall),
        M::method("CalcCursorPos",
                  [](Text& t, script::MemberArgs& a)
                  { return mtext::exactly(t, a, 0, [](TextPara& p) { p.CalcCursorPos(); }); }),
        TEXT_FLAG("saveselected", saveselected),
        TEXT_CALL("lostfocuschoicebkcolor", t.setLostfocuschoicebkcolor(mtext::text(a, 0).c_str())),
        TEXT_FLAG("noalpha", noalpha),
        TEXT_FLAG("wheel", wheel),
        TEXT_CALL("keyhome", t.KEY_Home(mtext::flag(a, 0))),
        TEXT_CALL("keyend", t.KEY_End(mtext::flag(a, 0))),
        TEXT_FLAG("ReadOnly", readOnly),
        M::method("setNoAddChr", [](Text& s, script::MemberArgs& a) { return mtext::noAddChr(s, a); }),
        TEXT_CALL("showcursor", t.SetShowCursor(mtext::flag(a, 0))).doc("(on) shows the caret"),
        TEXT_CALL("srcs", t.setSrcs(mtext::text(a, 0).c_str())),
        M::method("getCursorIndex",
                  [](Text& t, script::MemberArgs& a)
                  {
                      if (a.count() != 0)
                          return script::Ret::ok();
                      return script::Ret::integer(t.GetCursorIndex());
                  }),
        TEXT_CALL("setCursorIndex", t.getPara()->setCursorIndex(mtext::num(a, 0))),
        TEXT_CALL("setZoom2", t.getPara()->zoomFactor = static_cast<float>(a.toDouble(0))),

        M::setter("font", &mtext::assign<script::idOf("font"), true>),
        TEXT_SET("txtunderline"),
        TEXT_SET("italic"),
        TEXT_SET("bold"),
        TEXT_SET("graytype"),
        TEXT_SET("txtborder"),
        TEXT_SET("zoom"),
        TEXT_SET("appsrc"),
        TEXT_SET("insertsrc"),
        TEXT_SET("autoenter"),
        TEXT_SET("xcenter"),
        TEXT_SET("xleft"),
        TEXT_SET("xright"),
        TEXT_SET("ycenter"),
        TEXT_SET("ytop"),
        TEXT_SET("ybottom"),
        TEXT_SET("password"),
        TEXT_SET("autoheight"),
        TEXT_SET("drawstartx"),
        TEXT_SET("drawstarty"),
        TEXT_SET("drawendx"),
        TEXT_SET("drawendy"),
        TEXT_SET("onlynumber"),
        TEXT_SET("maxsize"),
        TEXT_SET("delfirst"),
        TEXT_SET("xspace"),
        TEXT_SET("yspace"),
        TEXT_SET("choicebkcolor"),
        TEXT_SET("choicecolor"),
        TEXT_SET("choicetxtborder"),
        TEXT_SET("cursorcolor"),
        TEXT_SET("cursordelay"),
        TEXT_SET("canenter"),
        TEXT_SET("canctrlenter"),
        TEXT_SET("cantab"),
        TEXT_SET("selectall"),
        TEXT_SET("tabselectall"),
        TEXT_SET("saveselected"),
        TEXT_SET("lostfocuschoicebkcolor"),
        TEXT_SET("noalpha"),
        TEXT_SET("wheel"),
        TEXT_SET("keyhome"),
        TEXT_SET("keyend"),
        TEXT_SET("ReadOnly"),
        TEXT_SET("showcursor"),
        TEXT_SET("srcs"),
    });
    return table;
}
