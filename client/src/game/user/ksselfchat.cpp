// ksSelf: chat information requests and answers, balance records, digit
// pairs.
#include "ksself.h"

void ksSelf::QueueChatInfo(int characterId)
{
    (void)characterId;
}

void ksSelf::FlushChatInfo() {}

void ksSelf::ApplyShareVlgExt(const char* answer, int length)
{
    (void)answer;
    (void)length;
}

void ksSelf::OBalance(const int32_t* values, int kind)
{
    (void)values;
    (void)kind;
}

int8_t ksSelf::GetDigitPair(int number, uint8_t n)
{
    (void)number;
    (void)n;
    return 0;
}
