// IPack: the data record of an inspected item, its attribute sums, the
// equipped rows, the server clock, the bindings and the save files.
#include "ipack.h"

#include <ctime>

IPack::IPack() : serverTime(int64_t(std::time(nullptr))), localTimeAtSync(serverTime) {}

IPack::~IPack() = default;

void IPack::OnCreated() { Item::OnCreated(); }

void IPack::_tagItemDataRow::Reset()
{
    playerItemRow = itemRow = itemExtendRow = itemLimitRow = itemQualityRow = itemPackageRow = {};
    tableRows.clear();
    props.Reset();
    ready = false;
}

void IPack::_tagItemDataRow::Init(int64_t, int32_t, int32_t, bool merge)
{
    Reset();
    props.mergeParts = merge;
}

int IPack::GetItemProp(ItemPropSum&, const _tagItemDataRow&, bool, bool) { return 0; }
void IPack::AddAttrPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag)
{
    sum.AddAttrPairs(text, bothFlag, extraFlag);
}

void IPack::AddSkillPairs(ItemPropSum& sum, const char* text, bool bothFlag, bool extraFlag)
{
    sum.AddSkillPairs(text, bothFlag, extraFlag);
}
int IPack::InitEquipList(int64_t) { return 1; }
int IPack::InitItemInfoList(int64_t, int64_t, int32_t, int32_t, bool, bool) { return 0; }
std::string IPack::SaveFileName(int64_t, const char*) { return {}; }
int IPack::SaveTableToFile(int64_t, const char*, const char*, const char*) { return kPackFail; }
int IPack::LoadFileToTable(int64_t, const char*) { return kPackFail; }

void IPack::SetPackTime(int64_t serverNow)
{
    serverTime = serverNow;
    localTimeAtSync = int64_t(std::time(nullptr));
}

int64_t IPack::GetServerNow() const { return int64_t(std::time(nullptr)) - localTimeAtSync + serverTime; }

void IPack::RegisterBindingArticle(const std::string&, int) {}
script::CFUNRESULT IPack::OnPackDataChange(const script::Argument&) { return script::CFUN_OK; }
