#pragma once
// Which web origins may hand the runtime pages and scripts to run.
//
// Files on disk, in packages, in memory files and built-in resources are
// always trusted. A web address (a scheme followed by "://", other than a
// package name) is trusted only when its origin is one the installation
// lists ("origins" of [trust] in "lumo2.ini" beside the program; empty by
// default, so no downloaded page or script runs until one is listed). The
// list and its reading are the core's (qfxtrust.h), one for the process.
#include "lumo2_api.h"

// Whether a page or script fetched from address may run.
LUMO2_API bool lumoIsTrustedOrigin(const char* address);
// Whether address names something fetched from the web (not a file).
LUMO2_API bool lumoIsWebAddress(const char* address);
// Whether a downloaded file of this name is run when it is loaded: a
// script (".gml") or a page (".lml", ".htm"), the name anywhere in it.
LUMO2_API bool lumoNamesScriptOrPage(const char* name);
// Whether a download of address may follow a redirect to next. For what
// may run, every hop stays on the first address's origin or goes to a
// trusted one, so a script or page is only ever read from a trusted
// address, or from the origin it was asked from (and then judged as that).
// A refused hop is traced.
LUMO2_API bool lumoMayFollowRedirect(const char* address, const char* next);
// Replaces the list (same form as the setting); null reads the setting
// again on the next check.
LUMO2_API void lumoSetTrustedOrigins(const char* list);
