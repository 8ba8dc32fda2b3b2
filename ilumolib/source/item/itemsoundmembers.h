#pragma once
// The script members of Item that send network calls (tos, tos_new, too,
// tog, toc, outAllShar, AutoNetFunToAllSub) and play sounds and media
// through the process-wide sound manager (snd, snd_stop, snd_volume,
// snd_pan, snd_loop, snd_max_volume, media_max_volume, media, media_file,
// media_play, media_resume, media_stop), as rows for Item's member table.
#include <vector>

#include "lumo2_api.h"
#include "scrivomembers.h"

LUMO2_API std::vector<script::MemberEntry> itemNetSoundMemberRows();
