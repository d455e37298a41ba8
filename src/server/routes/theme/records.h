// The records of the theme file: the whole file, one theme, its colour
// overrides, fonts and decorations, plus the bodies and replies of the theme
// routes. Read strictly (unknown keys skipped, repeated or missing keys and
// unknown slot or content names refused); written with every unset optional
// key left out, except the file's `active_theme_id`, which is written as
// null. The server checks only this shape, never a colour, font or CSS value.
// Plain values; thread-safe.
#pragma once

#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::routes::theme {

// Each value is set by the web UI as a CSS custom property of the page's root.
struct ThemeColorOverrides {
  std::optional<std::string> background;
  std::optional<std::string> foreground;
  std::optional<std::string> primary;
  std::optional<std::string> primary_foreground;
  std::optional<std::string> secondary;
  std::optional<std::string> secondary_foreground;
  std::optional<std::string> muted;
  std::optional<std::string> muted_foreground;
  std::optional<std::string> accent;
  std::optional<std::string> accent_foreground;
  std::optional<std::string> destructive;
  std::optional<std::string> border;
  std::optional<std::string> input;
  std::optional<std::string> ring;
  std::optional<std::string> text_high;
  std::optional<std::string> text_normal;
  std::optional<std::string> text_low;
  std::optional<std::string> bg_primary;
  std::optional<std::string> bg_secondary;
  std::optional<std::string> bg_panel;
  std::optional<std::string> brand;
  std::optional<std::string> brand_hover;
  std::optional<std::string> brand_secondary;
  std::optional<std::string> error;
  std::optional<std::string> success;
  std::optional<std::string> merged;
  std::optional<std::string> text_on_brand;
  std::optional<std::string> status_success;
  std::optional<std::string> status_warning;
  std::optional<std::string> status_info;
  std::optional<std::string> console_background;
  std::optional<std::string> console_foreground;
  std::optional<std::string> radius;

  static constexpr bool json_skip_absent = true;
  static constexpr std::string_view json_struct_name = "ThemeColorOverrides";
};
BOOST_DESCRIBE_STRUCT(ThemeColorOverrides, (),
                      (background, foreground, primary, primary_foreground, secondary, secondary_foreground, muted,
                       muted_foreground, accent, accent_foreground, destructive, border, input, ring, text_high,
                       text_normal, text_low, bg_primary, bg_secondary, bg_panel, brand, brand_hover, brand_secondary,
                       error, success, merged, text_on_brand, status_success, status_warning, status_info,
                       console_background, console_foreground, radius))

struct ThemeFontConfig {
  std::optional<std::string> primary_family;
  std::optional<std::string> mono_family;
  std::optional<std::string> google_fonts_url;

  static constexpr bool json_skip_absent = true;
  static constexpr std::string_view json_struct_name = "ThemeFontConfig";
};
BOOST_DESCRIBE_STRUCT(ThemeFontConfig, (), (primary_family, mono_family, google_fonts_url))

// Where a decoration is anchored in the window.
enum class DecorationSlot {
  SidebarMascot,
  CornerTopLeft,
  CornerTopRight,
  CornerBottomLeft,
  CornerBottomRight,
  BackgroundPattern
};
BOOST_DESCRIBE_ENUM(DecorationSlot, SidebarMascot, CornerTopLeft, CornerTopRight, CornerBottomLeft, CornerBottomRight,
                    BackgroundPattern)

// How a decoration's `content` is read: an asset's stored name, a data URI,
// SVG markup or a CSS background value.
enum class DecorationContentType { File, DataUri, SvgInline, CssPattern };
BOOST_DESCRIBE_ENUM(DecorationContentType, File, DataUri, SvgInline, CssPattern)

// CSS offsets from the window's edges.
struct DecorationPosition {
  std::optional<std::string> top;
  std::optional<std::string> right;
  std::optional<std::string> bottom;
  std::optional<std::string> left;

  static constexpr bool json_skip_absent = true;
  static constexpr std::string_view json_struct_name = "DecorationPosition";
};
BOOST_DESCRIBE_STRUCT(DecorationPosition, (), (top, right, bottom, left))

struct DecorationElement {
  DecorationSlot slot{};
  std::string content;
  DecorationContentType content_type{};
  std::optional<std::string> width;
  std::optional<std::string> height;
  std::optional<double> opacity;  // any number; the web UI takes 0.8 when unset
  std::optional<DecorationPosition> position;
  std::optional<std::string> animation;
  std::optional<std::int32_t> z_index;

  static constexpr bool json_skip_absent = true;
  static constexpr std::string_view json_struct_name = "DecorationElement";
};
BOOST_DESCRIBE_STRUCT(DecorationElement, (),
                      (slot, content, content_type, width, height, opacity, position, animation, z_index))

struct ThemeCustomization {
  std::string id;  // any text, compared byte for byte; not unique
  std::string name;
  std::optional<std::string> description;
  std::optional<ThemeColorOverrides> colors;
  std::optional<ThemeFontConfig> fonts;
  std::optional<std::vector<DecorationElement>> decorations;
  std::optional<std::string> custom_css;
  std::string created_at;  // client's text, not parsed
  std::string updated_at;

  static constexpr bool json_skip_absent = true;
  static constexpr std::string_view json_struct_name = "ThemeCustomization";
};
BOOST_DESCRIBE_STRUCT(ThemeCustomization, (),
                      (id, name, description, colors, fonts, decorations, custom_css, created_at, updated_at))

// The whole theme file. `active_theme_id` may name no theme; nothing checks it.
struct ThemeCustomizationFile {
  std::uint32_t version = 1;
  std::optional<std::string> active_theme_id;
  std::vector<ThemeCustomization> themes;

  static constexpr std::string_view json_struct_name = "ThemeCustomizationFile";
};
BOOST_DESCRIBE_STRUCT(ThemeCustomizationFile, (), (version, active_theme_id, themes))

struct SetActiveThemeBody {
  std::optional<std::string> active_theme_id;  // null clears the active theme
};
BOOST_DESCRIBE_STRUCT(SetActiveThemeBody, (), (active_theme_id))

struct ThemeAssetResponse {
  std::string filename;  // the stored name a `File` decoration holds
};
BOOST_DESCRIBE_STRUCT(ThemeAssetResponse, (), (filename))

}  // namespace zq::server::routes::theme
