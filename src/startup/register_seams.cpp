// Registration of every seam between the library's folders, in one place so that no
// program can forget one. The table in src/README.md lists each seam with its declaring
// header and what the library does when it is absent.
#include "startup/register_seams.h"

#include "device/device_channel.h"
#include "job/diag_services.h"
#include "requests/connection_info.h"
#include "job/program_folders.h"
#include "job/trace_settings.h"
#include "mgmt/operator_request_client.h"
#include "names/local_name_matcher.h"
#include "os/standard_streams.h"
#include "jobtable/delta_status.h"
#include "plugins/plugin_manager.h"
#include "plugin_progress/progress_service_maker.h"
#include "session/progress_status.h"
#include "records/request.h"
#include "resync/run_manager.h"

void startup_register_seams() {
    // os: descriptors 0 to 2 open before anything opens a file, so that none of the job's
    // files takes a standard stream's number (a save set read as the operator's answers).
    sys_open_standard_streams();
    // core: folder creation of update-mode binary streams and kp_FileExists.
    dev_register_disk_hooks();
    // diag: job log, console output, cancel state and programs folder.
    job_register_diag_services();
    // diag: the tracer's options file and the parameter store's trace settings.
    job_register_trace_settings();
    // os: the job's default folder applied to file names (sys_setdef).
    job_register_default_directory();
    // os: wildcard deletes (sys_delete) match names by the file-name layer's rule.
    nam_register_local_name_matcher();
    // os: remote operator requests go through the local agent service.
    mgmt_register_operator_exchange();
    // diag: the codes of the plug-in module numbers.
    IPlugins::registerModuleCodes();
    // job: a task file's plug-ins list goes to the plug-in manager.
    IPlugins::registerPluginsStringReceiver();
    // diag: a trace life manager ends the plug-ins' tracing.
    IPlugins::registerTraceTerminator();
    // names: file-name translation reads a job request's operation and translation table.
    req_register_translation_reader();
    // formats: the hash-index build of the delta files shows its status in the job's progress.
    progress_register_delta_status();
    // net: socket buffers are sized from the vault slot of the last connection set-up.
    prs_register_server_number_source();
    // job: the job's trace set-up starts the plug-ins' tracing.
    IPlugins::registerTraceInitializer();
    // plugins: the plug-in manager adds selections to a job request and reads its progress
    // object and name-translation table.
    req_register_plugin_access();
    // plugins: the plug-in manager's shared progress services.
    progress_register_plugin_services();
    // net: the connection manager's status messages go to the job's progress object.
    ss_register_progress_status();
    // net and session: the waits for the vault and the safeset reader thread read the run
    // manager's status, which tells them that the job is terminating.
    runmgr_register_run_status();
}
