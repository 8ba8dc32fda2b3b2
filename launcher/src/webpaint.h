#pragma once
// Showing the browser controls' pages. The web engine is put behind the
// controls (loaded beside the program when the first page is to be shown),
// and each host window (the frame, a web window) has a painter: a Direct3D 9
// device of its own on which the pages of the host's visible controls are
// copied to where their windows lie and presented, whenever one of them has
// painted a new frame. Downloads a page asks the engine for go through the
// launcher's download service.
#include <string>

#include "wintypes.h"

class IDirect3DDevice9;

namespace web
{
class PageCanvas;
}

namespace gatehouse
{
class LM2WebCtrl;

// The browser controls made from now on show their pages with the web
// engine. The program asks for it; tests choose their back-ends themselves.
void UseWebEngine();
// Whether controls show pages with the web engine: it is asked for and it
// starts here (loaded on the first call that finds it asked for).
bool WebEngineReady();

// What a control's page draws into and takes input from; null for a page
// back-end that shows nothing.
web::PageCanvas* CanvasOf(LM2WebCtrl* control);

// Draws the pages of the host's visible controls and presents them. The
// frame is left alone once the runtime shows its window in it: the runtime
// draws there then.
void PaintHost(HWND host);
// The control is going: its texture goes too.
void ForgetControl(LM2WebCtrl* control);
// The host window is going: its painter goes.
void ForgetPainter(HWND host);
void ForgetPainters();
// The host window whose painter the device is, null for any other device
// (gamerun and tests keep the runtime's frames apart from the pages').
HWND PainterHostOf(IDirect3DDevice9* device);

// Where the engine's downloads go: the folder "download" in the program
// folder, under the name the page suggests made safe (no folders, no
// hidden names, never replacing a file). Empty when the page may not
// download (a page that may not call the launcher may not write into the
// installation either).
struct WebDownload
{
    std::string url;
    std::string path; // a program path
};
bool PlanWebDownload(const std::string& pageUtf8, const std::string& urlUtf8, const std::string& suggestedUtf8,
                     WebDownload* plan);
} // namespace gatehouse
