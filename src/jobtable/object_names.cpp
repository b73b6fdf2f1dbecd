// ObjDecorate and ObjUndecorate over the local name space.
#include "jobtable/object_names.h"

#include <algorithm>
#include <cstdint>

#include "diag/motrace.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "plugins/special_objects.h"

namespace {

// Both functions read their names through here, so a null name acts as an empty one:
// ObjDecorate(nullptr, "/a/f", nullptr) gives "f".
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

VString ObjDecorate(const char* decoratedName, const char* realName, std::string*) {
    VFileName decorated(text_or_empty(decoratedName), SIDF_LCL_NS, false);
    VFileName real(text_or_empty(realName), SIDF_LCL_NS, false);
    // Empty when the real name ends in a separator, and the decorated name then loses its file:
    // "/object/a/b.c" with "/data/dir/" gives "/object/a/".
    const VString sReal = real.GetPart(NAM_CODE_FILE);
    if (motrace::tDSK) {
        csl::MoTrace trace(1);
        trace.Message(__FILE__, "ObjDecorate", __LINE__) << "sReal [" << static_cast<const char*>(sReal) << "]";
    }
    decorated.SetPart(NAM_CODE_FILE, static_cast<const char*>(sReal));
    if (motrace::tDSK) {
        csl::MoTrace trace(1);
        trace.Message(__FILE__, "ObjDecorate", __LINE__)
            << " returning name: " << static_cast<const char*>(decorated.GetName());
    }
    return decorated.GetName();
}

VString ObjUndecorate(const char* name, unsigned) {
    const char* text = text_or_empty(name);
    VFileName fname(text, SIDF_LCL_NS, false);
    if (!IsObject(fname)) return VString();

    const VString firstLevel = fname.GetPathPart(1, false, false, false);
    if (firstLevel.GetLength() == 0) return VString();
    // The part ends are node, device, path and file; the path begins where the node or the
    // device part ends, with its separator.
    std::int32_t ends[4] = {};
    if (nam_fmt2end(ends, text, SIDF_LCL_NS, 0) != 4) return VString();
    const std::int32_t pathStart = std::max(ends[0], ends[1]);
    // The 1 steps over the separator in front of the first level. For "$RSM$:/lib/x/y" the path
    // starts at 6 and "lib" has 3 characters, so the rest begins at 6 + 1 + 3 = 10, which is
    // "/x/y".
    const std::size_t from = static_cast<std::size_t>(pathStart) + 1 +
                             static_cast<std::size_t>(firstLevel.GetLength());
    const std::string whole(text);
    // Nothing follows the first level. The test also keeps substr from a start beyond the end,
    // where it throws std::out_of_range.
    if (from >= whole.size()) return VString();
    return VString(whole.substr(from).c_str());
}
