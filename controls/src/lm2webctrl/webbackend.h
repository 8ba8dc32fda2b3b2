#pragma once
// What shows the web controls' pages. The plug-in creates its browsers from
// a component table of its own, so the page back-end is chosen through it:
// the null view unless the runtime's host or a test installs another.
#include "lumo2ctrl_api.h"
#include "webview.h"

// Installs the maker (empty: the null view); showsPages as for
// web::SetPageBackendMaker.
LUMO2CTRL_API void LM2WebSetPageBackendMaker(web::BackendMaker maker, bool showsPages = true);
