// The job counters of the restore report.
#include "restore/restore_totals.h"

#include "core/vtotals.h"
#include "diag/message_tally.h"
#include "job/parameter_store.h"
#include "net/clnt_conn_mgr.h"
#include "records/restore_totals.h"

namespace {

// Fills the numbered counters of a restore's report. They are first defined at zero from a table;
// a snapshot of the logged message counts, held in a file-wide variable, marks the job's start,
// and the difference from it later replaces the errors and warnings in the totals. The snapshot
// has to come before the messages to be counted, and the difference before the totals are copied
// into the counters.
struct ReportCounter {
    int counter;
    int messageId;
};

constexpr ReportCounter kReportCounters[] = {
    {0, 18}, {1, 19}, {2, 20}, {3, 21}, {4, 22}, {5, 23}, {6, 24},
    {7, 25}, {8, 26}, {10, 28}, {11, 29}, {12, 30}, {13, 31},
};

// Takes `a` by value, so the addition leaves the caller's total as it was.
VBigInt sum_of(VBigInt a, const VBigInt& b) {
    a += b;
    return a;
}

VBigInt big(std::uint64_t n) { return VBigInt(static_cast<unsigned long long>(n)); }

// The message counts when the job's first part started (none before the first job).
I18NMessage::SeverityCounts jobStartCounts;

}  // namespace

void rst_define_report_totals(VTotals& counters) {
    for (const ReportCounter& c : kReportCounters)
        counters.InitTotal(c.counter, c.messageId, VBigInt(0));
}

void rst_start_message_counts() { jobStartCounts = I18NMessage::logged_message_counts(); }

// With 4 errors logged before the snapshot and 7 by now, errors becomes 3; totals other than
// errors and warnings are left alone.
void rst_take_message_counts(Totals& totals) {
    const I18NMessage::SeverityCounts job = I18NMessage::logged_message_counts().since(jobStartCounts);
    totals.errors = big(job.errors());
    totals.warnings = big(job.warnings());
}

void rst_set_error_totals(VTotals& counters, const Totals& totals) {
    counters.SetTotal(0, totals.errors);
    counters.SetTotal(1, totals.warnings);
}

void rst_set_report_totals(VTotals& counters, const Totals& totals) {
    rst_set_error_totals(counters, totals);
    counters.SetTotal(2, totals.examined);
    counters.SetTotal(3, totals.others);
    // The one counter added up here: 5 files and 6 directories give 11.
    counters.SetTotal(4, sum_of(totals.files, totals.directories));
    counters.SetTotal(5, totals.files);
    counters.SetTotal(6, totals.directories);
    counters.SetTotal(7, totals.dataBytes);
    counters.SetTotal(8, totals.origBytes);
    counters.SetTotal(10, totals.storedBytes);
    const ConnMgr::ConnStat& stat = ClntConnMgr::Instance()->m_connStat;
    counters.SetTotal(11, VBigInt(static_cast<unsigned>(stat.recvFailures)));
    counters.SetTotal(12, VBigInt(static_cast<unsigned>(stat.sendFailures)));
    const std::size_t configurations = prmCfg.empty() ? 1 : prmCfg.size();
    counters.SetTotal(13, VBigInt(static_cast<unsigned>(configurations)));
}
