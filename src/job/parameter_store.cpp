// The parameter store's layers, look-ups, storing, clean-up and value errors.
#include "job/parameter_store.h"

#include <cstdint>
#include <cstring>

#include "core/text_helpers.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "job/job_trace.h"
#include "job/parameter_texts.h"
#include "job/task_name.h"
#include "job/vstring_text.h"

std::unique_ptr<VTaskData> cmdCfg;
std::vector<std::unique_ptr<VTaskData>> prmCfg;
// With prmCfg still empty, 0 equals prmCfg.size(), which is the state "no current parameter file".
std::size_t prmCfgI = 0;
std::unique_ptr<VTaskData> tskCfg;
std::unique_ptr<VTaskData> gblCfg;
std::string lastConfigEntry;
std::string lastConfigValue;

namespace {

constexpr int kAmbiguousValueMessage = 5150;
constexpr int kInvalidSettingMessage = 5151;
constexpr int kMissingValueMessage = 5152;
constexpr int kNotImplementedMessage = 5153;

// The layers that take part in look-ups, in order of precedence, each with the name its
// trace records give it and its place in that order (prs_getlayer).
struct Layer {
    // Borrowed from the global owner, so a Layer must not outlive a change of the store; the list
    // is built afresh for every look-up.
    VTaskData* document;
    const char* name;
    int rank;
};

// Absent layers are left out but the others keep their rank: with only a command line and global
// settings the ranks are 0 and 3. The test of prmCfgI also covers the position that means "none".
std::vector<Layer> consultedLayers() {
    std::vector<Layer> layers;
    if (cmdCfg) layers.push_back({cmdCfg.get(), "cmdCfg", 0});
    if (prmCfgI < prmCfg.size() && prmCfg[prmCfgI])
        layers.push_back({prmCfg[prmCfgI].get(), "(*prmCfgI)", 1});
    if (tskCfg) layers.push_back({tskCfg.get(), "tskCfg", 2});
    if (gblCfg) layers.push_back({gblCfg.get(), "gblCfg", 3});
    return layers;
}

// Remembers the key's name as the layer's version names it (task-file type); a key the
// version does not name leaves the previous name.
void rememberKey(const VTaskData& layer, int key) {
    VTaskData::GetKeyName(key, lastConfigEntry, layer.GetVersion(), 1);
}

// The bounds of a retry key's value; null for every other key.
struct RetryBounds {
    int section;
    int upper;
    int dflt;
};
constexpr RetryBounds kRetryBounds[] = {
    {10090, 43200, 1800},  // Server%.Retry_Period
    {10100, 1800, 60},     // Server%.Retry_Delay
};
constexpr int kRetryLower = 30;

const RetryBounds* retryBounds(int key) {
    // Dropping the last digit removes the slot: 10093 / 10 * 10 gives 10090, so one table row
    // serves ten keys.
    const int section = key / 10 * 10;
    for (const RetryBounds& bounds : kRetryBounds)
        if (bounds.section == section) return &bounds;
    return nullptr;
}

// The text look-up of every form; `value` is left as it was when no document is consulted.
int lookUpString(int key, std::string& value, VTaskData* doc) {
    int result = 0;
    // A given document is asked even when the store has no command-line layer; only the layered
    // look-up needs one.
    if (doc != nullptr) {
        result = doc->GetString(key, &value);
        rememberKey(*doc, key);
    } else if (!cmdCfg) {
        result = -1;
    } else {
        for (const Layer& layer : consultedLayers()) {
            result = layer.document->GetString(key, &value);
            rememberKey(*layer.document, key);
            // An error ends the search just as a find does, so a bad value in a higher layer is
            // reported and not hidden by a good one further down.
            if (result != 0) break;
        }
    }
    // This comes before the retry handling so that error reports show the text as it was found,
    // not the default put in its place.
    if (result > 0)
        lastConfigValue = value;
    else
        lastConfigValue.clear();

    if (const RetryBounds* bounds = retryBounds(key)) {
        int number = bounds->dflt;
        // For key 10095 the text "20" lies below 30 and becomes "1800"; for 10100 the text "2000"
        // lies above 1800 and becomes "60". With result 0 the default is used without reading
        // value, which may still hold the caller's old text.
        if (result != 0) {
            number = job::ReadDecimal(value);
            if (number < kRetryLower || number > bounds->upper) number = bounds->dflt;
        }
        value = std::to_string(number);
        result = 1;
    }
    return result;
}

// The typed look-ups of the enumeration kinds: the first layer whose result is not 0.
template <class LookUp>
int lookUpMember(int key, int* output, LookUp lookUp) {
    *output = 0;
    int result = 0;
    for (const Layer& layer : consultedLayers()) {
        result = lookUp(*layer.document, output);
        rememberKey(*layer.document, key);
        if (result != 0) break;
    }
    return result;
}

// The number of a key's text, read by `read` when a layer holds the key, else 0.
template <class Number>
int lookUpNumber(int key, Number* number, Number (*read)(const std::string&)) {
    // Number is deduced from both the output and the reader, so the two must agree exactly. An
    // error result is passed on to the caller together with the number 0.
    std::string text;
    const int result = prs_getstring(key, text);
    *number = result > 0 ? read(text) : 0;
    return result;
}

}  // namespace

