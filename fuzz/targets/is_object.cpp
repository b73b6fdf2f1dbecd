// Special objects: any name, in any name space, asked whether it designates a special object
// (no plug-in loaded, so only the built-in names can claim it), then whether it is the
// system state's on-the-fly form. A name that is no object leaves the outputs as they were;
// an object's name is one of the "$...$" names, found as the name's device part or, for the
// catalog, as its first directory level.
//
// Input: a name-space byte, then the name, NULs included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/name_space_choice.h"
#include "plugins/special_objects.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int ns = qk::fuzz::name_space_of(in.byte());
    const std::string_view text = in.rest();
    VFileName name(VString(text.data(), static_cast<int>(text.size())), ns, false);
    const std::string unset = "\x01unset";
    std::string object = unset;
    std::string rest = unset;
    try {
        const bool found = IsObject(name, &object, &rest);
        if (!found) {
            check(object == unset && rest == unset, "a name that is no object changed the outputs",
                  object + " | " + rest);
        } else {
            check(object.size() >= 2 && object.front() == '$' && object.back() == '$',
                  "an object name is not a \"$...$\" name", object);
            const std::string device = ToStdString(name.GetPart(NAM_CODE_DEVICE));
            const std::string first = ToStdString(name.GetPathPart(1, false, false, false));
            check(object == device || (object == kCatalogObject && first == kCatalogObject),
                  "an object name is neither the device nor the catalog level", object);
        }
        isOnFly(name, found ? object : std::string(), found ? rest : std::string());
    } catch (VError* error) {
        delete error;
    }
    return 0;
}
