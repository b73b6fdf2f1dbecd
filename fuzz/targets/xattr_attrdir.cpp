// Attribute streams restored from any bytes by the attribute-directory back end, whose
// attributes are files of a hidden directory beside the file (the seam's enabled proxy keeps
// them in a real hidden tree). Fed in pieces or in one call, a stream leaves the same files
// behind, and nothing a stream names lands outside the file's own attribute directory.
//
// Input: a byte choosing the piece size, a byte choosing whether the sub-stream's length is
// given, then the stream.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/xattr_restore.h"
#include "xattr/attribute_solaris.h"
#include "xattr/syscall_proxy.h"
#include "xattr/syscall_seam.h"

using csl::ExtendedAttribute::Proxy;
using csl::ExtendedAttribute::Solaris;
using csl::ExtendedAttribute::Test;
using qk::fuzz::check;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Restores the stream onto the file "f" of an empty folder and gives the folder's files
// afterwards, by path below the folder, with their contents.
Files restored(const std::string& stream, std::size_t piece, bool give_length) {
    const fs::path folder = fs::path(qk::fuzz::scratch_dir()) / "attrdir";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder, ignored);
    const fs::path file = folder / "f";
    std::ofstream(file) << "data";

    Proxy proxy;
    proxy.Enable();
    Test::proxy(proxy);
    {
        Solaris attr(file.string());
        qk::fuzz::restore_in_pieces(attr, stream, piece, give_length);
        attr.StreamedClose();
    }
    Test::proxy(nullptr);

    Files out;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (ignored) break;
        if (!it->is_regular_file() || it->is_symlink()) continue;
        const std::string relative = fs::relative(it->path(), folder).string();
        std::ifstream in(it->path(), std::ios::binary);
        out[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::size_t piece = 1 + in.byte() % 64;
    const bool give_length = in.byte() & 1;
    const std::string stream(in.rest());
    const Files pieces = restored(stream, piece, give_length);
    for (const auto& [path, contents] : pieces) {
        check(path == "f" || path.starts_with(".extended_attributes_XXX/f/"),
              "a restored attribute landed outside the file's attribute directory", path);
        if (path == "f") check(contents == "data", "the file's own data changed");
    }
    check(pieces == restored(stream, stream.size() + 1, give_length),
          "pieces and one call restored different attributes");
    return 0;
}
