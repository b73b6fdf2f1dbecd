// The job notification report: the decision to mail, the translated subject and body, and
// the send.
#include "mail/notify_report.h"

#include <memory>
#include <vector>

#include "core/vtotals.h"
#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "job/parameter_store.h"
#include "mail/smtp_transport.h"
#include "os/sysinfo.h"

namespace {

// Turns the outcome of a job into at most one mail. notify_sendmail wraps report so that no
// exception gets out and the password is wiped afterwards. report first picks the outcome message
// and the flag that governs it, and leaves early when no mail is due; only then does it build
// heading, totals and subject as messages, translate them and pass them to the SMTP transport. The
// end time comes from a replaceable clock held once for the whole process.
const char* const kTraceFile = __FILE__;
constexpr int kAgentNameKey = 215;  // AGENTNAME

void local_now(isotime& now) { dat_lcltime(now); }

// Returns a reference to a function-local static, so setReportClock can assign through it and the
// clock exists from its first use.
mail::ReportClock& report_clock() {
    static mail::ReportClock clock = local_now;
    return clock;
}

std::string translated(I18NMessage::Message& message) {
    I18NTranslation::I18NStringTranslator* translator =
        I18NTranslation::I18NStringTranslator::Instance();
    // The translator is one shared object that keeps its last result, so the text is fetched
    // directly after the call.
    translator->Translate(&message, true);
    return translator->GetResult();
}

// The low 32 bits of a total as decimal text.
std::string count_text(const VTotals& totals, int slot) {
    return std::to_string(totals.GetTotal(slot).GetLow());
}

// Takes the first source that gives a text: the agent name setting, then the host's node name,
// then message 7020, which needs no parameter.
I18NMessage::Message computer_message() {
    std::string agent;
    if (prs_getstring(kAgentNameKey, agent) > 0 && !agent.empty()) {
        // 255 characters is also what the node buffer below can hold beside its terminator.
        I18NMessage::Message message(4097, I18NMessage::Parameter(agent.substr(0, 255)));
        message.m_component.clear();
        return message;
    }
    char node[256] = {};
    if (sys_getnodename(node, sizeof node) > 0 && node[0] != '\0')
        return I18NMessage::Message(4097, I18NMessage::Parameter(std::string(node)));
    return I18NMessage::Message(7020);
}

void trace(const std::string& what, const std::string& text) {
    if (!motrace::tSENDMAIL) return;
    csl::MoTrace record(1);
    record.Message(kTraceFile, "notify_sendmail", __LINE__) << what << " [" << text << "]";
}

bool report(notopt* o, int type, const std::string& jobKind, const std::string& jobName,
            VTotals* totals, isotime* start, const std::string& detail, const std::string& extra) {
    if (!o->mailOnFailure && !o->mailOnError && !o->mailOnSuccess) return true;
    isotime now;
    report_clock()(now);
    // Without a start time the job counts as started now, which makes the elapsed time zero.
    const isotime begin = start != nullptr ? *start : now;
    char elapsed[DAT_ELAPSED_SIZE] = {};
    dat_elapsed(elapsed, &begin, &now);
    // A null totals pointer reads as an empty set, without errors or warnings. The set is a named
    // local because t refers to it until the end.
    const VTotals none;
    const VTotals& t = totals != nullptr ? *totals : none;
    const std::string errors = count_text(t, 0);
    const std::string warnings = count_text(t, 1);
    const bool anyErrors = t.GetTotal(0).GetLow() != 0;
    const bool anyWarnings = t.GetTotal(1).GetLow() != 0;

    int outcomeId = 0;
    bool due = false;
    // Failure and cancel come before the error count: a failed job with 2 errors asks only
    // mailOnFailure. Warnings alone still fall under mailOnSuccess, but with the text that gives
    // the counts.
    if (type == NOTIFY_FAILED || type == NOTIFY_CANCELLED) {
        outcomeId = type == NOTIFY_FAILED ? 8076 : 8182;
        due = o->mailOnFailure;
    } else if (anyErrors) {
        outcomeId = 7522;
        due = o->mailOnError;
    } else {
        outcomeId = anyWarnings ? 7522 : 7521;
        due = o->mailOnSuccess;
    }
    if (!due) return true;
    I18NMessage::Message outcome =
        outcomeId == 7521 ? I18NMessage::Message(7521)
                          : I18NMessage::Message(outcomeId, I18NMessage::Parameter(errors),
                                                 I18NMessage::Parameter(warnings));
    outcome.m_component.clear();

    // Checked only after a mail is known to be due, so an incomplete record gives false only when
    // it matters.
    if (o->server.empty() || o->recipients.empty()) return false;

    I18NMessage::Message computer = computer_message();
    I18NMessage::MessageParameter computerParameter(&computer);
    std::string subjectName = jobName;
    I18NMessage::Message heading;
    if (extra.empty()) {
        heading = I18NMessage::Message(8162, computerParameter, I18NMessage::Parameter(jobKind),
                                       I18NMessage::Parameter(jobName));
    } else {
        heading = I18NMessage::Message(7523, computerParameter, I18NMessage::Parameter(jobKind),
                                       I18NMessage::Parameter(jobName),
                                       I18NMessage::Parameter(extra));
        subjectName = jobName + " [" + extra + "]";
    }
    I18NMessage::Parameter startTime(begin);
    I18NMessage::Parameter endTime(now);
    I18NMessage::Parameter elapsedText{std::string(elapsed)};
    I18NMessage::Parameter detailText(detail);
    // AddParameter takes addresses, hence the named variables. The order is fixed by the message
    // text: these become parameters 4 to 7 of message 8162, or 5 to 8 of message 7523, which has
    // the extra text as its fourth.
    heading.AddParameter(&startTime);
    heading.AddParameter(&endTime);
    heading.AddParameter(&elapsedText);
    heading.AddParameter(&detailText);
    heading.m_component.clear();

    std::vector<I18NMessage::Message> lines;
    t.I18NPrintTotals(jobKind == "RESTORE" ? kRestoreModule : kBackupModule, &lines);
    std::string body = translated(heading) + "\n";
    for (I18NMessage::Message& line : lines) {
        std::string text = translated(line);
        // Only ASCII letters are raised; a line that starts with a digit or a multi-byte character
        // stays as it is.
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
        body += text + "\n";
    }
    body += "\n";

    I18NMessage::MessageParameter outcomeParameter(&outcome);
    I18NMessage::Message subjectMessage(7524, I18NMessage::Parameter(jobKind),
                                        I18NMessage::Parameter(subjectName), outcomeParameter);
    subjectMessage.m_component.clear();
    const std::string subject = translated(subjectMessage);

    mail::SMTPMessage message;
    message.setRecipients(o->recipients);
    message.setFromAddress(o->sender);
    message.setMessageTitle(subject);
    message.setMessageBody(body);
    mail::SMTPTransport transport;
    transport.setLogging(true);
    transport.m_useEHLO = o->enableESMTP;
    transport.m_packetTrace = o->trace;
    transport.authOverride(o->authentication);
    trace("body", body);
    const bool sent = transport.sendMessage(message, o->server, o->userName, o->password, o->port);
    trace("result", sent ? "sent" : "not sent");
    return sent;
}

}  // namespace

namespace mail {
void setReportClock(ReportClock clock) {
    // Calling an empty std::function would throw, so the default takes its place.
    report_clock() = clock ? std::move(clock) : ReportClock(local_now);
}
}  // namespace mail

bool notify_sendmail(notopt* options, int type, const std::string& jobKind,
                     const std::string& jobName, VTotals* totals, isotime* start,
                     const std::string& detail, const std::string& extra) {
    // Returns before the wipe at the end, which needs a record to work on.
    if (options == nullptr) return true;
    bool result = false;
    try {
        result = report(options, type, jobKind, jobName, totals, start, detail, extra);
    } catch (...) {
        // The report never stops the job; the transport has logged what went wrong.
        result = false;
    }
    // The report is the password's last use.
    mail::wipe(options->password);
    return result;
}
