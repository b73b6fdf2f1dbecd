#include "resync/lvr_processor.h"

LVRProcessor::LVRProcessor(req* request) : request(request) {}

LVRProcessor::LVRProcessor(req* request, const _VSMPVaultConnectionInfo&, svcxprt* transport)
    : type(kLvrTargetSearch), request(request), transport(transport) {}

LVRProcessor::~LVRProcessor() = default;

bool LVRProcessor::process() { return false; }

bool LVRProcessor::processResynch(bool& synch) {
    synch = false;
    return false;
}

bool LVRProcessor::getRstSourceVault() { return type != kLvrRestore; }

bool LVRProcessor::getVaultAddrBySynNum(int, std::string&) { return false; }

LVRVault LVRProcessor::getVaultByAddr(const std::string&) { return LVRVault(); }

LVRVault LVRProcessor::getVaultWithLastSynchEntry() { return LVRVault(); }

bool LVRProcessor::foundSynchEntry(LVRVault&) { return false; }
