// Device channels: assign and release, the dispatchers, and the hooks lent to core code.
#include "device/device_channel.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/disk_device_hooks.h"
#include "device/disk_channel.h"
#include "diag/message.h"
#include "diag/module_table.h"

namespace {

constexpr int kDeviceModule = 15;  // "DEVC"
constexpr int kMsgNoMemory = 4109;
constexpr int kMsgNotAssigned = 8299;

}  // namespace

void* dev_assign_to_disk(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto channel = std::unique_ptr<chan>(new (std::nothrow) chan());
    if (!channel) {
        I18NMessage::Message::LogMsg(kMsgNoMemory, msg_mod2str(kDeviceModule),
                                     I18NMessage::SeverityFatal,
                                     I18NMessage::Parameter(static_cast<unsigned>(sizeof(chan))));
        return nullptr;
    }
    channel->dcreate = dsk_credir;
    channel->search = dsk_search;
    const int answer = dsk_assign(name, &channel->context, 1, "", "", "");
    if (answer != 1 && answer != 2) {
        I18NMessage::Message::LogMsg(kMsgNotAssigned, msg_mod2str(kDeviceModule),
                                     I18NMessage::SeverityInfo, I18NMessage::Parameter(name));
        return nullptr;
    }
    std::strncpy(channel->name, name, sizeof channel->name - 1);
    return channel.release();
}

void* dev_dassgn(void* device)
{
    const std::unique_ptr<chan> channel(static_cast<chan*>(device));
    if (channel)
        dsk_dassgn(channel->context);
    return nullptr;
}

void* dev_fsearch(void* device, void* search, const char* spec, std::string* found,
                  req* request)
{
    auto* channel = static_cast<chan*>(device);
    return channel->search(channel->context, search, spec, found, request);
}

int dev_dcreate(void* device, const char* name, unsigned mode, void* header, char* out,
                int outSize)
{
    auto* channel = static_cast<chan*>(device);
    return channel->dcreate(channel->context, name, mode, header, out, outSize);
}

void dev_register_disk_hooks()
{
    static qk::DiskDeviceHooks hooks{};
    hooks = {dev_assign_to_disk, dev_dassgn, dev_fsearch, dev_dcreate, SIDF_LCL_NS};
    qk::set_disk_device_hooks(&hooks);
}
