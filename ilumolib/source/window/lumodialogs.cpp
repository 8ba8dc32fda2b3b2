// The runtime's dialog templates: the developer page (109) and the empty
// page that debug pages fill with native controls (111).
#include "window.h"
#include "wincontrols.h"
#include "windialog.h"

namespace
{
constexpr DWORD kEdit = 0x4 | 0x40 | 0x1000 | WS_VSCROLL | WS_TABSTOP; // multi-line, scrolling, returns
constexpr DWORD kLine = 0x80 | WS_TABSTOP;                            // one line, scrolling
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

// Along the top: the label, the input box, search and open; below them the
// output box; along the bottom the report buttons and switches.
const DLGITEMDEF kDeveloperPage[] = {
    {"STATIC", "当前行文件", -1, 0, 0, 2, 3, 40, 9},
    {"EDIT", "", 2041, kLine, WS_EX_CLIENTEDGE, 44, 1, 200, 12},
    {"BUTTON", "搜索", 2043, kButton, 0, 248, 1, 40, 12},
    {"BUTTON", "打开文件", 2040, kButton, 0, 292, 1, 50, 12},
    {"EDIT", "", 2036, kEdit, WS_EX_CLIENTEDGE, 0, 15, 356, 185},
    {"BUTTON", "活动", 2033, kButton, 0, 7, 204, 24, 13},
    {"BUTTON", "可视", 2037, kButton, 0, 34, 204, 24, 13},
    {"BUTTON", "内存", 2034, kButton, 0, 62, 204, 24, 13},
    {"BUTTON", "文件", 2035, kButton, 0, 91, 204, 24, 13},
    {"BUTTON", "性能分析全部", 2045, kCheck, 0, 125, 204, 66, 13},
    {"BUTTON", "IO性能", 2046, kCheck, 0, 187, 204, 66, 13},
    {"BUTTON", "清除文件缓存", 2042, kButton, 0, 290, 204, 53, 13},
};

const DLGTEMPLATEDEF kDeveloperDialog = {
    WS_CHILD | WS_VISIBLE, 0, 356, 222, "MS Shell Dlg", 8, kDeveloperPage,
    static_cast<int>(sizeof kDeveloperPage / sizeof kDeveloperPage[0])};

const DLGTEMPLATEDEF kEmptyPage = {WS_CHILD | WS_VISIBLE, WS_EX_TRANSPARENT, 316, 181, "MS Shell Dlg", 8, nullptr, 0};
} // namespace

void registerLumoDialogs()
{
    const HINSTANCE instance = Window::gethInstance();
    RegisterDialogResource(instance, kDebugPageDialog, &kDeveloperDialog);
    RegisterDialogResource(instance, 111, &kEmptyPage);
}
