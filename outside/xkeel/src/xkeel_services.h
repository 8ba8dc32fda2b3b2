#pragma once
// The library's one object of each service, built on first use and never
// destroyed (other modules may use them from their static destructors).
class ixcallbackmgr;
class ixerrreport;
class ixkeel;
class ixmalloc;
class ixsystemTimer;

namespace xkeel
{
ixmalloc& mallocService();
ixkeel& keelService();
ixerrreport& errreportService();
ixsystemTimer& timerService();
ixcallbackmgr& callbackService();
} // namespace xkeel
