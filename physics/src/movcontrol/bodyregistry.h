#pragma once
// The process's registered physics bodies: every "PhyBody" joins when it is
// created and leaves when it is deleted; the frame driver collects from it
// the movement controllers to step. Made by the plug-in's start before the
// physics manager and destroyed after it. Main thread only.
#include <vector>

class CTestBody;
class MovControl;

class BodyRegistry
{
public:
    // Traces "已经存在这个对象了" and changes nothing for a body already in.
    void Add(CTestBody* body);
    // The last body takes the removed one's place; nothing when absent.
    void Remove(CTestBody* body);
    // Empties out, then appends the controller of every body, in order,
    // that is not hidden and has one.
    void CollectMovers(std::vector<MovControl*>& out) const;

    const std::vector<CTestBody*>& Bodies() const { return bodies; }

private:
    std::vector<CTestBody*> bodies;
};

BodyRegistry& TheBodyRegistry();
