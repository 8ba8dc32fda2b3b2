#pragma once
// The UI texture dump of the 3D device's UI driver: while it is on, every
// texture the driver binds is written once as a TGA file, numbered from 1
// in the order of first binding. The file name pattern is "UITexFile" of
// [lumo3d] in the runtime's INI file, default "UITex%d.tga" in the current
// folder; its first "%d" takes the number. Main thread only.
#include <set>
#include <string>

#include "d3d9.h"

class UIR_TextureDump
{
public:
    // The pattern of the runtime's INI file beside the program.
    UIR_TextureDump();
    explicit UIR_TextureDump(std::string pattern) : m_pattern(std::move(pattern)) {}

    // Turning it on after it was off starts the numbering over at 1.
    void SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled; }
    // Writes the texture when the dump is on and it was not written since
    // the dump went on: D3D_OK or the save's error (the number is used
    // either way). S_FALSE when nothing was to be written.
    HRESULT OnBind(IDirect3DBaseTexture9* texture);

    // The pattern with its first "%d" replaced by n; other characters,
    // '%' included, are kept as they are (the pattern is a setting, never a
    // format). Without "%d" the number goes before the extension.
    static std::string FileName(const std::string& pattern, int n);
    static constexpr const char* kDefaultPattern = "UITex%d.tga";

private:
    std::string m_pattern;
    bool m_enabled = false;
    int m_next = 1;
    std::set<IDirect3DBaseTexture9*> m_written;
};
