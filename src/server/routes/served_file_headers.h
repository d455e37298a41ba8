// The headers that keep a file stored from outside inert when a browser opens
// its address directly: an SVG or HTML file would otherwise run its scripts
// with the local API's origin. Shared by every route that serves uploads.
// Pure.
#pragma once

#include "server/http/headers.h"

#include <string_view>

namespace zq::server::routes {

// No sniffing; a sandbox for every type but raster images; a download, named
// `file_name`, for every type that is no image. Images still load in <img>.
void add_served_file_guards(http::Headers& headers, std::string_view content_type, std::string_view file_name);

}  // namespace zq::server::routes