// ---- text look-ups ------------------------------------------------------------------------

int prs_getstring(int key, VString& value, VTaskData* doc) {
    // The caller's text is carried into the look-up and back, so it survives when no document is
    // consulted.
    std::string text = job::ToStdString(value);
    const int result = lookUpString(key, text, doc);
    value = job::ToVString(text);
    return result;
}

int prs_getstring(int key, std::string& value) {
    // Clearing first keeps a caller's old text from being taken for a found value, which also
    // matters for a retry key in a store without a command line.
    value.clear();
    return lookUpString(key, value, nullptr);
}

int prs_getstring(int key, char* buffer, std::size_t size) {
    std::string text;
    int result = prs_getstring(key, text);
    // This must come before the length test: with size 0 every text counts as too long, and the
    // copy below would still write one NUL into a buffer without room.
    if (size == 0) return result;
    // The NUL needs a place too, so a text of 8 characters does not fit a buffer of 8 bytes.
    // lastConfigValue still holds the full text after a result of -2.
    if (text.size() >= size) {
        text.clear();
        result = -2;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return result;
}

int prs_getpassword(int key, VString& value) {
    job::TraceRecord(motrace::tPRS || motrace::tENTER, "prs_getpassword",
                     [](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME; });
    std::string text;
    int result = 0;
    for (const Layer& layer : consultedLayers()) {
        result = layer.document->GetPassword(key, &text);
        rememberKey(*layer.document, key);
        job::TraceRecord(motrace::tPRS, "prs_getpassword", [&](std::ostream& out) {
            out << layer.name << "->GetPassword returned:  stat[" << result << "] (const char*)str["
                << (text.empty() ? "" : "***") << "]";
        });
        if (result != 0) break;
    }
    if (result > 0)
        lastConfigValue = text;
    else
        lastConfigValue.clear();
    // The output is assigned whatever the result, unlike in the VString form of prs_getstring;
    // with no layers present it becomes empty.
    value = job::ToVString(text);
    job::TraceRecord(motrace::tPRS || motrace::tEXIT, "prs_getpassword", [&](std::ostream& out) {
        out << csl::gl_MOTRACE_EXIT_NAME << "  stat[" << result << "]";
    });
    return result;
}

// ---- typed look-ups -------------------------------------------------------------------------

int prs_getnumber(int key, unsigned* value) {
    std::uint32_t number = 0;
    const int result = lookUpNumber(key, &number, job::ReadUnsignedDecimal);
    *value = number;
    return result;
}

int prs_getnumber(int key, int* value) {
    std::int32_t number = 0;
    const int result = lookUpNumber(key, &number, job::ReadDecimal);
    *value = number;
    return result;
}

int prs_getnumber(int key, unsigned long* value) {
    // The number is read in 32 bits and then widened, so where unsigned long has 64 bits "-1"
    // still gives 4294967295.
    std::uint32_t number = 0;
    const int result = lookUpNumber(key, &number, job::ReadUnsignedDecimal);
    *value = number;
    return result;
}

bool prs_getboolean(int key, bool dflt, bool* found) {
    int result = 0;
    bool value = false;
    for (const Layer& layer : consultedLayers()) {
        result = layer.document->GetBool(key, &value, false, &lastConfigValue);
        rememberKey(*layer.document, key);
        // Only a positive result stops the search, unlike in the other look-ups, so a layer whose
        // word is not a boolean does not block the layers below it.
        if (result > 0) break;
    }
    if (found != nullptr) *found = result > 0;
    return result > 0 ? value : dflt;
}

int prs_getlayer(int key, bool boolean) {
    for (const Layer& layer : consultedLayers()) {
        std::string text;
        bool value = false;
        std::string word;
        // The two conditions mirror the stop tests of prs_getboolean and lookUpString and must
        // change with them. For texts an error result also counts as the answer, because the
        // look-up would stop at that layer. Local variables take the outputs, so lastConfigValue
        // is not touched.
        if (boolean ? layer.document->GetBool(key, &value, false, &word) > 0
                    : layer.document->GetString(key, &text) != 0)
            return layer.rank;
    }
    return -1;
}

int prs_getmask(int key, int* mask) {
    // The layer itself writes the value text to lastConfigValue, while lookUpMember handles the
    // order of layers and the key name.
    return lookUpMember(key, mask, [&](const VTaskData& layer, int* out) {
        return layer.GetMask(key, out, &lastConfigValue);
    });
}

int prs_getenum(int key, int* value) {
    return lookUpMember(key, value, [&](const VTaskData& layer, int* out) {
        return layer.GetEnum(key, out, &lastConfigValue);
    });
}

int prs_getclock(int key, isotime* t) {
    std::string text;
    const int result = prs_getstring(key, text);
    if (result != 1) return result;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return -1;
    bool hourValid = false;
    bool minuteValid = false;
    const int hour = Kp_atoi(VString(text.substr(0, colon)), 10, &hourValid);
    const int minute = Kp_atoi(VString(text.substr(colon + 1)), 10, &minuteValid);
    // A zero is ambiguous: "0:30" has a genuine hour 0, while text that is no number may also give
    // 0. The flag tells these apart and is consulted only for a zero.
    if ((hour == 0 && !hourValid) || (minute == 0 && !minuteValid)) return -1;
    // Both ranges are checked before either field is written, so a refused time such as "12:75"
    // leaves t entirely unchanged.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return -1;
    t->hour = static_cast<std::uint8_t>(hour);
    t->minute = static_cast<std::uint8_t>(minute);
    return 1;
}

// ---- storing --------------------------------------------------------------------------------

int prs_setstring(int key, const std::string& text) {
    if (prmCfgI >= prmCfg.size()) return -1;
    int result = prmCfg[prmCfgI]->SetString(key, text, true);
    // Only a refusal (0) moves on to the next layer; success and errors both end here. If neither
    // a task nor a global layer exists, that 0 is also the final result.
    if (result != 0) return result;
    for (VTaskData* layer : {tskCfg.get(), gblCfg.get()}) {
        if (layer == nullptr) continue;
        result = layer->SetString(key, text, true);
        if (result != 0) break;
    }
    return result;
}

int prs_deletekey(int) {
    return -1;
}

bool prs_checkForMissingValues() {
    VTaskData merged(currentTaskName, true);
    // The layers are merged from the lowest precedence to the highest, the reverse of the look-up
    // order, so the command line comes last.
    for (VTaskData* layer :
         {gblCfg.get(), tskCfg.get(), prmCfgI < prmCfg.size() ? prmCfg[prmCfgI].get() : nullptr,
          cmdCfg.get()}) {
        if (layer != nullptr) merged.Merge(*layer);
    }
    if (!merged.IsSecure()) return false;
    merged.DumpSecuredItems(nullptr);
    return true;
}

void prs_cleanup() {
    prmCfg.clear();
    // After the clear the size is 0, so the position again means "no current parameter file" and
    // cannot point at a destroyed document.
    prmCfgI = prmCfg.size();
    currentTaskName.clear();
    cmdCfg.reset();
    tskCfg.reset();
    gblCfg.reset();
}

// ---- errors ---------------------------------------------------------------------------------

void _ErrAmbigValue() {
    // The thrown object is a pointer, so a handler must catch VI18NError*; one for a reference
    // would not match. The name and value are those of the most recent look-up, so no other
    // look-up may come between the failing one and this call.
    throw new VI18NError(kParsModule, kAmbiguousValueMessage, lastConfigEntry, lastConfigValue);
}

void _ErrInvalidValue() {
    throw new VI18NError(kParsModule, kInvalidSettingMessage, lastConfigEntry, lastConfigValue);
}

void _ErrMissingValue() {
    // Only the key name is reported, since there is no value to show.
    throw new VI18NError(kParsModule, kMissingValueMessage, lastConfigEntry);
}

void _ErrNotImplYet() {
    throw new VI18NError(kParsModule, kNotImplementedMessage, lastConfigEntry, lastConfigValue);
}
