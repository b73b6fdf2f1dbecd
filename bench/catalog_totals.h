// What reading a catalog's files back gives, in a form both sides of a catalog benchmark can
// gather whatever order they read in: the count of files, the sum of their sizes and the sum
// of their names' hashes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/catalog_stream.h"

namespace qkbench {

struct CatalogTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t names = 0;
    bool operator==(const CatalogTotals&) const = default;

    void add(std::string_view name, std::uint64_t size) {
        ++files;
        bytes += size;
        std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        names += h;
    }
};

// The files of the catalog at `path`, browsed through the catalog reader (every level, the
// original sizes); nothing when it cannot be opened.
inline CatalogTotals catalog_files(const std::string& path) {
    CatalogTotals t;
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    if (!cat) return t;
    VCatalogEntry e;
    for (bool start = true; cat->ReadEntry("*", 2, 9, start, e); start = false) {
        if (e.m_fileType != VCatalogEntry::File) continue;
        t.add(ToStdString(e.m_name.GetName()),
              std::uint64_t{e.m_originalSize.GetHigh()} << 32 | e.m_originalSize.GetLow());
    }
    return t;
}

}  // namespace qkbench
