#pragma once
// The table editor's dialog procedure, which DbManage gives the debug tool
// as its "数据库" page.
#include "windialog.h"

INT_PTR DbTableEditorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
