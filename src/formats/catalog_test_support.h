// Helpers of the catalog tests: entries from a short description, writing a version-5
// catalog from a list, reading every entry a filter gives, and a progress recorder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_v5.h"

namespace qk::test {

// Two bytes, least significant first, as the catalog files store their 16-bit fields.
inline std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

struct CatItem {
    std::string name;
    unsigned type;  // VCatalogEntry::FileType
    unsigned long long size = 0;
    std::uint32_t attributes = 0;
};

inline isotime catalog_time(int minute = 9)
{
    isotime t{};
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    t.minute = static_cast<std::uint8_t>(minute);
    t.flags = 1;
    t.tzbias = 60;
    return t;
}

inline VCatalogEntry make_entry(const CatItem& item, int ns = 2)
{
    VCatalogEntry e;
    e.m_name = VFileName(item.name, ns, false);
    e.m_fileType = static_cast<std::uint8_t>(item.type);
    e.m_modified = catalog_time();
    e.m_originalSize = VBigInt(item.size);
    e.m_compressedSize = VBigInt(item.size / 2);
    e.m_deltaSize = VBigInt();
    e.m_streamSize = VBigInt(item.size + 10);
    e.m_attributes = item.attributes;
    return e;
}

// Writes a version-5 catalog of the items; the result of Close.
inline bool write_v5(const std::string& path, const std::vector<CatItem>& items, int ns = 2,
                     VCatalogProgress* progress = nullptr)
{
    VCatalogStreamV5 cat;
    cat.header().nameSpace = static_cast<std::uint8_t>(ns);
    if (!cat.OpenNew(path)) return false;
    for (const CatItem& item : items) {
        VCatalogEntry e = make_entry(item, ns);
        if (!cat.WriteEntry(&e)) return false;
    }
    return cat.Close(progress);
}

inline std::string text_of(const VString& s) { return cat_text(s); }

// "type name" of every entry a walk gives.
inline std::vector<std::string> walk(VCatalogStream& cat, const std::string& filter,
                                     unsigned options, int ns = 2)
{
    std::vector<std::string> out;
    VCatalogEntry e;
    bool start = true;
    while (cat.ReadEntry(filter, static_cast<unsigned>(ns), options, start, e)) {
        start = false;
        out.push_back(std::to_string(e.m_fileType) + " " + text_of(e.m_name.GetName()));
        if (out.size() > 100000) break;
    }
    return out;
}

class RecordingProgress : public VCatalogProgress {
public:
    void SetFileInfo(const char* name, unsigned, VBigInt) override { events.push_back(std::string("file[") + name + "]"); }
    void I18N_SetStatusMsg(int id, bool) override { events.push_back("status " + std::to_string(id)); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, I18NMessage::Parameter,
                           I18NMessage::Parameter, bool) override
    {
        ++statusCount;
        lastStatus = id;
    }
    void ClearStatusMsg() override { events.push_back("clear"); }

    std::vector<std::string> events;
    int statusCount = 0;
    int lastStatus = 0;
};

}  // namespace qk::test
