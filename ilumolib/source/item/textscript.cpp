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

// Copies argument i into a string of its own. Callers pass c_str() of the returned temporary
// straight into a call, so that pointer holds only until the call returns and must not be kept in
// a variable. Neither this nor num and flag looks at how many arguments there are: the caller has
// to compare a.count() first.
std::string text(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// Narrows what toLong reads to int and applies no range of its own, so a percentage, a pixel count
// or a delay that fits int reaches the setter or model field as the script gave it, negative
// values included.
int num(MemberArgs& a, int i)
{
    return static_cast<int>(a.toLong(i));
}

// Goes through the argument's text, so StringMethod::toBoolean alone decides what counts as on.
// The fourth argument of font and the second of setNoAddChr are tested differently, as toLong !=
// 0, where any number but 0 is on; italic and txtunderline pass the number itself.
bool flag(MemberArgs& a, int i)
{
    return StringMethod::toBoolean(text(a, i).c_str());
}

// Runs fn with the text's model when the count is n.
template <class Fn> Ret exactly(Text& t, MemberArgs& a, int n, Fn fn)
{
    // The count is compared first, then the model is looked for; fn gets a reference and needs no
    // null test of its own. fn runs before exactly returns, which is what lets the lambdas below
    // capture a and t by reference.
    if (a.count() == n && t.getPara())
        fn(*t.getPara());
    // The answer is fixed and nothing fn returns is used, so a method that must hand a value back,
    // such as getCursorIndex, cannot go through here.
    return Ret::ok();
}

Ret font(Text& t, MemberArgs& a)
{
    const int n = a.count();
    // Answering norun rather than ok is what keeps the lookup going: ok would end it here and hide
    // whatever Item does with the name for these counts.
    if (n != 3 && n != 4)
        return Ret::norun();
    // The last test is guarded by n == 4, so argument 3 is read only when it exists and a call
    // with three arguments passes false. font="DejaVu Sans Mono,-1,18" in a page becomes
    // setFont("DejaVu Sans Mono", -1, 18, false); with ",1" added the last value is true.
    t.setFont(text(a, 0).c_str(), num(a, 1), num(a, 2), n == 4 && a.toLong(3) != 0);
    return Ret::ok();
}

// Takes one argument or more, so unlike the methods of a fixed count it also runs with three,
// ignoring what follows the second. That is why it does not use exactly. With no argument it does
// nothing.
Ret noAddChr(Text& t, MemberArgs& a)
{
    // With one argument the || stops at count < 2, so replace is true and argument 1 is not read.
    // ("abc") passes true, ("abc", 0) passes false and ("abc", 5) passes true.
    if (a.count() >= 1)
        t.setNoAddChr(text(a, 0).c_str(), a.count() < 2 || a.toLong(1) != 0);
    return Ret::ok();
}

// Assignments: the value becomes the method's arguments ("font" splits at
// commas into up to six texts) and the method of the same name runs.
template <int Id, bool Split> bool assign(Text& t, MemberArgs& a)
{
    // The format has one s for each text wanted. A single "s" makes the whole value one argument,
    // which is the count TEXT_CALL insists on; only the setter of font asks for Split, because its
    // method wants the parts separately.
    script::ARGS* args = LmlScript::GetArgument(Split ? "ssssss" : "s", a.value(0).get());
    // When GetArgument gives null the method still runs, with a default list, and its own count
    // test decides what happens.
    script::Argument list = args ? script::Argument(*args) : script::Argument();
    // Id is worked out from the name at compile time, so an assignment passes the same tests and
    // conversions as a script's call: bold="1" ends in setBold(flag(a, 0)), just as bold(1) does.
    t.script_callfunc(Id, list, nullptr);
    // Released only after the call, since list was made from *args and the method may still be
    // reading through it until it returns.
    LmlScript::DelArgs(args);
    // True whatever the method answered: a norun from font for a wrong number of parts is not
    // looked at, so the caller of assign is not told of it.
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
// Writes straight into the model and calls no setter of Text, so a property that needs more than
// the store has to use TEXT_CALL with a setter, as zoom does. The store is the call expression of
// TEXT_CALL, hence it runs only past the count and model tests.
#define TEXT_NUM(name, field) TEXT_CALL(name, t.getPara()->field = mtext::num(a, 0))
// name must be a string literal, as idOf(name) is a template argument worked out at compile time.
// The setter leads to the method of that id, so each name used here needs a method entry in the
// table as well.
#define TEXT_SET(name) M::setter(name, &mtext::assign<script::idOf(name), false>)

// Many names stand in the table twice, as a method for calls and as a setter for page attributes,
// and the setter only leads back to the method. setEditStartChr, CalcCursorPos, setNoAddChr,
// getCursorIndex, setCursorIndex and setZoom2 have no setter here, so this table lets them be
// called but not assigned. A new property needs both entries.
const script::MemberTable& Text::scriptMemberTable()
{
    // Built on the first call, which C++ lets only one thread do, and kept until the program ends.
    // Later calls return the same table, so callers may hold on to the reference.
    static const script::MemberTable table = script::MemberTable::make<Text, Item>({
        M::event("OnEnter", "() Enter was pressed in an editable text that does not take new lines (canenter 0)"),
        M::event("OnCtrlEnter", "() Ctrl+Enter was pressed in an editable text (canctrlenter 0)"),
        M::event("OnTab", "() Tab was pressed in an editable text that does not take tabs (after the keyboard moved on)"),
        M::event("OnEsc", "() Escape was pressed in an editable text"),
        M::event("OnInsertChar", "(code) a character is about to be typed in: answer 0 to keep it out"),
        M::event("OnKeyCharErr", "(code) a typed character was refused (setEditStartChr, setNoAddChr)"),
        M::method("font", [](Text& s, script::MemberArgs& a) { return mtext::font(s, a); }).doc("(face, width, size) the text's font (font=\"DejaVu Sans Mono,-1,18\" in a page)"),
        TEXT_CALL("txtunderline", t.setTxtunderline(mtext::num(a, 0))).doc("(on) underlined letters"),
        TEXT_CALL("italic", t.setItalic(mtext::num(a, 0))).doc("(on) slanted letters"),
        TEXT_CALL("bold", t.setBold(mtext::flag(a, 0))).doc("(on) bold letters"),
        TEXT_CALL("graytype", t.setGraytype(mtext::num(a, 0))).doc("(type) the letters' shading style (0: plain)"),
        TEXT_CALL("txtborder", t.setTxtborder(mtext::text(a, 0).c_str())).doc("(colour) outlines the letters in the colour"),
        TEXT_CALL("zoom", t.setZoom(mtext::num(a, 0))).doc("(percent) sizes the letters to a percentage of the font's size"),
        TEXT_CALL("appsrc", t.setAppsrc(mtext::text(a, 0).c_str())).doc("(text) adds the text at the end"),
        TEXT_CALL("insertsrc", t.setInsertsrc(mtext::text(a, 0).c_str())).doc("(text) types the text in at the caret"),
        TEXT_FLAG("autoenter", autoenter).doc("(on) long lines wrap onto the next at the item's width"),
        TEXT_CALL("xcenter", t.setXcenter(mtext::flag(a, 0))).doc("(on) centres the text across the item"),
        TEXT_CALL("xleft", t.setXleft()).doc("() the text against the left edge"),
        TEXT_CALL("xright", t.setXright()).doc("() the text against the right edge"),
        TEXT_CALL("ycenter", t.setYcenter(mtext::flag(a, 0))).doc("(on) centres the text from top to bottom"),
        TEXT_CALL("ytop", t.setYtop()).doc("() the text against the top"),
        TEXT_CALL("ybottom", t.setYbottom()).doc("() the text against the bottom"),
        TEXT_FLAG("password", password).doc("(on) typed letters show as *"),
        TEXT_FLAG("autoheight", autoheight).doc("(on) the item grows or shrinks to the height of its text"),
        TEXT_NUM("drawstartx", drawstartx).doc("(pixels) room kept free left of the text"),
        TEXT_NUM("drawstarty", drawstarty).doc("(pixels) room kept free above the text"),
        TEXT_NUM("drawendx", drawendx).doc("(pixels) room kept free right of the text"),
        TEXT_NUM("drawendy", drawendy).doc("(pixels) room kept free below the text"),
        TEXT_FLAG("onlynumber", onlynumber).doc("(on) only digits, \".\" and \"-\" can be typed"),
        TEXT_NUM("maxsize", maxsize).doc("(bytes) the most a player can type (0: no limit)"),
        TEXT_FLAG("delfirst", delfirst).doc("(on) over maxsize, the oldest letters go rather than the newest"),
        TEXT_NUM("xspace", xspace).doc("(pixels) more room between letters"),
        TEXT_NUM("yspace", yspace).doc("(pixels) more room between lines"),
        TEXT_CALL("choicebkcolor", t.setChoicebkcolor(mtext::text(a, 0).c_str())).doc("(colour) the background of selected text"),
        TEXT_CALL("choicecolor", t.setChoicecolor(mtext::text(a, 0).c_str())).doc("(colour) the colour of selected text"),
        TEXT_CALL("choicetxtborder", t.setChoicetxtborder(mtext::text(a, 0).c_str())).doc("(colour) the outline of selected letters"),
        TEXT_CALL("cursorcolor", t.setCursorcolor(mtext::text(a, 0).c_str())).doc("(colour) the caret's colour"),
        TEXT_CALL("cursordelay", t.setCursordelay(mtext::num(a, 0))).doc("(ms) how fast the caret blinks"),
        TEXT_FLAG("canenter", canenter).doc("(on) Enter types a new line (else it raises OnEnter)"),
        TEXT_FLAG("canctrlenter", canctrlenter).doc("(on) Ctrl+Enter types a new line (else it raises OnCtrlEnter)"),
        TEXT_FLAG("cantab", cantab).doc("(on) Tab types a tab (else it moves the keyboard to the next edit)"),
        M::method("setEditStartChr",
                  [](Text& t, script::MemberArgs& a)
                  {
                      // Written out because two statements run on the model, while TEXT_CALL is
                      // meant for a single expression.
                      return mtext::exactly(t, a, 1,
                                            [&](TextPara& p)
                                            {
                                                // The cast keeps the low eight bits, so the limit is
                                                // one byte from 0 to 255: 48 stays 48, and 304
                                                // becomes 48 too.
                                                p.editStartChr = static_cast<unsigned char>(a.toLong(0));
                                                // Traces the stored value rather than the argument,
                                                // so the log shows what the cast left.
                                                ixprobe::getInstance()->trace("设置EDIT 起始字符:%d\r\n",
                                                                              p.editStartChr);
                                            });
                  }).doc("(code) characters below this code cannot be typed"),
        M::method("selectall",
                  [](Text& t, script::MemberArgs& a)
                  {
                      return mtext::exactly(t, a, 1,
                                            [&](TextPara& p)
                                            {
                                                // The argument is read once and setSelectall is
                                                // given the stored field, so the model's flag and
                                                // the selection are set from the same value.
                                                p.selectall = mtext::flag(a, 0);
                                                t.setSelectall(p.selectall);
                                            });
                  }).doc("(on) selects the whole text (0: clears the selection)"),
        TEXT_FLAG("tabselectall", tabselectall).doc("(on) reaching an edit with Tab selects all its text"),
        M::method("CalcCursorPos",
                  [](Text& t, script::MemberArgs& a)
                  { return mtext::exactly(t, a, 0, [](TextPara& p) { p.CalcCursorPos(); }); }).doc("() places the caret again after the text or its layout changed"),
        TEXT_FLAG("saveselected", saveselected).doc("(on) an edit keeps its selection when it loses the keyboard"),
        TEXT_CALL("lostfocuschoicebkcolor", t.setLostfocuschoicebkcolor(mtext::text(a, 0).c_str())).doc("(colour) the background of selected text while the item does not have the keyboard"),
        TEXT_FLAG("noalpha", noalpha).doc("(on) the text is drawn opaque, whatever the item's alpha"),
        TEXT_FLAG("wheel", wheel).doc("(on) the mouse wheel scrolls a text that is not an edit"),
        TEXT_CALL("keyhome", t.KEY_Home(mtext::flag(a, 0))).doc("(whole) moves the caret to the start of the line (1: of the whole text)"),
        TEXT_CALL("keyend", t.KEY_End(mtext::flag(a, 0))).doc("(whole) moves the caret to the end of the line (1: of the whole text)"),
        TEXT_FLAG("ReadOnly", readOnly).doc("(on) the text can be selected and copied but not changed"),
        M::method("setNoAddChr", [](Text& s, script::MemberArgs& a) { return mtext::noAddChr(s, a); }).doc("(characters, replace) characters that cannot be typed; replace 0 adds them to those already barred"),
        TEXT_CALL("showcursor", t.SetShowCursor(mtext::flag(a, 0))).doc("(on) shows the caret"),
        TEXT_CALL("srcs", t.setSrcs(mtext::text(a, 0).c_str())).doc("(text) sets the text through the language table: a key there shows in the player's language"),
        M::method("getCursorIndex",
                  [](Text& t, script::MemberArgs& a)
                  {
                      // With arguments the answer is a plain ok that carries no index, so a script
                      // gets a position only from the empty call.
                      if (a.count() != 0)
                          return script::Ret::ok();
                      // The only answer in this table that carries a value; the other methods
                      // answer ok, or norun from font.
                      return script::Ret::integer(t.GetCursorIndex());
                  }).doc("() where the caret is, as a byte index into the text"),
        TEXT_CALL("setCursorIndex", t.getPara()->setCursorIndex(mtext::num(a, 0))).doc("(index) puts the caret at a byte index into the text"),
        TEXT_CALL("setZoom2", t.getPara()->zoomFactor = static_cast<float>(a.toDouble(0))).doc("(factor) scales the text's drawing by the factor"),

        M::setter("font", &mtext::assign<script::idOf("font"), true>).doc("\"face,width,size\" as font(face, width, size)"),
        TEXT_SET("txtunderline").doc("as txtunderline(on)"),
        TEXT_SET("italic").doc("as italic(on)"),
        TEXT_SET("bold").doc("as bold(on)"),
        TEXT_SET("graytype").doc("as graytype(type)"),
        TEXT_SET("txtborder").doc("as txtborder(colour)"),
        TEXT_SET("zoom").doc("as zoom(percent)"),
        TEXT_SET("appsrc").doc("as appsrc(text)"),
        TEXT_SET("insertsrc").doc("as insertsrc(text)"),
        TEXT_SET("autoenter").doc("as autoenter(on)"),
        TEXT_SET("xcenter").doc("as xcenter(on)"),
        TEXT_SET("xleft").doc("as xleft()"),
        TEXT_SET("xright").doc("as xright()"),
        TEXT_SET("ycenter").doc("as ycenter(on)"),
        TEXT_SET("ytop").doc("as ytop()"),
        TEXT_SET("ybottom").doc("as ybottom()"),
        TEXT_SET("password").doc("as password(on)"),
        TEXT_SET("autoheight").doc("as autoheight(on)"),
        TEXT_SET("drawstartx").doc("as drawstartx(pixels)"),
        TEXT_SET("drawstarty").doc("as drawstarty(pixels)"),
        TEXT_SET("drawendx").doc("as drawendx(pixels)"),
        TEXT_SET("drawendy").doc("as drawendy(pixels)"),
        TEXT_SET("onlynumber").doc("as onlynumber(on)"),
        TEXT_SET("maxsize").doc("as maxsize(bytes)"),
        TEXT_SET("delfirst").doc("as delfirst(on)"),
        TEXT_SET("xspace").doc("as xspace(pixels)"),
        TEXT_SET("yspace").doc("as yspace(pixels)"),
        TEXT_SET("choicebkcolor").doc("as choicebkcolor(colour)"),
        TEXT_SET("choicecolor").doc("as choicecolor(colour)"),
        TEXT_SET("choicetxtborder").doc("as choicetxtborder(colour)"),
        TEXT_SET("cursorcolor").doc("as cursorcolor(colour)"),
        TEXT_SET("cursordelay").doc("as cursordelay(ms)"),
        TEXT_SET("canenter").doc("as canenter(on)"),
        TEXT_SET("canctrlenter").doc("as canctrlenter(on)"),
        TEXT_SET("cantab").doc("as cantab(on)"),
        TEXT_SET("selectall").doc("as selectall(on)"),
        TEXT_SET("tabselectall").doc("as tabselectall(on)"),
        TEXT_SET("saveselected").doc("as saveselected(on)"),
        TEXT_SET("lostfocuschoicebkcolor").doc("as lostfocuschoicebkcolor(colour)"),
        TEXT_SET("noalpha").doc("as noalpha(on)"),
        TEXT_SET("wheel").doc("as wheel(on)"),
        TEXT_SET("keyhome").doc("as keyhome(whole)"),
        TEXT_SET("keyend").doc("as keyend(whole)"),
        TEXT_SET("ReadOnly").doc("as ReadOnly(on)"),
        TEXT_SET("showcursor").doc("as showcursor(on)"),
        TEXT_SET("srcs").doc("as srcs(text)"),
    });
    return table;
}
