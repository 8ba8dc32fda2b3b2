#pragma once
// The byte forms of the state machine's network messages, apart from the
// machine: the readers of the server's orders and the writers of what the
// machine sends. Payloads come from the network, so every reader looks at
// no byte beyond the length it is given, answers nothing for a payload
// shorter than its fields, and reads a text up to its terminator or the
// end of the payload, whichever comes first. Integers are 32-bit
// little-endian unless a field says otherwise; halves are IEEE binary16.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fsmnet
{
// Text up to its zero or the end of the payload (empty for no payload).
std::string_view ReadText(const char* data, size_t length);

// "_stocAIEvent": the value for the AI, then the event's name.
struct AIEventMsg
{
    int32_t value = 0;
    std::string_view name;
};
std::optional<AIEventMsg> ReadAIEvent(const char* data, size_t length);

// "_StartEmiiterAtk": the emitter and its argument.
struct EmitterAtkMsg
{
    int32_t emitterId = 0;
    int32_t argument = 0;
};
std::optional<EmitterAtkMsg> ReadEmitterAtk(const char* data, size_t length);

// "_SetTriggerTmP": interval, step, limit and the start flag (above 0: the
// trigger starts now).
struct TriggerTimeMsg
{
    int32_t interval = 0;
    int32_t step = 0;
    int32_t limit = 0;
    int32_t start = 0;
};
std::optional<TriggerTimeMsg> ReadTriggerTime(const char* data, size_t length);

// "tocFaceToSO": a role id as decimal text. Text that is no number (or a
// number beyond 32 bits) gives nothing.
std::optional<int32_t> ReadFaceRole(const char* data, size_t length);

// "_stocCreateEff": the effect's two numbers.
struct CreateEffMsg
{
    int32_t a = 0;
    int32_t b = 0;
};
std::optional<CreateEffMsg> ReadCreateEff(const char* data, size_t length);
// The game script the order runs: EffMgr.CreateEff(a,b);
std::string CreateEffScript(const CreateEffMsg& msg);

// "_stocAwaitState": the stand-by value.
std::optional<int32_t> ReadAwaitState(const char* data, size_t length);

// "_stocSetSkillState": the set group's name.
inline std::string_view ReadSkillGroupName(const char* data, size_t length) { return ReadText(data, length); }

// The "M0" sync record: 12 bytes, 16 for an NPC body (its two switch
// factors follow).
constexpr size_t kSyncRecordSize = 12;
constexpr size_t kNpcSyncRecordSize = 16;
struct SyncRecord
{
    uint16_t sequence = 0;
    int16_t index = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0; // degrees
    bool npc = false;
    float factor1 = 1.0f, factor2 = 1.0f;
};
// Writes the record to out (room for kNpcSyncRecordSize bytes); its size.
size_t WriteSyncRecord(const SyncRecord& record, uint8_t* out);

// "_SendSkillState": int16 state index, int32 skill key, int32 skill group.
constexpr size_t kSkillStateSize = 10;
void WriteSkillState(int16_t index, int32_t key, int32_t group, uint8_t* out);
} // namespace fsmnet
