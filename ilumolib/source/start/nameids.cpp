// The script vocabulary interned at load, by class: the names a class's
// script_callfunc and script_setvalue both compare, then those only its
// script_callfunc compares, then those only its script_setvalue compares,
// then those its script_getvalue and other readers compare.
#include "nameids.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "system.h"

namespace
{
// Turns a fixed table of class and member names into ids once, while the library loads, and lets
// other code list them or look one up. Each row of kVocabulary goes through System::hascord, and
// the result is kept with its two names in g_interned, in table order. That vector is const, so
// after loading the lookups only read it and need no lock. Code that runs during start-up in
// another source file must not call these functions before g_interned has been built. To add a
// name, add a row; nothing else here needs changing.
struct Row
{
    // Part of the lookup key only. It is not handed to hascord, so rows such as "src" under Item
    // and "src" under Images ask for their ids with the same arguments.
    const char* className;
    // The exact spelling scripts use. Case matters: Item has both "new" and "NEW", and Item2D has
    // both "bgcolor" and "bgColor", each with a row of its own.
    const char* name;
};

// clang-format off
constexpr Row kVocabulary[] = {
    // Item
    {"Item", "tos"}, {"Item", "tos_new"}, {"Item", "setFocus"}, {"Item", "focus"}, {"Item", "BASEPATH"},
    {"Item", "src"}, {"Item", "setsrc"}, {"Item", "group"}, {"Item", "setgroup"}, {"Item", "drag"},
    {"Item", "setdrag"}, {"Item", "exit"}, {"Item", "timer"}, {"Item", "settimer"}, {"Item", "killtimer"},
    {"Item", "cursor"}, {"Item", "setcursor"}, {"Item", "name"}, {"Item", "setname"}, {"Item", "delaydel"},
    {"Item", "del"}, {"Item", "alert"}, {"Item", "print"}, {"Item", "fly"}, {"Item", "fly2"},
    {"Item", "snd_max_volume"}, {"Item", "snd_volume"}, {"Item", "snd_pan"}, {"Item", "snd_loop"},
    {"Item", "snd"}, {"Item", "snd_stop"}, {"Item", "media_max_volume"}, {"Item", "media"},
    {"Item", "media_file"}, {"Item", "media_play"}, {"Item", "media_resume"}, {"Item", "media_stop"},
    {"Item", "too"}, {"Item", "toc"}, {"Item", "AutoNetFunToAllSub"}, {"Item", "flyto"},
    {"Item", "setParamTimer"}, {"Item", "printf"}, {"Item", "SETSERVER"}, {"Item", "replaceSrc"},
    {"Item", "funtosub"}, {"Item", "LUMOSETLOG"}, {"Item", "movetocursor"}, {"Item", "outAllShar"},
    {"Item", "find"}, {"Item", "delallchild"}, {"Item", "id"}, {"Item", "capturemouse"}, {"Item", "SaveRecord"},
    {"Item", "parent"}, {"Item", "CSSCLASS"}, {"Item", "class"}, {"Item", "new"}, {"Item", "hscroll"},
    {"Item", "vscroll"}, {"Item", "objecttype"}, {"Item", "enablechild"}, {"Item", "scroll"}, {"Item", "LUMOLOG"},
    {"Item", "LUMOOPENLOG"}, {"Item", "CHECKUPDATEDELAY"},
    {"Item", "toEncode"}, {"Item", "unEncode"}, {"Item", "scriptprcallsub"}, {"Item", "scriptprcallsub2"},
    {"Item", "scriptprc"}, {"Item", "timer2"}, {"Item", "settimer2"}, {"Item", "tog"}, {"Item", "funtoallsub"},
    {"Item", "NEW"}, {"Item", "SaveToFile"}, {"Item", "OpenWeb"},
    {"Item", "enableupdate"},
    // Item2D
    {"Item2D", "pos"}, {"Item2D", "setpos"}, {"Item2D", "setoffset"}, {"Item2D", "offset"},
    {"Item2D", "moveview"}, {"Item2D", "moveviewto"}, {"Item2D", "border"}, {"Item2D", "bkcolor"},
    {"Item2D", "setbkcolor"}, {"Item2D", "bgcolor"}, {"Item2D", "bgColor"}, {"Item2D", "setbgcolor"},
    {"Item2D", "size"}, {"Item2D", "setsize"}, {"Item2D", "fillimg"}, {"Item2D", "sizeex"},
    {"Item2D", "setsizeex"}, {"Item2D", "halign"}, {"Item2D", "sethalign"}, {"Item2D", "valign"},
    {"Item2D", "setvalign"}, {"Item2D", "color"}, {"Item2D", "setcolor"}, {"Item2D", "alpha"},
    {"Item2D", "setalpha"}, {"Item2D", "visible"}, {"Item2D", "setvisible"}, {"Item2D", "show"},
    {"Item2D", "zoom"}, {"Item2D", "zoomto"}, {"Item2D", "rotate"}, {"Item2D", "scrollto"}, {"Item2D", "width"},
    {"Item2D", "height"}, {"Item2D", "enableclip"}, {"Item2D", "zindex"}, {"Item2D", "z-index"},
    {"Item2D", "bksize"}, {"Item2D", "enablerepaintctrl"}, {"Item2D", "font"}, {"Item2D", "SmoothScroll"},
    {"Item2D", "_isrect"}, {"Item2D", "left"}, {"Item2D", "display"}, {"Item2D", "top"}, {"Item2D", "align"},
    {"Item2D", "bordercolor"}, {"Item2D", "style"}, {"Item2D", "graytype"}, {"Item2D", "txtborder"},
    {"Item2D", "text-anti"}, {"Item2D", "anti"}, {"Item2D", "pos3d"}, {"Item2D", "moveTo"},
    {"Item2D", "showscrollbar"}, {"Item2D", "leftscrollbar"}, {"Item2D", "bottommargin"},
    {"Item2D", "margin-bottom"}, {"Item2D", "margin_bottom"}, {"Item2D", "rightmargin"},
    {"Item2D", "margin-right"}, {"Item2D", "margin_right"}, {"Item2D", "topmargin"}, {"Item2D", "margin-top"},
    {"Item2D", "margin_top"}, {"Item2D", "leftmargin"}, {"Item2D", "margin-left"}, {"Item2D", "margin_left"},
    {"Item2D", "creategraph"}, {"Item2D", "repaint"}, {"Item2D", "move"}, {"Item2D", "clipani"},
    {"Item2D", "addaniframe"}, {"Item2D", "autoscale"},
    {"Item2D", "keycolor"}, {"Item2D", "background"}, {"Item2D", "flip"}, {"Item2D", "OnMouseOut"},
    {"Item2D", "OnMouseOver"}, {"Item2D", "OnMouseUpL"}, {"Item2D", "OnRBDClick"}, {"Item2D", "OnLBDClick"},
    {"Item2D", "OnMouseDownR"}, {"Item2D", "regprc"}, {"Item2D", "OnMouseDownL"}, {"Item2D", "OnMouseUpR"},
    // ItemSystem
    {"ItemSystem", "delAllSubBySubName"}, {"ItemSystem", "appendString"}, {"ItemSystem", "delAllSubByName"},
    {"ItemSystem", "enableUpdate"}, {"ItemSystem", "checkUpdateSpeed"},
    // Sound
    {"Sound", "volume"},
    // Window: the nine method names made at start-up, then its property
    // writes.
    {"Window", "wndsize"}, {"Window", "wndborder"}, {"Window", "title"}, {"Window", "onlysystemwnd"},
    {"Window", "fps"}, {"Window", "centerToScreen"}, {"Window", "load"}, {"Window", "STOPAUTOLOADDLL"},
    {"Window", "GetProcessName"}, {"Window", "softinfo"}, {"Window", "opensystemwnd"}, {"Window", "autouiscale"},
    // ScrollBar
    {"ScrollBar", "setscrollbartype"}, {"ScrollBar", "scrollOnMouseUpL"}, {"ScrollBar", "scroll"},
    // XIo
    {"XIo", "printiomsg"}, {"XIo", "NoAcceptDelayTime"}, {"XIo", "getopendef"}, {"XIo", "ping"}, {"XIo", "open"},
    // Text
    {"Text", "font"}, {"Text", "txtunderline"}, {"Text", "italic"}, {"Text", "bold"}, {"Text", "graytype"},
    {"Text", "txtborder"}, {"Text", "zoom"}, {"Text", "appsrc"}, {"Text", "insertsrc"}, {"Text", "autoenter"},
    {"Text", "xcenter"}, {"Text", "xleft"}, {"Text", "xright"}, {"Text", "ycenter"}, {"Text", "ytop"},
    {"Text", "ybottom"}, {"Text", "password"}, {"Text", "autoheight"}, {"Text", "drawstartx"},
    {"Text", "drawstarty"}, {"Text", "drawendx"}, {"Text", "drawendy"}, {"Text", "onlynumber"},
    {"Text", "maxsize"}, {"Text", "delfirst"}, {"Text", "xspace"}, {"Text", "yspace"}, {"Text", "choicebkcolor"},
    {"Text", "choicecolor"}, {"Text", "choicetxtborder"}, {"Text", "cursorcolor"}, {"Text", "cursordelay"},
    {"Text", "canenter"}, {"Text", "canctrlenter"}, {"Text", "cantab"}, {"Text", "showcursor"},
    {"Text", "selectall"}, {"Text", "tabselectall"}, {"Text", "saveselected"}, {"Text", "lostfocuschoicebkcolor"},
    {"Text", "noalpha"}, {"Text", "wheel"}, {"Text", "keyhome"}, {"Text", "keyend"}, {"Text", "ReadOnly"},
    {"Text", "setNoAddChr"}, {"Text", "setEditStartChr"}, {"Text", "srcs"}, {"Text", "REGUSEKEY"},
    // Edit
    {"Edit", "hot"}, {"Edit", "readonly"},
    // Images
    {"Images", "size"}, {"Images", "setsize"}, {"Images", "sizeex"}, {"Images", "setsizeex"},
    {"Images", "setanispeed"}, {"Images", "anispeed"}, {"Images", "setaniindex"}, {"Images", "aniindex"},
    {"Images", "startani"}, {"Images", "resetsize"}, {"Images", "src"}, {"Images", "alt"}, {"Images", "aniloops"},
    {"Images", "filesz"}, {"Images", "setSrcByThread"}, {"Images", "resizeTo"}, {"Images", "setShader"},
    {"Images", "rblueborder"}, {"Images", "gblueborder"},
    // TypeSet2
    {"TypeSet2", "appendHtml"}, {"TypeSet2", "enableselect"}, {"TypeSet2", "enableedit"},
    {"TypeSet2", "enablesystemmenu"}, {"TypeSet2", "CharClass"},
    // Web2, WebFont, SurroundConfig, iframe, WebA, DirManage
    {"Web2", "setborder"}, {"Web2", "border"},
    {"WebFont", "text"}, {"WebFont", "color"}, {"WebFont", "txtborder"},
    {"SurroundConfig", "Type"}, {"SurroundConfig", "EyeDistance"}, {"SurroundConfig", "FocusDistance"},
    {"SurroundConfig", "LeftEyeColor"}, {"SurroundConfig", "RightEyeColor"}, {"SurroundConfig", "UiEyeDistance"},
    {"iframe", "scroll"}, {"iframe", "leftscrollbar"}, {"iframe", "appendhtml"},
    {"WebA", "href"}, {"WebA", "target"},
    {"DirManage", "downloadfrom"}, {"DirManage", "pathoflpk"}, {"DirManage", "lpk"}, {"DirManage", "downloaddir"},
    // The class id Item2D's events pass to ISTHISCLASS.
    {"Item2D", "CharClass"},
};
// clang-format on

std::vector<lumo2::InternedName> intern()
{
    // Runs as the initialiser of g_interned, before main or while the library is being loaded, so
    // System::hascord has to work that early. The table itself is constexpr and therefore ready
    // before any such initialiser runs.
    std::vector<lumo2::InternedName> names;
    // The final size is known from the table, so the vector is allocated once and does not move
    // its elements while it is filled.
    names.reserve(std::size(kVocabulary));
    // The order of the rows is both the order in which hascord is called and the order of the
    // finished list: row 0 becomes element 0. A row put in the middle shifts the index of all that
    // follow, so callers should find entries by name and not by a fixed position.
    for (const Row& row : kVocabulary)
        names.push_back({row.className, row.name, System::hascord(row.name, -1)});
    return names;
}

// Interned once, while the library loads.
const std::vector<lumo2::InternedName> g_interned = intern();
} // namespace

namespace lumo2
{
// Gives direct access to the whole list without copying it. The pointer leads into g_interned, so
// the caller must not free it, and it stays valid until the library's static objects are
// destroyed. The entries are not sorted and have no end marker, so walking them needs the count.
const InternedName* internedNames(size_t* count)
{
    // The count is optional; a caller that passes null gets only the pointer.
    if (count)
        *count = g_interned.size();
    return g_interned.data();
}

// Finds the id of one name under one class, comparing both exactly. Inheritance plays no part:
// "alpha" is listed under Item2D and not under Images, so asking for it with "Images" gives 0.
// Each call walks the list from the start and compares strings, so code that needs an id often
// should look it up once and keep it.
int internedId(const char* className, const char* name)
{
    // strcmp must not be given a null pointer, so a missing class or name is answered as not
    // found.
    if (!className || !name)
        return 0;
    // The class is compared first, and the name only when the class matches. If a pair were listed
    // twice, the first row would win.
    for (const InternedName& n : g_interned)
        if (std::strcmp(n.className, className) == 0 && std::strcmp(n.name, name) == 0)
            return n.id;
    // Zero stands for no such entry. A caller should test for it before comparing ids, or two
    // names that are both unknown would look equal.
    return 0;
}
} // namespace lumo2
