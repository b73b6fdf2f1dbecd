// Catalog files: any bytes opened as a catalog (old text, versions 2 to 4, version 5 with its
// index) and browsed with every kind of filter must end in entries or the catalog's errors,
// never a crash or an endless walk; and names written to a version-5 catalog must all come
// back from a walk over every entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/catalog_stream.h"
#include "formats/catalog_v4.h"
#include "formats/catalog_v5.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

constexpr int kMaxEntries = 20000;

// Reads what a filter gives, up to a bound; errors of the catalog end the walk.
void browse(VCatalogStream& cat, const char* filter, unsigned ns, unsigned options)
{
    try {
        VCatalogEntry e;
        bool start = true;
        for (int n = 0; n < kMaxEntries && cat.ReadEntry(filter, ns, options, start, e); ++n) {
            start = false;
            // Binary catalogs have room for the kinds 0 to 4 only; an old text line carries
            // any two-digit type.
            check(cat.header().fileVersion == 0 ? e.m_fileType <= 99 : e.m_fileType <= 4, "entry type");
        }
    } catch (VError* e) {
        delete e;
    }
}

void read_file(std::string_view bytes)
{
    const std::string path = qk::fuzz::write_scratch_file("fuzz.CAT", bytes);
    for (const unsigned ns : {2u, 8u}) {
        for (const auto& [filter, options] : std::vector<std::pair<const char*, unsigned>>{
                 {"*", 9}, {"", 0}, {"/", 0}, {"/a/", 5}, {"/a/./*", 1}, {"C:\\a\\*", 4}}) {
            std::unique_ptr<VCatalogStream> cat;
            try {
                cat.reset(VCatalogStream::OpenExisting(path, false, false));
            } catch (const VI18NError&) {
                return;
            }
            browse(*cat, filter, ns, options);
        }
    }
    std::unique_ptr<VCatalogStream> cat;
    try {
        cat.reset(VCatalogStream::OpenExisting(path, false, false));
    } catch (const VI18NError&) {
        return;
    }
    if (auto* v4 = dynamic_cast<VCatalogStreamV4*>(cat.get())) {
        VCatalogEntry e;
        for (int n = 0; n < kMaxEntries && v4->ReadEntry(&e) == 1; ++n) {
        }
    }
}

// Names of a few levels from the input: each byte a letter or, now and then, a separator.
std::vector<std::string> names_of(std::string_view bytes)
{
    std::vector<std::string> names;
    std::string name = "/";
    for (const unsigned char c : bytes) {
        if (c == 0xFF) {
            if (name.size() > 1 && name.back() != '/') names.push_back(name);
            name = "/";
        } else if (c % 7 == 0) {
            if (name.back() != '/') name += '/';
        } else {
            name += static_cast<char>('a' + c % 26);
        }
    }
    if (name.size() > 1 && name.back() != '/') names.push_back(name);
    return names;
}

void round_trip(std::string_view bytes)
{
    const std::vector<std::string> names = names_of(bytes);
    const std::string path = qk::fuzz::scratch_dir() + "/write.CAT";
    {
        VCatalogStreamV5 cat;
        check(cat.OpenNew(path), "open a new catalog");
        for (const std::string& name : names) {
            VCatalogEntry e;
            e.m_name = VFileName(name, 2, false);
            e.m_fileType = VCatalogEntry::File;
            e.m_originalSize = VBigInt(static_cast<unsigned>(name.size()));
            check(cat.WriteEntry(&e), "write an entry", name);
        }
        check(cat.Close(nullptr), "close the catalog");
    }
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, false));
    std::vector<std::string> back;
    VCatalogEntry e;
    bool start = true;
    while (cat->ReadEntry("*", 2, 9, start, e)) {
        start = false;
        if (e.m_fileType == VCatalogEntry::File) {
            back.push_back(cat_text(e.m_name.GetName()));
            check(e.m_originalSize == VBigInt(static_cast<unsigned>(back.back().size())), "size",
                  back.back());
        }
    }
    std::vector<std::string> written = names;
    std::sort(written.begin(), written.end());
    std::sort(back.begin(), back.end());
    check(written == back, "every written name read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'W')
        round_trip(bytes.substr(0, 4096));
    else
        read_file(bytes);
    return 0;
}
