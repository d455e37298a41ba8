/*
 * Pins down how the theme records are read from JSON and written back. Every case goes through
 * `reread`, which parses a text into a record and returns either the record's compact text or the
 * error. Results are compared as whole strings, so key order, number format and error wording are
 * all part of what is tested. The three tests climb from a single decoration to a theme to the
 * whole file.
 */
#include "server/routes/theme/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq::server::routes::theme {
namespace {

// The compact text a record is written back as, or "error: <path>: <message>".
template <class T>
std::string reread(std::string_view text) {
  // T can't be deduced from the argument, so callers name the record; its declared members decide
  // which keys are known and required.
  auto value = utils::json::from_json<T>(text);
  // A refusal comes back as text too, which lets accepted and refused inputs share one table.
  if (!value) return "error: " + value.error().to_string();
  // Keys come out in the order the record describes them, whatever order the input had, so an
  // expected text can differ from its input.
  return utils::json::to_json(*value);
}

// `expected` is the rewritten record, or the error text with its `error: ` prefix.
struct RecordCase {
  std::string input;
  std::string expected;
};

// Covers optional values, number ranges and the two enums. Unset means absent or null, and both
// vanish on writing; an empty string or an empty `position` object is a value and stays.
TEST(ThemeRecords, DecorationsKeepTheirShapeAndDropWhatIsUnset) {
  // The three required keys without braces, in written order, so that a case can append optional
  // keys and reuse the same text on both sides.
  const std::string base = R"("slot":"CornerTopLeft","content":"","content_type":"File")";
  // An `opacity` of 2 returns as 2.0 because it is held as a double. `z_index` takes the whole
  // 32-bit range, so 2147483647 passes and 2147483648 is refused; 1.0 and 1e3 are refused too, as
  // the notation decides and not the value. When several keys are missing, the first in declared
  // order is named, here `slot`. A bad value is reported ahead of a missing key: the
  // `sidebar_mascot` case also lacks `content_type`, yet the error is about the slot. Enum names
  // must match in case.
  for (const auto& c : std::vector<RecordCase>{
           {"{" + base + "}", "{" + base + "}"},
           {R"({"content_type":"CssPattern","content":"red","slot":"BackgroundPattern"})",
            R"({"slot":"BackgroundPattern","content":"red","content_type":"CssPattern"})"},
           {"{" + base + R"(,"opacity":null,"width":null,"position":null,"z_index":null})", "{" + base + "}"},
           {"{" + base + R"(,"opacity":2})", "{" + base + R"(,"opacity":2.0})"},
           {"{" + base + R"(,"opacity":-0.5,"z_index":-2147483648})", "{" + base + R"(,"opacity":-0.5,"z_index":-2147483648})"},
           {"{" + base + R"(,"z_index":2147483647,"opacity":1e-3})", "{" + base + R"(,"opacity":0.001,"z_index":2147483647})"},
           {"{" + base + R"(,"position":{},"extra":{"deep":[1,{"x":null}]},"animation":""})",
            "{" + base + R"(,"position":{},"animation":""})"},
           {"{" + base + R"(,"position":{"left":"","top":"4px","right":null,"zz":1}})",
            "{" + base + R"(,"position":{"top":"4px","left":""}})"},
           {"{" + base + R"(,"height":"1em","width":"2em"})", "{" + base + R"(,"width":"2em","height":"1em"})"},
           // refusals
           {R"({"slot":"CornerTopLeft","content":"x"})", "error: missing field `content_type`"},
           {R"({"content_type":"File"})", "error: missing field `slot`"},
           {R"({"slot":"sidebarMascot","content":"","content_type":"File"})",
            "error: slot: unknown variant `sidebarMascot`, expected one of `SidebarMascot`, `CornerTopLeft`, "
            "`CornerTopRight`, `CornerBottomLeft`, `CornerBottomRight`, `BackgroundPattern`"},
           {R"({"slot":"SidebarMascot","content":"","content_type":"svg"})",
            "error: content_type: unknown variant `svg`, expected one of `File`, `DataUri`, `SvgInline`, `CssPattern`"},
           {R"({"slot":"sidebar_mascot","content":"x"})", "error: slot: unknown variant `sidebar_mascot`, expected one of "
            "`SidebarMascot`, `CornerTopLeft`, `CornerTopRight`, `CornerBottomLeft`, `CornerBottomRight`, "
            "`BackgroundPattern`"},
           {R"({"slot":null,"content":"","content_type":"File"})", "error: slot: invalid type: null, expected a string"},
           {R"({"slot":3,"content":"","content_type":"File"})",
            "error: slot: invalid type: integer `3`, expected a string"},
           {"{" + base + R"(,"content":""})", "error: duplicate field `content`"},
           {"{" + base + R"(,"z_index":2147483648})", "error: z_index: invalid value: integer `2147483648`, expected i32"},
           {"{" + base + R"(,"z_index":1.5})", "error: z_index: invalid type: floating point `1.5`, expected i32"},
           {"{" + base + R"(,"z_index":1.0})", "error: z_index: invalid type: floating point `1`, expected i32"},
           {"{" + base + R"(,"z_index":1e3})", "error: z_index: invalid type: floating point `1000`, expected i32"},
           {"{" + base + R"(,"opacity":"0.5"})", "error: opacity: invalid type: string \"0.5\", expected f64"},
           {"{" + base + R"(,"position":"top"})",
            "error: position: invalid type: string \"top\", expected struct DecorationPosition"},
       })
    EXPECT_EQ(reread<DecorationElement>(c.input), c.expected) << c.input;
}

// Checks the same rules one level up, where a theme holds whole objects and lists. A null `fonts`
// or `decorations` is dropped, while `{}` and `[]` are written back.
TEST(ThemeRecords, ThemesLeaveOutUnsetKeysAndKeepEmptyObjects) {
  // Both stamps are required but may be any text, so single letters do. They are the last members
  // of the record, so this piece can also end an expected text.
  const std::string stamps = R"("created_at":"c","updated_at":"u")";
  // `colors` with nothing but null members still counts as set and comes back as `{}`. Unknown
  // keys disappear at either level. A repeated `id` is refused even when both values agree. Errors
  // inside a nested object carry a dotted path such as `colors.brand`.
  for (const auto& c : std::vector<RecordCase>{
           {R"({"id":"a","name":"A",)" + stamps + "}", R"({"id":"a","name":"A",)" + stamps + "}"},
           {R"({"updated_at":"u","fonts":{},"decorations":[],"name":"N","id":"i","created_at":"c","custom_css":""})",
            R"({"id":"i","name":"N","fonts":{},"decorations":[],"custom_css":"",)" + stamps + "}"},
           {R"({"id":"a","name":"A","description":null,"colors":{"brand":null,"radius":null},"fonts":null,)"
            R"("decorations":null,"unknown":{"a":1},)" + stamps + "}",
            R"({"id":"a","name":"A","colors":{},)" + stamps + "}"},
           {R"({"id":"a","name":"A","colors":{"radius":"4px","text_on_brand":"","background":"0 0% 100%"},)"
            R"("fonts":{"mono_family":"M","primary_family":"P","x":1},)" + stamps + "}",
            R"({"id":"a","name":"A","colors":{"background":"0 0% 100%","text_on_brand":"","radius":"4px"},)"
            R"("fonts":{"primary_family":"P","mono_family":"M"},)" + stamps + "}"},
           {R"({"name":"A"})", "error: missing field `id`"},
           {R"({"id":"a","name":"A","updated_at":"u"})", "error: missing field `created_at`"},
           {R"({"id":"a","name":"A","created_at":"c"})", "error: missing field `updated_at`"},
           {R"({"id":"a","id":"a","name":"A",)" + stamps + "}", "error: duplicate field `id`"},
           {R"({"id":"a","name":"A","colors":{"brand":1},)" + stamps + "}",
            "error: colors.brand: invalid type: integer `1`, expected a string"},
           {R"({"id":"a","name":"A","fonts":"Inter",)" + stamps + "}",
            "error: fonts: invalid type: string \"Inter\", expected struct ThemeFontConfig"},
       })
    EXPECT_EQ(reread<ThemeCustomization>(c.input), c.expected) << c.input;
}

// Unlike the other records tested here, the file record doesn't skip absent values, so an unset
// `active_theme_id` is written as null. Leaving that key out of the input is allowed; `version`
// and `themes` must be present, and the default of 1 doesn't stand in for a missing `version`.
TEST(ThemeRecords, TheFileAlwaysWritesItsThreeKeys) {
  // Already in written form, so it serves as input and as expected text. One case lists it twice
  // to show that themes may share an id.
  const std::string theme = R"({"id":"a","name":"A","created_at":"c","updated_at":"u"})";
  // `version` accepts 0 to 4294967295. A whole number outside that range is an invalid value, a
  // fraction an invalid type. Indexes in a path start at zero, so `themes[0].decorations[2].slot`
  // is the third decoration of the first theme. An error about the top-level value has no path at
  // all.
  for (const auto& c : std::vector<RecordCase>{
           {R"({"version":1,"themes":[]})", R"({"version":1,"active_theme_id":null,"themes":[]})"},
           {R"({"themes":[],"version":4294967295,"active_theme_id":"none"})",
            R"({"version":4294967295,"active_theme_id":"none","themes":[]})"},
           {R"({"version":0,"active_theme_id":null,"themes":[)" + theme + "," + theme + "]}",
            R"({"version":0,"active_theme_id":null,"themes":[)" + theme + "," + theme + "]}"},
           {R"({"active_theme_id":null})", "error: missing field `version`"},
           {R"({"version":1})", "error: missing field `themes`"},
           {R"({"version":-1,"themes":[]})", "error: version: invalid value: integer `-1`, expected u32"},
           {R"({"version":1.5,"themes":[]})", "error: version: invalid type: floating point `1.5`, expected u32"},
           {R"({"version":4294967296,"themes":[]})",
            "error: version: invalid value: integer `4294967296`, expected u32"},
           {R"({"version":1,"themes":null})", "error: themes: invalid type: null, expected a sequence"},
           {R"([1])", "error: invalid type: sequence, expected struct ThemeCustomizationFile"},
           {R"({"version":1,"themes":[{"id":"a","name":"A","created_at":"c","updated_at":"u","decorations":[)"
            R"({"slot":"SidebarMascot","content":"","content_type":"File"},)"
            R"({"slot":"SidebarMascot","content":"","content_type":"File"},)"
            R"({"slot":"Sidebar","content":"","content_type":"File"}]}]})",
            "error: themes[0].decorations[2].slot: unknown variant `Sidebar`, expected one of `SidebarMascot`, "
            "`CornerTopLeft`, `CornerTopRight`, `CornerBottomLeft`, `CornerBottomRight`, `BackgroundPattern`"},
       })
    EXPECT_EQ(reread<ThemeCustomizationFile>(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace zq::server::routes::theme
