// moccl::Version: a four-part agent version number ("6.73.3141": major 6, minor 7, patch 3,
// build 3141) parsed from its text and compared at a chosen depth.
#pragma once

#include <cstdint>
#include <string>

namespace moccl {

class Version {
public:
    // How deep a comparison goes: up to the major, minor, patch or build number.
    enum granularity { MAJOR = 0, MINOR = 1, PATCH = 2, BUILD = 3 };

    // Parses "M.mp.b": M is the text before the first ".", m and p are the single digits
    // after it and b is the text after the next "." (without one, b is read from the start
    // of the text, so "6.60" has build 6). A text without "." is a major number alone.
    // Throws std::out_of_range when the first "." is among the last two characters.
    explicit Version(const char* text);
    explicit Version(const std::string& text);

    // -1, 0 or 1 as this version is older than, equal to or newer than `other`, comparing
    // major, minor, patch and build in that order down to the given depth. A depth beyond
    // the build number compares all four.
    int compare(const Version& other, const granularity& depth) const;

    int compare_major(const Version& other) const { return compare(other, MAJOR); }
    int compare_minor(const Version& other) const { return compare(other, MINOR); }
    int compare_patch(const Version& other) const { return compare(other, PATCH); }
    int compare_build(const Version& other) const { return compare(other, BUILD); }
    int compare_major(const std::string& other) const { return compare_major(Version(other)); }
    int compare_minor(const std::string& other) const { return compare_minor(Version(other)); }
    int compare_patch(const std::string& other) const { return compare_patch(Version(other)); }
    int compare_build(const std::string& other) const { return compare_build(Version(other)); }

    std::int32_t majorNumber() const { return m_fields[MAJOR]; }
    std::int32_t minorNumber() const { return m_fields[MINOR]; }
    std::int32_t patchNumber() const { return m_fields[PATCH]; }
    std::int32_t buildNumber() const { return m_fields[BUILD]; }

private:
    std::int32_t m_fields[4] = {};  // major, minor, patch, build
};

}  // namespace moccl
