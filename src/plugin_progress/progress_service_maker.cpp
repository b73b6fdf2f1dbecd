// The plug-in manager's progress services are ProgressServiceImpl objects.
#include "plugin_progress/progress_service_maker.h"

#include "plugins/job_request_access.h"
#include "plugin_progress/progress_service.h"

namespace {

class ImplMaker final : public Plugins::ProgressServiceMaker {
public:
    Plugins::IProgressService* make() override { return new ProgressServiceImpl(); }
    void bind(Plugins::IProgressService& service, VProgress* progress) override {
        // Only services made here are handed back.
        static_cast<ProgressServiceImpl&>(service).setProgress(progress);
    }
};

}  // namespace

void progress_register_plugin_services() {
    static ImplMaker maker;
    Plugins::set_progress_service_maker(&maker);
}
