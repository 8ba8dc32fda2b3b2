#pragma once
// What the up-offset timeline tells its owner: a rise or fall without
// gravity has started (its first segment is current) or has ended (it ran
// out, or was cleared or restarted while running). Operations in slot order.

class UpOffCallBack
{
public:
    virtual void OnUpOffStart() = 0;
    virtual void OnUpOffEnd() = 0;

protected:
    ~UpOffCallBack() = default;
};
