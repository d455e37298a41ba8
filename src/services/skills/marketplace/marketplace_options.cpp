/*
 * Fills the default catalog addresses from three macros given by the build; compilation stops when
 * one of them is undefined.
 */
#include "services/skills/marketplace/marketplace_options.h"

#if !defined(ZQ_CATALOG_MIRROR_URL) || !defined(ZQ_CATALOG_PRIMARY_URL) || !defined(ZQ_CATALOG_SECONDARY_URL)
#error "the catalog addresses must be set by the build"
#endif

namespace zq::services::marketplace {

CatalogAddresses::CatalogAddresses()
    : mirror(ZQ_CATALOG_MIRROR_URL), primary(ZQ_CATALOG_PRIMARY_URL), secondary(ZQ_CATALOG_SECONDARY_URL) {}

}  // namespace zq::services::marketplace
