// The management-protocol client: the calls of the remote operator request.
#include "mgmt/vsmp_interface.h"

VSMPInterface::VSMPInterface(const VSMPConnectInfo* info, const logopt* options)
    : m_connectInfo(info != nullptr ? *info : VSMPConnectInfo()),
      m_logopt(options != nullptr ? *options : logopt()) {}

VSMPInterface::~VSMPInterface() {
    Disconnect(nullptr);
}

// No transport to the agent service yet: the agent counts as unreachable, and a call made
// without a connection fails.
int VSMPInterface::Connect(isotime*) {
    return -1;
}

int VSMPInterface::Disconnect(isotime*) {
    return -1;
}

int VSMPInterface::SetOperRequest(unsigned, const _VSMPOperRequest*) {
    return -1;
}

int VSMPInterface::GetOperResult(unsigned, VString&) {
    return -1;
}
