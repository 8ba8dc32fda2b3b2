// Stands in for the table editor's dialog procedure until the editor is
// built: handles nothing.
#include "dbeditorproc.h"

INT_PTR DbTableEditorDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
