#pragma once
// LM3D_HwChecker ("DisplayCardChk"): lets start-up scripts look at the
// display adapter before the 3D device exists (its identity, shader
// versions and local video memory) and remember a check result across
// runs in "VcChkRet.dat" beside the program: the adapter's 16-byte device
// identifier, then the script's 32-bit result code, little-endian. Works on
// its own Direct3D object, made at the first question. Main thread only.
#include <cstdint>
#include <string>

#include "d3d9.h"
#include "item.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LUMO3D_API LM3D_HwChecker : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_HwChecker, Item)

public:
    LM3D_HwChecker();
    LM3D_HwChecker(const LM3D_HwChecker&) = delete;
    LM3D_HwChecker& operator=(const LM3D_HwChecker&) = delete;
    ~LM3D_HwChecker() override;

    // 1 when the stored result differs from (adapter, code) or cannot be
    // read, 0 when it matches.
    int CmpInfo(int32_t code);
    // 1 when the file was written.
    int SaveInfo(int32_t code);
    // The local video memory in kilobytes; -1 when unknown.
    long VideoMemoryKB();

    // The file beside the program whose path is given (the name alone for
    // an empty path or one without a folder).
    static std::string ResultPathFor(const std::string& programPath);
    const std::string& get_ResultPath() const { return m_strResultPath; }
    void set_ResultPath(const std::string& path) { m_strResultPath = path; }
    // The Direct3D object, made on first use; null when it cannot be.
    IDirect3D9* get_D3D();

private:
    bool Identifier(D3DADAPTER_IDENTIFIER9& out);

    IDirect3D9* m_pD3D = nullptr;
    bool m_bD3DTried = false;
    std::string m_strResultPath;
};
