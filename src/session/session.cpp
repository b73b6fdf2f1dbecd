// The session record's initial values.
#include "session/session.h"

// Gives a session record its starting values, tells whether it is a vault session and works out
// its largest data block. init frees what the unique_ptr members hold but merely nulls raw
// pointers such as `client` and `dev`.
void ss::init() {
    protocol = 0;
    client = nullptr;
    rpcsts = 0;
    type = 0;
    cd = condef{};
    log = logopt{};
    progress = nullptr;
    sendsize = 0;
    recvsize = 0;
    maxdata = 0;
    status = statusdef{};
    statusvalid = 0;
    devmode = 0;
    dev = nullptr;
    workdir.clear();
    task[0] = '\0';
    devclass = 0;
    devkind = 0;
    devname[0] = '\0';
    voltime = NULL_ISOTIME;
    sidf = nullptr;
    devopt = ::devopt{};
    fsearch = nullptr;
    name.clear();
    handle = nullptr;
    buf = nullptr;
    curbuf = nullptr;
    volbytes = 0;
    mediumError = 0;
    volseq = 0;
    pendread = 0;
    pSelList = nullptr;
    selcb = nullptr;
    threadInfo = info{};
    ticklet = NULL_ISOTIME;
    osm.reset();
    wrkdev = nullptr;
    syn.reset();
    synidx = 0;
    dsearch = nullptr;
    lcat.reset();
    transport.reset();
    ticks = 0;
    sendtime = 0;
    worktime = 0;
    bwmgr.reset();
}

bool ss_isvault(const ss* s) {
    return s != nullptr && (s->type == kSessionVault || s->type == kSessionVaultOneWay);
}

std::int32_t ss_maxdata(std::uint32_t sendsize) {
    // 4,095 gives 3,967 and 4,096 gives 3,584, so the result drops at the boundary. The cast comes
    // first, so a size below 128 gives a negative result.
    return static_cast<std::int32_t>(sendsize) - (sendsize > 4095 ? 512 : 128);
}
