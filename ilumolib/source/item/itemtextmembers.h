#pragma once
// Item's text-encoding members (toEncode, unEncode, toHtmlString,
// toNormalHtml) as rows of Item's member table.
#include <vector>

#include "item.h"
#include "scrivomembers.h"

LUMO2_API std::vector<script::MemberEntry> itemTextMemberRows();
