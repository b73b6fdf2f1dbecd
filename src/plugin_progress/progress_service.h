// ProgressServiceImpl: the progress service lent to plug-ins, over the job's progress object.
// Without a progress object, or with one that is not valid, every operation but
// getProgress() does nothing and gives an empty or cleared result.
#pragma once

#include "plugins/host_services.h"

class ProgressServiceImpl : public Plugins::IProgressService {
public:
    explicit ProgressServiceImpl(VProgress* progress = nullptr) : m_progress(progress) {}

    // Binds the job's progress object (not owned; may be null).
    void setProgress(VProgress* progress) { m_progress = progress; }

    // The status text, copied into one buffer kept for the whole process (emptied at the start
    // of each call): a later call from any thread overwrites it.
    const char* getStatusMsg() override;
    void setStatusMsg(const char* text, bool hold) override;
    void I18N_SetStatusMsg(int id) override;
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1) override;
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2) override;
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                           I18NMessage::Parameter p3) override;
    void I18N_SetStatusMsg(const I18NMessage::Message& message) override;
    // Passes name, value and size; the progress restarts its count of bytes done.
    void setFileInfo(const Plugins::FileInfo& info) override;
    // Clears the record, then fills it; the name is cut to 511 characters.
    void getFileInfo(Plugins::FileInfo& info) override;
    bool isCancelled() override;
    void addBytes(unsigned n) override;
    void addTotalBytes(VBigInt n) override;
    void addTotalFiles(unsigned n) override;
    void addSafesetBytes(unsigned n) override;
    // Clears the record, then fills it; the status text is cut to 511 characters.
    void getTotals(Plugins::Totals& totals) override;
    VProgress* getProgress() override { return m_progress; }

private:
    bool valid();

    VProgress* m_progress;
};
