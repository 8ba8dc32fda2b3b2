#pragma once
// The start page's commands: texts "...#SCRIPT#name#arg..." handed in by a
// browser control, split into at most 8 fields and performed on the control's
// host window or by the launcher; replies go back as page calls of
// "mfcsetvalue". Only documents the launcher trusts are served.
#include <string>
#include <vector>

#include "webctrl.h"

namespace gatehouse
{
// The reply form of a text: backslashes become slashes; double quotes, line
// feeds and returns are escaped; the whole in double quotes. Double-byte
// characters are copied unchanged.
std::string QuoteForPage(const char* text);

// Runs "javascript:name(expression)" in the control's page; nothing while
// the exit stamp is set.
void CallPage(LM2WebCtrl* control, const char* name, const char* expression);

// The command behind the marker "#SCRIPT#" (double-byte aware); null when
// the text has none.
const char* FindCommand(const char* text);
// Splits a command at '#' (a lead byte and its trail byte are never taken
// as a separator). False when it holds more than 8 fields.
bool SplitCommand(const char* command, std::vector<std::string>& fields);

// True when commands of a document at this address are served: a file://
// document inside the program folder, or a document of an origin the
// installation trusts (qfxtrust.h) or of the origin of an http:// or
// https:// address on the launcher's command line.
bool TrustedDocument(const std::string& address);

// The one entry for command texts of a control.
void HandleScriptText(LM2WebCtrl* control, const char* text);
// Makes HandleScriptText the controls' command entry.
void InstallPageCommands();
// Forgets the last handled text (tests).
void ResetPageCommands();

// A launcher command (no marker, no repeat filter), as the download queue
// starts its next command.
void PerformLauncherCommand(LM2WebCtrl* control, const char* command);
// The text as the body of a JavaScript string literal.
std::string ScriptStringForPage(const char* text);
} // namespace gatehouse
