// What the catalog's closing work reports to a job's progress: the progress object of the
// job table lives above this folder, so the catalog talks to it through this interface,
// which the job's progress object (or a caller's adapter of it) implements.
#pragma once

#include "core/big_int.h"
#include "diag/message.h"

class VCatalogProgress {
public:
    virtual ~VCatalogProgress() = default;
    virtual void SetFileInfo(const char* name, unsigned type, VBigInt size) = 0;
    virtual void I18N_SetStatusMsg(int id, bool freeze) = 0;
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                   I18NMessage::Parameter p3, bool freeze) = 0;
    virtual void ClearStatusMsg() = 0;
};
