// The registered segment-type provider of catalog names.
#include "formats/catalog_segment_types.h"

namespace {
CatalogSegmentTypes* g_provider = nullptr;
}

CatalogSegmentTypes* cat_segment_types() { return g_provider; }
void cat_set_segment_types(CatalogSegmentTypes* provider) { g_provider = provider; }
