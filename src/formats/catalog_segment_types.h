// Seam: the segment types of names that a plug-in owns. The plug-in manager, above this
// folder, gives each path level of such a name a type (1 to 9) when a catalog entry is
// written, and takes the type bytes out of a directory path read back from a catalog.
//
// Without a registered provider no name belongs to a plug-in: no name carries segment
// types, and paths read back are left as they are (this is also what the plug-in manager
// does on this platform).
#pragma once

#include <cstdint>
#include <vector>

class VFileName;

inline constexpr int CAT_SEG_TYPE_Min = 1;
inline constexpr int CAT_SEG_TYPE_Max = 9;

class CatalogSegmentTypes {
public:
    virtual ~CatalogSegmentTypes() = default;
    // The segment type of each path level of a plug-in's name (and one more for its file
    // part); left empty for any other name.
    virtual void catalog_GetSegmentType(VFileName& name, std::vector<std::int32_t>& types) = 0;
    // For a plug-in's name: moves each level's leading type byte into `types` and rebuilds
    // the name without them.
    virtual void catalog_MoveSegmentType(VFileName& name, std::vector<std::int32_t>& types) = 0;
};

// The registered provider, or null. The registration belongs to the start-up.
CatalogSegmentTypes* cat_segment_types();
void cat_set_segment_types(CatalogSegmentTypes* provider);
