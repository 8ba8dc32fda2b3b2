#pragma once
// LmlScript: the first level of the item class chain above the script
// engine's object. It binds an item to scripts and pages: running markup or
// gml in the item's context, importing and loading files, downloads.
#include <cstdint>

#include "lumo2_api.h"
#include "scriptvalue.h"
#include "scrivoobject.h"

class LUMO2_API LmlScript : public script::ScrivoObject
{
public:
    LmlScript() = default;
    LmlScript(const LmlScript& other) = default;
    LmlScript& operator=(const LmlScript& other) = default;
    ~LmlScript() override = default;

    // Reads the file through load (number 0); always true.
    bool runScriptFromeFile(const char* file) override
    {
        load(file, 0);
        return true;
    }

    // The engine reads every script and page through this: the name is
    // resolved as load resolves it (packages, memory files, built-in
    // resources, the current and base paths) and read through File. A block
    // from new[] with a zero after the bytes; null (and a trace) when the
    // file cannot be read.
    char* loadFile(const char* file, long& size) override;
    // The file system's base path.
    qfx_singlebyte::XString getBaseFilePath() override;
    // One trace line, cut at 9999 characters; a null format does nothing.
    void print(const char* format, ...) override;

    // Operations this level adds, in table order.
    // Fetches address (a web address or a file name) for function: web
    // addresses go to the web downloader, local names load in the
    // background when background (or the object's download-by-thread flag)
    // is set, else at once. The two numbers are not used. OnDownload
    // reports the result.
    virtual void download(const char* address, const char* function, int number, int number2,
                          long background);
    // A finished (status 100) or failed (status -1) download or load. With
    // function "load", pages and scripts run in this object (web ones only
    // from trusted origins); other files call "OnDownloaded" (address, file).
    virtual void OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                            const char* function);
    // Resolves the name and fetches it with the function "load".
    virtual void load(const char* file, int number);

    // True when nothing holds a reference to the object.
    bool canRelease() { return GetRef() == 0; }

    // Splits text (length bytes; negative: up to its zero) into at most 30
    // values, one per type letter: d and i integers, f 32-bit floats, s
    // text, v raw bytes; values are separated by commas, may be quoted, and
    // a '(' restarts the current value. The number of values, or -1 (with an
    // alert) for more than 30 letters.
    static int getParamByStr(const char* types, const char* text, script::VARDATA* values, int length);
    // A new argument list from one value: a text of at least two values
    // becomes one entry per value (s and v texts, i and d integers, f
    // doubles); anything else is the value itself; null gives an empty
    // list. The caller frees it with DelArgs. The third argument is not
    // used.
    static script::ARGS* GetArgument(const char* types, script::ScriptObject* value,
                                     script::ARGS* unused = nullptr);
    static void DelArgs(script::ARGS* args);

    // The web downloader's entry: true when it takes the address (a web
    // address) and will answer through OnDownload. Until one is installed
    // every address is refused, so only local files load.
    using WebDownloader = bool (*)(const char* address, LmlScript* object, const char* function,
                                   bool useCache);
    static void setWebDownloader(WebDownloader downloader);

    // Runs markup or gml text in this object; the result of the engine's
    // scripttxt.
    VREF lml(const char* text, const char* file = nullptr, bool flag = false) { return scripttxt(text, file, flag); }
    // Imports a script file; the result is dropped.
    void import(const char* file) { importScriptFomeFile(file); }

    // Whether the object takes part in the markup the tree collects for
    // saving (1 at construction).
    void setGetLml(bool on) { m_getLml = on ? 1 : 0; }
    bool isGetLml() const { return m_getLml != 0; }
    int getDownloadingCount() const { return m_downloading; }
    void _downloadstart() { ++m_downloading; }
    void _downloadok() { --m_downloading; }
    void _setDownloadByThread(uint8_t on) { m_downloadByThread = on; }

private:
    uint8_t m_getLml = 1;
    int16_t m_downloading = 0;
    uint8_t m_downloadByThread = 0;
    // The last file this object could not load: told once, not at every try.
    std::string m_failedLoad;
};

// A member named by id and name for an owner script.
struct LUMO2_API FUNPARAM
{
    int id;
    const char* name;
    LmlScript* owner;
    FUNPARAM(int i, const char* n, LmlScript* o) : id(i), name(n), owner(o) {}
};
