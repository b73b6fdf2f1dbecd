// The application's trace set-up from the path argument, "MOTRACE" and the options file.
#include "diag/moapptracer.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "core/internal_error.h"
#include "core/moccl/filename_helper.h"
#include "diag/motrace.h"
#include "diag/tracedata.h"
#include "diag/traceservices.h"
#include "diag/tracewriter.h"

namespace csl {
namespace {

// Decides whether and where the application traces, and starts the trace. init first drops earlier
// trace data, then gathers settings from the path argument, the environment and the options file,
// in that order; a value already found for the trace file or the switches keeps a later source
// from replacing it. Only then does it settle on or off, complete the file name, announce the
// choice on standard error and open the trace. The announcement comes before the opening, so a
// failure adds a second line that explains it.
constexpr char kApplicationVersion[] = "6.73.3141";

// What "MOTRACE" asks for.
enum class Preference { None, Off, On };

// Fills switches just for values that are neither on nor off words: "net" gives On with "NET",
// while "yes" gives On and leaves switches empty, which lets init take them from the options file.
Preference readEnvironment(std::string& switches) {
    const char* value = std::getenv(motrace_name);
    if (value == nullptr) return Preference::None;
    std::string upper(value);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "0" || upper == "NO" || upper == "FALSE" || upper == "OFF") return Preference::Off;
    if (!(upper.empty() || upper == "1" || upper == "YES" || upper == "TRUE" || upper == "ON"))
        switches = upper;
    return Preference::On;
}

// Any failure of stat64 counts as no file, and so does a folder of that name.
bool isRegularFile(const std::string& path) {
    struct stat64 status;
    return stat64(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// "<app>-yymmdd-hhmmss-pidNNNN.trace.log" for the current local time.
std::string stampedTraceFileName(const std::string& app) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 5 January 2024 gives 24 * 10000 + 1 * 100 + 5
    // = 240105.
    int date = (local.tm_year % 100) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    int time = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
    char tail[64];
    // The zero padding keeps the fields six digits wide: 09:05:03 is the number 90503 and is
    // written as 090503. A process id above 9999 simply takes more digits.
    std::snprintf(tail, sizeof tail, "-%06d-%06d-pid%04d.trace.log", date, time,
                  static_cast<int>(getpid()));
    return app + tail;
}

// The line above promised a trace file; says why none is written. Without a writer the
// switch strings were refused (the set-up names the bad flag on standard output); with one,
// its file could not be opened.
void reportTracingOff(const std::string& traceFile, const std::string& switches,
                      const std::string& format) {
    // The cast also gives null when no output policy is set, so that case needs no test of its
    // own.
    const auto* writer = dynamic_cast<const TraceWriter*>(MoTrace::GetOutputPolicy());
    if (writer == nullptr) {
        std::string strings = "'" + switches + "'";
        if (format != "DEFAULT") strings += " or the format '" + format + "'";
        std::fprintf(stderr, "MOTRACE not enabled: an invalid trace flag in %s; no tracefile written\n",
                     strings.c_str());
        return;
    }
    std::fprintf(stderr, "MOTRACE not enabled: cannot write tracefile '%s': %s\n",
                 traceFile.c_str(), std::strerror(writer->GetOpenError()));
}

}  // namespace

MoAppTracer::MoAppTracer() = default;

MoAppTracer::MoAppTracer(const std::string& app) { init(app, std::string()); }

MoAppTracer::MoAppTracer(const std::string& app, const std::string& path) { init(app, path); }

MoAppTracer::~MoAppTracer() = default;

void MoAppTracer::init(const std::string& app, const std::string& path) {
    { TraceData::Cleaner cleaner; }
    MoTrace::SetApplicationModuleType();

    std::string traceFile;
    std::string traceFolder;
    std::string switches;
    std::string format;
    bool overwrite = true;

    if (!path.empty()) {
        struct stat64 status;
        // An existing folder will hold the options and trace files; anything else that exists, or
        // a path not there yet, is the trace file itself. Other errors are reported and the path
        // is dropped, after which set-up goes on as if none had been given.
        if (stat64(path.c_str(), &status) == 0) {
            (S_ISDIR(status.st_mode) ? traceFolder : traceFile) = path;
        } else if (errno == ENOENT) {
            traceFile = path;
        } else {
            std::fprintf(stderr, "Cannot use tracefile %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
    }

    Preference preference = readEnvironment(switches);

    std::string optionsPath = app + ".vpo";
    // Without a folder argument the name stays relative to the working directory, even when the
    // path argument named a trace file elsewhere.
    if (!traceFolder.empty()) optionsPath = moccl::FilenameHelper::join(traceFolder, optionsPath);
    bool optionsFile = isRegularFile(optionsPath);
    if (optionsFile) {
        TraceOptionsLoader loader = GetTraceOptionsLoader();
        if (loader == nullptr) throw_seam_not_registered(kTraceSettingsSeam);
        // When the loader returns null, overwrite stays true and nothing is read, yet optionsFile
        // is still true and so turns tracing on below. A loaded file without the overwrite key
        // sets it to false.
        if (std::unique_ptr<TraceSettingsSource> options = loader(optionsPath)) {
            overwrite = options->GetBool(kTraceOverwriteKey, false);
            if (switches.empty()) options->GetString(kTraceFlagsKey, switches);
            if (traceFile.empty()) options->GetString(kTraceFileKey, traceFile);
            options->GetString(kTraceFormatKey, format);
        }
    }

    // Off is handled after the options lookup because the text depends on whether an options file
    // is there.
    if (preference == Preference::Off) {
        std::fputs(optionsFile ? "MOTRACE forced off by environment settings\n"
                               : "MOTRACE explicit off\n",
                   stderr);
        return;
    }
    if (preference == Preference::None && !optionsFile) return;

    if (traceFile.empty()) {
        // A stamped name gives a run its own file; the plain name is shared by successive runs,
        // which append to it.
        traceFile = overwrite ? stampedTraceFileName(app) : app + ".trace.log";
        if (!traceFolder.empty()) traceFile = moccl::FilenameHelper::join(traceFolder, traceFile);
    }

    if (switches.empty()) {
        std::fprintf(stderr, "MOTRACE Enabled using defaults, tracefile: '%s'\n",
                     traceFile.c_str());
        switches = "ALL";
    } else {
        std::fprintf(stderr, "MOTRACE Enabled using flags: '%s', tracefile: '%s'\n",
                     switches.c_str(), traceFile.c_str());
    }

    if (!TraceData().Initialize(traceFile, switches, format, overwrite, app.c_str(), nullptr)) {
        reportTracingOff(traceFile, switches, format);
        return;
    }

    // The ENTER switch is tested after Initialize, which is what puts the switch string into
    // effect.
    if (motrace::tENTER) {
        MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "init", __LINE__)
            << "Application version " << kApplicationVersion;
    }
}

}  // namespace csl
