// The connection manager's status messages into the job's progress object.
#include "session/progress_status.h"

#include "net/clnt_conn_mgr.h"
#include "jobtable/vprogress.h"

void ss_register_progress_status() {
    qk::net::set_progress_status([](VProgress* progress, const I18NMessage::Message& message) {
        progress->I18N_SetStatusMsg(message, false);
    });
}
