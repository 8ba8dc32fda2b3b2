// The table control shell.
#include "lm2tablectrl.h"

// Copies take nothing from their source, and both creation hooks forward to base implementations.
LM2TableCtrl::LM2TableCtrl(const LM2TableCtrl&) : Item()
{
}

LM2TableCtrl& LM2TableCtrl::operator=(const LM2TableCtrl&)
{
    return *this;
}

void LM2TableCtrl::OnCreat()
{
    ItemSystem::OnCreat();
}

void LM2TableCtrl::OnCreated()
{
    Item::OnCreated();
}
