/*
 * Saves bound textures as numbered TGA files. The set of pointers already written decides what is
 * new, and the counter moves on only for those.
 */
#include "uirtexdump.h"

#include "d3dx9tex.h"
#include "qfxmodule.h"
#include "winprofile.h"

UIR_TextureDump::UIR_TextureDump()
{
    char value[260] = {};
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    GetPrivateProfileStringA("lumo3d", "UITexFile", kDefaultPattern, value, sizeof value, ini.c_str());
    // The call supplies the default only for a missing key; a key that is present but empty gives
    // an empty string, caught here.
    m_pattern = value[0] ? value : kDefaultPattern;
}

void UIR_TextureDump::SetEnabled(bool on)
{
    if (on && !m_enabled)
    {
        m_next = 1;
        m_written.clear();
    }
    m_enabled = on;
}

HRESULT UIR_TextureDump::OnBind(IDirect3DBaseTexture9* texture)
{
    // The insert comes last, so a texture bound while the dump is off is not marked as written.
    if (!m_enabled || !texture || !m_written.insert(texture).second)
        return S_FALSE;
    const std::string name = FileName(m_pattern, m_next++);
    return D3DXSaveTextureToFileA(name.c_str(), D3DXIFF_TGA, texture, nullptr);
}

std::string UIR_TextureDump::FileName(const std::string& pattern, int n)
{
    const std::string number = std::to_string(n);
    const size_t at = pattern.find("%d");
    if (at != std::string::npos)
        return pattern.substr(0, at) + number + pattern.substr(at + 2);
    const size_t slash = pattern.find_last_of("/\\");
    const size_t dot = pattern.rfind('.');
    // A dot in a folder name is no extension: "shots.1/page" with 3 gives "shots.1/page3".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return pattern.substr(0, dot) + number + pattern.substr(dot);
    return pattern + number;
}
