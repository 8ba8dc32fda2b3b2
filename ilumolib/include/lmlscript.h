#pragma once
// LmlScript: the first level of the item class chain above the script
// engine's object. It binds an item to scripts and pages: running markup or
// gml in the item's context, importing and loading files, downloads.
#include <cstdint>

#include "lumo2_api.h"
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

    // Operations this level adds, in table order.
    // Fetches address into file; OnDownload reports it. The web client
    // overrides both.
    virtual void download(const char* address, const char* file, int number, int number2, long data);
    virtual void OnDownload(void* fileObject, const char* address, const char* file, int number, int number2,
                            const char* text);
    // Loads and runs a script or page file in this object.
    virtual void load(const char* file, int number);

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
    void _downloadok() { --m_downloading; }
    void _setDownloadByThread(uint8_t on) { m_downloadByThread = on; }

private:
    uint8_t m_getLml = 1;
    int16_t m_downloading = 0;
    uint8_t m_downloadByThread = 0;
};

// A member named by id and name for an owner script.
struct LUMO2_API FUNPARAM
{
    int id;
    const char* name;
    LmlScript* owner;
    FUNPARAM(int i, const char* n, LmlScript* o) : id(i), name(n), owner(o) {}
};
