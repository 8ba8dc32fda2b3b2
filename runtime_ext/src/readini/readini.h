#pragma once
// CReadIni ("ReadIni"): one value of an INI file in the runtime's folder,
// for scripts.
#include <string>

#include "item.h"
#include "scrivomembers.h"

class CReadIni : public Item
{
    LUMO_SCRIPT_CLASS(CReadIni, "CReadIni", Item, Item)
    SCRIVO_MEMBER_TABLE(CReadIni, Item)

public:
    CReadIni() = default;

    // The value of key in section of the file in the runtime's folder, at
    // most 63 characters; empty when the file, section or key is missing.
    // A file name that is absolute or climbs out of the folder ("..") is
    // refused with an empty value: scripts may read only the runtime's own
    // files.
    static std::string Get(const char* file, const char* section, const char* key);
};
