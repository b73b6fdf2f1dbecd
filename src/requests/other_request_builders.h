// The request builders of the LIST, SYNCH, MIGRATE, copy and ANALYZE verbs: each fills its
// record from the job's resolved parameters; errors leave as VI18NError* of module 45 (some
// as VError*, as noted).
#pragma once

struct lstreq;
struct synchreq;
struct migreq;
struct CopyRequest;
struct anareq;

// Source (a vault safeset or a local save set), selections ("/./*.*" when nothing is
// included), tape options and label, job log "LIST".
void prs_lstreq(lstreq* request);
// A vault source (Synch.Source, else Backup.Destination), the safeset numbers of
// Synch.Safesets into the caller's set, mode 2, job log "SYNCH".
void prs_synchreq(synchreq* request);
// Task name (45/4135 "TASKNAME" without one), mode and flags, job log "MIGRATE", the data
// directory into the request and its two linked records.
void prs_migreq(migreq* request);
// Copies need nothing from the parameters.
void prs_cpyreq(CopyRequest* request, int flag);
// Data directory, task name, catalog range, reports, line speed, top counts, job log
// "ANALYZE" and the report file.
void prs_anareq(anareq* request);
