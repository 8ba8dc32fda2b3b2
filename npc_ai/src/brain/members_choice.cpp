// Plan choice by weight and range, intents and short memory.
#include "brain/newai4.h"

void NewAI4::AddChoiceMembers(MemberRows& rows)
{
    (void)rows;
}
