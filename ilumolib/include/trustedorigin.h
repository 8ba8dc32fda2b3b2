#pragma once
// Which web origins may hand the runtime pages and scripts to run.
//
// Files on disk, in packages, in memory files and built-in resources are
// always trusted. A web address (a scheme followed by "://", other than a
// package name) is trusted only when its scheme, host and port equal those
// of one listed origin; a longer host that merely begins with a listed one
// ("http://good.example.evil.net/") is not. The list is the value "origins"
// of the section [trust] in "lumo2.ini" beside the program: origins such as
// "https://res.example.com" or "http://127.0.0.1:8080", separated by commas,
// semicolons or blanks. It is empty by default, so no downloaded page or
// script runs until one is listed.
#include "lumo2_api.h"

// Whether a page or script fetched from address may run.
LUMO2_API bool lumoIsTrustedOrigin(const char* address);
// Whether address names something fetched from the web (not a file).
LUMO2_API bool lumoIsWebAddress(const char* address);
// Replaces the list (same form as the setting); null reads the setting
// again on the next check.
LUMO2_API void lumoSetTrustedOrigins(const char* list);
