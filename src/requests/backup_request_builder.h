// prs_bckreq: the backup request filled from the job's resolved parameters.
#pragma once

struct bckreq;

// Fills the caller's request (with its selection list and filter-file list) from the
// parameters: destination and connection, notification, backup type, retention,
// compression, encryption, delta blocks, selections, device options and label, deferral,
// filter files and task identifiers; also sets the capture switches and the file-name code
// page. Every error leaves as a VError* (a VI18NError of module 45).
void prs_bckreq(bckreq* request);
