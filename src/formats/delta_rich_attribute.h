// csl::delta::DeltaRichAttribute: a file's Win32 attributes (attribute word, creation, access
// and modification times, size and short name) packed into a small self-describing byte
// package, kept in the file entries of a delta signature file.
//
// Package (integers low byte first, dates in the stored 16-byte form):
//   0   2   magic 0x9E1F
//   2   2   package version, 1
//   4   4   name space, 8 (Win32; no other name space has a package)
//   8   4   attribute word
//   12  16  creation time
//   28  16  last access time
//   44  16  last modification time
//   60  4   size, low word
//   64  4   size, high word
//   68  1+  short name: length prefix (7-bit groups), then its bytes
// An empty package means the entry has none.
#pragma once

#include <string>
#include <vector>

class VBinaryStream;

namespace csl::delta {

class DeltaRichAttribute {
  public:
    static constexpr unsigned kMagic = 0x9E1F;
    static constexpr unsigned kVersion = 1;

    DeltaRichAttribute() = default;
    DeltaRichAttribute(const DeltaRichAttribute&) = default;
    DeltaRichAttribute& operator=(const DeltaRichAttribute&) = default;
    virtual ~DeltaRichAttribute() = default;

    // Builds the package from a name-space header object (hdr_create); false, leaving the
    // package as it was, for a null header or a name space other than 8.
    virtual bool Serialize(int nameSpace, void* header);
    // A new Win32 header object (free it with hdr_destroy) from the package, or null for an
    // empty package, a wrong magic, version or name space. `nameSpace` receives the name
    // space read. A package shorter than its fields, or a short name of 14 bytes or more,
    // throws the binary stream's error.
    virtual void* Deserialize(int& nameSpace);
    // The package with its length prefix (an empty one is a single 0 byte); null: nothing.
    virtual void Write(VBinaryStream* stream) const;
    // Replaces the package by the prefixed bytes at the stream; null: nothing.
    virtual void Read(VBinaryStream* stream, int version);
    // "FILEATTR=0x... CREATE_TIME=... ACCESS_TIME=... MODIFY_TIME=... SIZEBYTES=...
    // ALT_FILE_NAME='...'"; on any failure "Failed to extract rich attribute" and false.
    virtual bool Dump(std::string& text);
    // Room the package of a name space needs: 176 for 8, else 0.
    virtual unsigned EstimatedDataSize(int nameSpace) const;

    const std::vector<signed char>& Package() const { return m_package; }
    void SetPackage(std::vector<signed char> package) { m_package = std::move(package); }
    bool operator==(const DeltaRichAttribute& other) const { return m_package == other.m_package; }

  private:
    std::vector<signed char> m_package;
};

}  // namespace csl::delta
