#pragma once
// The table editor: a developer's dialog page onto the in-memory database.
// It lists the rows of a chosen table in a report list, sorts them by any
// column, filters them by a condition, asks for a reload, and edits a field
// in place (any field but the key), writing it through the database's save.
//
// DbManage hands the page to the debug service once per process:
//   ixprobe::getInstance()->AddDebugDialog(g_hLumo2exInstance, "数据库", kDbEditDialogId,
//                                          reinterpret_cast<void*>(DbEditProc));
// The service creates the dialog from the template registered under this
// plug-in's module instance and sends it its messages, all on one thread
// (the thread that loaded the database).
#include "lumo2ex_api.h"
#include "windialog.h"
#include "winlistview.h"
#include "wintypes.h"

// The number of the editor's dialog template in this plug-in's module.
constexpr int kDbEditDialogId = 101;

// Registers the template under the module instance; the plug-in's entry
// does it when the library is loaded.
void DbEditRegisterTemplate(HINSTANCE module);
// The module instance the template was registered under (null before).
LUMO2EX_API HINSTANCE DbEditModule();

// The dialog procedure.
LUMO2EX_API INT_PTR DbEditProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// The call-window-procedure hook of the dialog's thread: commits a cell edit
// when its button is pressed.
LUMO2EX_API LRESULT DbEditHook(int code, WPARAM wParam, LPARAM lParam);
// The list's sort comparison (LVM_SORTITEMSEX): the items' texts in the
// column, shorter first, equal lengths by bytes; reversed when the column
// was sorted again.
LUMO2EX_API int DbEditCompare(LPARAM first, LPARAM second, LPARAM column);

// The control numbers of the template.
enum DbEditControl : int
{
    kDbEditDatabase = 1001,
    kDbEditTable = 1002,
    kDbEditCondition = 1003,
    kDbEditSearch = 1004,
    kDbEditReload = 1020,
};
