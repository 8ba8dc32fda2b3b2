// The two text file formats of the effect system, read with the controls'
// INI reader: composed-effect definition files (sections "eff1" to "eff20")
// and model side-settings files (sections "all" and "effalpha1" to
// "effalpha6"); and the matrix texts of the model links. Text-to-number
// conversions never fail: what is not a number reads 0.
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "d3dx9math.h"
#include "effect/efftools.h"
#include "inireader.h"
#include "kscutil.h"

namespace
{
float toFloat(const std::string& text)
{
    return float(std::atof(text.c_str()));
}
} // namespace

// Returns 0 and leaves out untouched when path is null or section "eff1" is missing. Otherwise it
// returns 1, even if "eff1" has no src and nothing is added. Items are appended, so earlier
// entries of out stay.
int EffTools::ParseComposeEff(const char* path, std::vector<ComposeEffItemDef>& out)
{
    if (!path)
        return 0;
    IniReader ini(path);
    if (!ini.FindSection("eff1"))
        return 0;
    // A key's value read as a float; the random key's default is the text of
    // its base key, so an absent random value equals the base value.
    auto pair = [&ini](const std::string& section, const char* key, const char* def, float& base, float& rand)
    {
        const std::string text = ini.GetString(section.c_str(), key, def);
        base = toFloat(text);
        rand = toFloat(ini.GetString(section.c_str(), (std::string("rand") + key).c_str(), text.c_str()));
    };
    for (int i = 1; i <= 20; ++i)
    {
        const std::string s = "eff" + std::to_string(i);
        ComposeEffItemDef d;
        d.sSrc = ini.GetString(s.c_str(), "src", "");
        // The sections must be numbered without gaps: if "eff3" has no src, "eff4" and later ones
        // are not read.
        if (d.sSrc.empty())
            break;
        // Gaps are allowed here, unlike between sections. With only src1 and src3 given, they land
        // at indexes 0 and 1, so the key's number is not kept.
        for (int k = 1; k <= 9; ++k)
        {
            std::string extra = ini.GetString(s.c_str(), ("src" + std::to_string(k)).c_str(), "");
            if (!extra.empty())
                d.vExtraSrc.push_back(std::move(extra));
        }
        d.sType = ini.GetString(s.c_str(), "type", "fmodel");
        d.sShader = ini.GetString(s.c_str(), "shader", "");
        d.iStart = ini.GetInt(s.c_str(), "start", 0);
        d.iLast = ini.GetInt(s.c_str(), "last", 100);
        d.iRand = ini.GetInt(s.c_str(), "isrand", 0);
        pair(s, "posx", "0", d.posx, d.randposx);
        pair(s, "posy", "0", d.posy, d.randposy);
        pair(s, "posz", "0", d.posz, d.randposz);
        pair(s, "scalex", "1", d.scalex, d.randscalex);
        pair(s, "scaley", "1", d.scaley, d.randscaley);
        pair(s, "scalez", "1", d.scalez, d.randscalez);
        pair(s, "rotatex", "0", d.rotatex, d.randrotatex);
        pair(s, "rotatey", "0", d.rotatey, d.randrotatey);
        pair(s, "rotatez", "0", d.rotatez, d.randrotatez);
        d.fMinDis = toFloat(ini.GetString(s.c_str(), "mindis", "5"));
        d.fMaxDis = toFloat(ini.GetString(s.c_str(), "maxdis", "10"));
        d.iBlood = ini.GetInt(s.c_str(), "blood", 0);

        const D3DXVECTOR3 scale(d.scalex, d.scaley, d.scalez);
        const D3DXVECTOR3 position(d.posx, d.posy, d.posz);
        D3DXQUATERNION rotation;
        // The arguments are yaw, pitch, roll, hence the order y, x, z. D3DX takes radians, and the
        // file's values go in unconverted.
        D3DXQuaternionRotationYawPitchRoll(&rotation, d.rotatey, d.rotatex, d.rotatez);
        // Scales first, then rotates, then moves, with the null centres meaning the origin. Only
        // the base values enter the matrix; the random ones stay in their own fields.
        D3DXMatrixTransformation(&d.mat, nullptr, nullptr, &scale, nullptr, &rotation, &position);
        out.push_back(std::move(d));
    }
    return 1;
}

int EffTools::ReadEffIni(const char* path, EffIniInfo& out)
{
    if (!path)
        return 0;
    IniReader ini(path);
    if (!ini.FindSection("all") && !ini.FindSection("effalpha1"))
        return 0;
    out.iCircle = ini.GetInt("all", "circle", 0);
    out.fSpeed = toFloat(ini.GetString("all", "speed", "1"));
    out.sSrc = ini.GetString("all", "src", "");
    for (int i = 1; i <= 6; ++i)
    {
        const std::string s = "effalpha" + std::to_string(i);
        EffIniStage stage;
        stage.fStart = toFloat(ini.GetString(s.c_str(), "start", "-1"));
        stage.fEnd = toFloat(ini.GetString(s.c_str(), "end", "-1"));
        stage.iLast = ini.GetInt(s.c_str(), "last", -1);
        // -1 is also the default of all three keys, so one absent key ends the list: without "end"
        // in "effalpha3" two stages are kept.
        if (std::fabs(stage.fStart + 1.0f) < 0.0001f || std::fabs(stage.fEnd + 1.0f) < 0.0001f || stage.iLast == -1)
            break;
        out.vStages.push_back(stage);
    }
    return 1;
}

void EffTools::AddEnvSuffix(std::string& fileName, int env)
{
    static const char* const suffixes[] = {"_mu", "_huo", "_xue", "_shui", "_sha", "_cao", "_shi"};
    // Indexes 0 to 6 are accepted; others leave the name as it is. The suffix goes at the very
    // end, so env 1 turns "tree" into "tree_huo", and an extension has to be added afterwards.
    if (env >= 0 && env < int(std::size(suffixes)))
        fileName += suffixes[env];
}

void EffTools::ParseMatrix(const char* text, K3Matrix4& out)
{
    // Set first, so that a null text or a count of pieces other than 16 leaves the identity.
    out = K3Matrix4::IDENTITY;
    if (!text)
        return;
    const std::vector<std::string> pieces = SplitString(text, ",", 0);
    if (pieces.size() != 16)
        return;
    // The text is row by row: piece 7 goes to m[1][3].
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = toFloat(pieces[size_t(i)]);
}
