// LmlScript: the script binding's defaults. Downloads come with the web
// client; loading runs the file through the engine.
#include "lmlscript.h"

void LmlScript::download(const char*, const char*, int, int, long) {}

void LmlScript::OnDownload(void*, const char*, const char*, int, int, const char*) {}

void LmlScript::load(const char* file, int) { script::ScrivoObject::runScriptFromeFile(file); }
