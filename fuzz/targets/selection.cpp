// Selection lists: building a list from include, exclude and override patterns (smart merge,
// each sort order), the selection decision for names and directories, the raw lists for
// older vaults and the parent directories a restore adds. With only include patterns, a
// pattern without wildcards selects the name it spells, unless the name holds a NUL byte:
// such a name is damaged, never parses and is selected by nothing.
//
// Input: an options byte, then lines: the first line is the name to decide, every further
// line a pattern whose first character says its kind ("+" include, "-" exclude, "!" override).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "names/name_matching.h"
#include "names/raw_selection_list.h"
#include "selection/raw_selection_build.h"
#include "selection/selection_list.h"

namespace {

using qk::fuzz::check;

void free_raw(filelst* list) { delete[] list; }

void run(std::uint8_t options, const std::string& query, const std::vector<std::string>& lines) {
    VSelectionList list;
    const auto order = static_cast<VSORT_ORDER>(options % 3);
    const bool smart = options & 0x04;
    bool includesOnly = true;
    bool plainInclude = false;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        VSelectionItem::SelType type = VSelectionItem::SelInclude;
        if (line[0] == '-') type = VSelectionItem::SelExclude;
        if (line[0] == '!') type = VSelectionItem::SelOverride;
        const std::string pattern = line.substr(1);
        if (type != VSelectionItem::SelInclude) includesOnly = false;
        if (type == VSelectionItem::SelInclude && pattern == query) plainInclude = true;
        list.Add(VSelectionItem(type, VFileName(pattern, VFileName::kLocalNameSpace, false),
                                static_cast<unsigned>(options >> 5), true),
                 order, smart);
        std::string spec = pattern;
        _chopwild(spec, 0);
    }

    const VFileName name(query, VFileName::kLocalNameSpace, false);
    VSelectionItem::SelType decided{};
    const int adv = options & 0x08 ? ADV_SEL_OPT_DIRECTORY_TRAVERSE : 0;
    const bool selected = list.IsSelected(name, &decided, options & 0x10, adv, false, false);
    if (includesOnly && plainInclude && !query.empty() && query[0] == '/' &&
        query.find_first_of("*?") == std::string::npos && query.find("/.") == std::string::npos &&
        query.find("//") == std::string::npos && query.back() != '/' &&
        query.find('\0') == std::string::npos)
        check(selected, "an include pattern does not select the name it spells", query);
    list.GetMatchedSelection(name);
    list.IsOverrideFile(name);
    list.hasSelection(query);
    list.directoryTraverseNeeded(query);

    filelst* incMerged = nullptr;
    filelst* incRaw = nullptr;
    filelst* excRaw = nullptr;
    filelst* ovrRaw = nullptr;
    filelst* ovrMerged = nullptr;
    list.MakeRawLists(&incMerged, &incRaw, &excRaw, &ovrRaw, &ovrMerged);
    if (incRaw != nullptr) nam_lstmatch(incRaw, VFileName::kLocalNameSpace, query.c_str(),
                                        VFileName::kLocalNameSpace);
    for (filelst* raw : {incMerged, incRaw, excRaw, ovrRaw, ovrMerged}) free_raw(raw);

    list.AddParentDirectories();
    list.IsSelected(name, nullptr, false, adv, false, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t options = in.byte();
    const std::string query(in.until('\n'));
    std::vector<std::string> lines;
    while (!in.empty() && lines.size() < 16) lines.emplace_back(in.until('\n'));
    try {
        run(options, query, lines);
    } catch (VError* error) {
        delete error;
    }
    return 0;
}
