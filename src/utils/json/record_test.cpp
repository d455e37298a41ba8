/*
 * Pins the exact text that a JSON reader and writer, driven by Boost.Describe metadata, produce
 * and accept. The structs, enums and variants are fixtures: their static constexpr members and tag
 * types each switch on one behaviour, such as skipped keys, flattening or tagging. The tests pass
 * them through to_json and from_json, comparing whole output strings and whole error strings. Key
 * order, spacing and wording therefore all count, and reordering a described member list changes
 * the expected texts. Two TextCodec specialisations supply enum texts that the described
 * enumerator names do not give.
 */
#include "utils/json/record.h"

#include "utils/json/catch_all_text.h"
#include "utils/json/ordered_map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::utils::json::test {

// The trailing underscore lets an enumerator stand for a C++ keyword; its text drops it, so
// default_ is written and listed in errors as `default`.
enum class Status { todo, inprogress, done, default_ };
BOOST_DESCRIBE_ENUM(Status, todo, inprogress, done, default_)

struct Base {
  Uuid id;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Base, (), (id, name))

struct Item {
  std::string label;
  std::int32_t count = 0;
};
BOOST_DESCRIBE_STRUCT(Item, (), (label, count))

struct Record : Base {
  Status status = Status::todo;
  std::optional<std::string> description;
  std::vector<Item> items;
  // Written under the key "type": a trailing underscore is dropped from member names as it is from
  // enumerators.
  std::string type_;
  Timestamp created_at;
  nlohmann::ordered_json extra;
  double ratio = 0;
};
// Naming Base here is what brings id and name into the record, ahead of its own members.
BOOST_DESCRIBE_STRUCT(Record, (Base), (status, description, items, type_, created_at, extra, ratio))

struct Update {
  // Neither this nor hidden has to be listed as optional: both types can represent a missing key
  // themselves, so "{}" reads successfully.
  TriState<std::string> title;
  std::optional<bool> hidden;
  std::vector<std::string> tags;
  // A plain vector has no absent state, so its key must be listed here to be left out; the member
  // then stays empty.
  static constexpr std::array json_optional_keys{std::string_view("tags")};
};
BOOST_DESCRIBE_STRUCT(Update, (), (title, hidden, tags))

struct Pair {
  std::string key;
  std::uint16_t port = 0;
  // The described order becomes the element order, so Pair{"a", 80} is ["a",80]. Swapping members
  // in the description would change the format.
  static constexpr bool json_as_array = true;
};
BOOST_DESCRIBE_STRUCT(Pair, (), (key, port))

struct Settings {
  // Has no initialiser-backed fallback: name must be present in both the object and the array
  // form.
  std::string name;
  std::optional<std::string> note;
  bool flag = true;
  std::optional<std::string> extra;
  // Replaces the generic "a map" in type errors with "struct Settings", and appears in the array
  // length errors too.
  static constexpr std::string_view json_struct_name = "Settings";
  static constexpr bool json_reads_array = true;
  // Leaves out members that hold nothing. A false flag is a value and is still written.
  static constexpr bool json_skip_absent = true;
  // In the array form these are the trailing elements that may be left off. Since note is not
  // listed, its place must be filled, if only with null, so two elements are the shortest accepted
  // array and four the longest.
  static constexpr std::array json_optional_keys{std::string_view("flag"), std::string_view("extra")};
};
BOOST_DESCRIBE_STRUCT(Settings, (), (name, note, flag, extra))

struct Clearable {
  // With skipping on, the three states give three outputs: no key, a null, or the string.
  TriState<std::string> title;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(Clearable, (), (title))

struct Unclearable {
  // Has only absent and present. A null in the input is handed to the inner type, which a string
  // refuses and the JSON node of meta accepts as its value.
  Omittable<std::string> title;
  Omittable<nlohmann::ordered_json> meta;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(Unclearable, (), (title, meta))

// Second spellings, texts that are no identifiers, and a tag of unions.
enum class Agent { claude, cursor, read_only };
// Maps each value to its texts. The third field, true, marks a spelling that is read but not
// written, so cursor reads from both texts and is written as CURSOR_AGENT. Error messages list the
// texts in this order, second spellings included.
inline constexpr std::array<EnumText<Agent>, 4> kAgentTexts{{
    {Agent::claude, "CLAUDE"},
    {Agent::cursor, "CURSOR", true},
    {Agent::cursor, "CURSOR_AGENT"},
    {Agent::read_only, "read-only"},
}};

}  // namespace zq::utils::json::test

// A specialisation has to be declared in a namespace enclosing the template, hence the closed and
// reopened test namespace, and before anything instantiates the codec for Agent.
template <>
struct zq::utils::json::TextCodec<zq::utils::json::test::Agent>
    : EnumTextTable<zq::utils::json::test::Agent, zq::utils::json::test::kAgentTexts> {};

namespace zq::utils::json::test {

struct Overrides {
  std::optional<std::string> base;
  std::optional<std::vector<std::string>> params;
  // Still applies when the record is flattened into another: an empty Overrides adds no keys to
  // its owner.
  static constexpr bool json_skip_absent = true;
  bool operator==(const Overrides&) const = default;
};
BOOST_DESCRIBE_STRUCT(Overrides, (), (base, params))

// A record flattened in the middle, per-key omission and a second key name.
struct Config {
  std::optional<std::string> prompt;
  std::optional<bool> plan;
  std::optional<std::string> agent;
  Overrides cmd;
  bool approve = true;
  static constexpr std::string_view json_struct_name = "Config";
  // Allows the key to be missing, not to be null: {"approve":null} fails because a bool cannot
  // take it.
  static constexpr std::array json_optional_keys{std::string_view("approve")};
  // Omission for these keys alone; prompt is not listed and so is written as null when empty.
  static constexpr std::array json_skip_absent_keys{std::string_view("plan"), std::string_view("agent")};
  // The members of cmd appear as keys of Config itself, between agent and approve, and no "cmd"
  // key is written.
  static constexpr std::array json_flatten{std::string_view("cmd")};
  // Pairs the extra key name with the real one. "mode" is accepted on input and stored in agent;
  // output uses "agent".
  static constexpr std::array json_aliases{std::pair{std::string_view("mode"), std::string_view("agent")}};
  bool operator==(const Config&) const = default;
};
BOOST_DESCRIBE_STRUCT(Config, (), (prompt, plan, agent, cmd, approve))

struct Cursor {
  std::string model;
  bool operator==(const Cursor&) const = default;
};
BOOST_DESCRIBE_STRUCT(Cursor, (), (model))

struct Empty {
  bool operator==(const Empty&) const = default;
};
// The empty lists are still needed to describe the type; it is written as {}.
BOOST_DESCRIBE_STRUCT(Empty, (), ())

struct AgentConfig : std::variant<Config, Cursor, Empty> {
  using variant::variant;
  using json_tag_type = Agent;
};

// Enumerators match the variant's alternatives by position: LOGIN goes with Login, NONE with
// Empty. Reordering either side alone would attach tags to the wrong type.
enum class Kind { LOGIN, NONE };
BOOST_DESCRIBE_ENUM(Kind, LOGIN, NONE)

struct Login {
  std::int64_t at = 0;
  Overrides cmd;
  // Flattening inside a union alternative puts three sources in one object: the tag, at, and the
  // keys of cmd.
  static constexpr std::array json_flatten{std::string_view("cmd")};
  bool operator==(const Login&) const = default;
};
BOOST_DESCRIBE_STRUCT(Login, (), (at, cmd))

using AgentMap = std::map<Agent, int>;

// OUT and ERR both carry a string, so only the position, 0 or 1, tells them apart.
enum class Kind3 { OUT, ERR, CURSOR };
BOOST_DESCRIBE_ENUM(Kind3, OUT, ERR, CURSOR)

struct Availability : std::variant<Login, Empty> {
  using variant::variant;
  using json_tag_type = Kind;
  // Naming a tag key places the tag beside the alternative's own fields. AgentConfig names none,
  // so there the tag is the single key wrapping the value.
  static constexpr std::string_view json_tag_key = "type";
};

// Two alternatives of one type, told apart by the tag alone.
struct Chunk : std::variant<std::string, std::string, Cursor> {
  using variant::variant;
  using json_tag_type = Kind3;
  static constexpr std::string_view json_tag_key = "type";
  // With a content key as well, the value sits under its own key next to the tag, which lets an
  // alternative be a plain string rather than a record.
  static constexpr std::string_view json_content_key = "content";
};

// Values are picked to exercise the writer: a name needing escapes, an empty description, a
// negative count, nested free-form JSON and a whole-number double. The parsed literals are
// dereferenced unchecked, so they must stay valid.
Record sample() {
  Record r;
  r.id = *Uuid::parse("3f2a9c1e-0000-4000-8000-00000000000a");
  r.name = "a \"quoted\"\n\\name";
  r.status = Status::inprogress;
  r.items = {{"x", 1}, {"y", -2}};
  r.type_ = "coding";
  r.created_at = *parse_timestamp("2026-01-02 03:04:05.120");
  r.extra = nlohmann::ordered_json::parse(R"({"z":1,"a":[true,null]})");
  r.ratio = 1.0;
  return r;
}

// Must match sample() byte for byte. The timestamp gains a "T" and "Z" and keeps three fraction
// digits, and the ratio stays 1.0 rather than 1.
constexpr const char* kSampleJson =
    R"({"id":"3f2a9c1e-0000-4000-8000-00000000000a","name":"a \"quoted\"\n\\name","status":"inprogress",)"
    R"("description":null,"items":[{"label":"x","count":1},{"label":"y","count":-2}],"type":"coding",)"
    R"("created_at":"2026-01-02T03:04:05.120Z","extra":{"z":1,"a":[true,null]},"ratio":1.0})";

TEST(JsonRecord, WritesBasesFirstEveryKeyInFieldOrderCompactly) { EXPECT_EQ(to_json(sample()), kSampleJson); }

// Record has no operator==, so the round trip is judged by writing the result again.
TEST(JsonRecord, ReadsBackWhatItWrites) {
  auto r = from_json<Record>(kSampleJson);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(to_json(*r), kSampleJson);
}

// The nested unknown value has to be skipped whole, and the integer 2 must be accepted for a
// double.
TEST(JsonRecord, IgnoresUnknownKeysAndTreatsMissingOptionalAsNull) {
  auto r = from_json<Record>(
      R"({"unknown":{"deep":[1]},"id":"3f2a9c1e-0000-4000-8000-00000000000a","name":"n","status":"done",)"
      R"("items":[],"type":"t","created_at":"2026-01-02T03:04:05Z","extra":null,"ratio":2})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_FALSE(r->description);
  EXPECT_EQ(r->ratio, 2.0);
  EXPECT_EQ(r->status, Status::done);
}

TEST(JsonRecord, FailuresNameTheKeyPathAndTheFault) {
  // Missing and duplicate keys are reported without a path, while a bad value is prefixed with its
  // key. 4294967296 is an integer too large for i32, hence "invalid value"; 1.5 is the wrong kind
  // of number, hence "invalid type".
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"count":1})", "missing field `label`"},
      {R"({"label":"a","label":"b","count":1})", "duplicate field `label`"},
      {R"({"label":1,"count":1})", "label: invalid type: integer `1`, expected a string"},
      {R"({"label":"a","count":4294967296})", "count: invalid value: integer `4294967296`, expected i32"},
      {R"({"label":"a","count":1.5})", "count: invalid type: floating point `1.5`, expected i32"},
      {R"([1])", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Item>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
  // The second item lacks count. The path stops at the zero-based element, items[1], because the
  // missing key is named in the message.
  auto nested = from_json<Record>(
      R"({"id":"3f2a9c1e-0000-4000-8000-00000000000a","name":"n","status":"done","items":[{"label":"x","count":1},{"label":"y"}],)"
      R"("type":"t","created_at":"2026-01-02T03:04:05Z","extra":null,"ratio":2})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().to_string(), "items[1]: missing field `count`");
  EXPECT_EQ(from_json<Record>(R"({"name":"n"})").error().message, "missing field `id`");
  // This input lacks id as well, yet the status fault is reported: values are checked as they are
  // read, missing keys only afterwards.
  auto bad_enum = from_json<Record>(R"({"status":"blocked"})");
  EXPECT_EQ(bad_enum.error().to_string(),
            "status: unknown variant `blocked`, expected one of `todo`, `inprogress`, `done`, `default`");
  EXPECT_FALSE(from_json<Item>("{\"label\":")) << "syntax errors are reported too";
}

TEST(JsonRecord, TriStateKeepsAbsentNullAndValueApart) {
  auto absent = from_json<Update>("{}");
  ASSERT_TRUE(absent) << absent.error().to_string();
  EXPECT_TRUE(absent->title.is_absent());
  EXPECT_TRUE(absent->tags.empty());
  auto null = from_json<Update>(R"({"title":null})");
  EXPECT_TRUE(null->title.is_null());
  auto value = from_json<Update>(R"({"title":"t","tags":["a"]})");
  EXPECT_EQ(value->title.value(), "t");
  EXPECT_EQ(value->tags, std::vector<std::string>{"a"});
  // Update does not skip absent members, so an absent title is written as null and would read back
  // as null, not absent.
  EXPECT_EQ(to_json(*absent), R"({"title":null,"hidden":null,"tags":[]})");

  // Skipping absent members leaves out only the absent ones: null clears.
  EXPECT_EQ(to_json(Clearable{}), "{}");
  EXPECT_EQ(to_json(Clearable{TriState<std::string>::null()}), R"({"title":null})");
  EXPECT_EQ(to_json(Clearable{std::string("t")}), R"({"title":"t"})");

  // An omittable key may be left out, but null is its type's to take.
  EXPECT_EQ(to_json(*from_json<Unclearable>("{}")), "{}");
  // Output follows the described order, title then meta, whatever the order of the input.
  EXPECT_EQ(to_json(*from_json<Unclearable>(R"({"meta":null,"title":"t"})")), R"({"title":"t","meta":null})");
  EXPECT_EQ(from_json<Unclearable>(R"({"title":null})").error().to_string(),
            "title: invalid type: null, expected a string");
}

TEST(JsonRecord, PositionalArrayForm) {
  EXPECT_EQ(to_json(Pair{"a", 80}), R"(["a",80])");
  auto p = from_json<Pair>(R"(["b", 443])");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, 443);
  EXPECT_EQ(from_json<Pair>(R"(["b"])").error().message, "invalid length 1, expected 2 elements in sequence");
  // For the array form the path is the element index. -1 is an integer outside u16, so it is a
  // value fault, not a type fault.
  EXPECT_EQ(from_json<Pair>(R"(["b",-1])").error().to_string(), "[1]: invalid value: integer `-1`, expected u16");
}

TEST(JsonRecord, TunedRecordsSkipAbsentReadArraysAndNameThemselves) {
  EXPECT_EQ(to_json(Settings{"a", std::nullopt, false, "x"}), R"({"name":"a","flag":false,"extra":"x"})");
  auto full = from_json<Settings>(R"(["a", null, false, "x"])");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->extra, "x");
  auto shortened = from_json<Settings>(R"(["a", "n"])");
  ASSERT_TRUE(shortened) << shortened.error().to_string();
  EXPECT_TRUE(shortened->flag) << "a left-off element keeps its member initialiser";
  // The length message names all four elements even though two are enough.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"(["a"])", "invalid length 1, expected struct Settings with 4 elements"},
      {R"(["a", null, true, null, 1])", "invalid length 5, expected struct Settings with 4 elements"},
      {R"("a")", "invalid type: string \"a\", expected struct Settings"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Settings>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
}

TEST(JsonRecord, FlattenedMemberWrittenInItsPlaceAndReadFromTheKeysLeftOver) {
  Config c{"p", std::nullopt, "build", {"my-agent", std::vector<std::string>{"-x"}}, false};
  EXPECT_EQ(to_json(c), R"({"prompt":"p","agent":"build","base":"my-agent","params":["-x"],"approve":false})");
  EXPECT_EQ(from_json<Config>(to_json(c)), c);
  EXPECT_EQ(to_json(Config{}), R"({"prompt":null,"approve":true})") << "skipped keys and the flattened record's";

  // Flattened and own keys may be mixed: params comes before plan and still reaches cmd, while
  // other fits neither record and is dropped.
  auto r = from_json<Config>(R"({"other":1,"params":["a"],"plan":false,"prompt":null})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->plan, false);
  EXPECT_EQ(r->cmd.params, std::vector<std::string>{"a"});
  EXPECT_TRUE(r->approve) << "a missing optional key keeps its initialiser";
  EXPECT_EQ(to_json(*r), R"({"prompt":null,"plan":false,"params":["a"],"approve":true})");
}

TEST(JsonRecord, SecondKeyNameReadsAsTheKeyAndCountsAsItsDuplicate) {
  EXPECT_EQ(from_json<Config>(R"({"mode":"plan"})")->agent, "plan");
  // Keys are resolved to their real name before the duplicate check, so mode followed by agent
  // reports `agent`. Duplicates are caught among flattened keys too, and their paths do not
  // mention cmd. Config does not enable json_reads_array, so even an empty array is refused.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"mode":"a","agent":"b"})", "duplicate field `agent`"},
      {R"({"agent":"a","agent":"b"})", "duplicate field `agent`"},
      {R"({"base":"a","base":"b"})", "duplicate field `base`"},
      {R"({"params":"a"})", "params: invalid type: string \"a\", expected a sequence"},
      {R"({"approve":null})", "approve: invalid type: null, expected a boolean"},
      {R"([])", "invalid type: sequence, expected struct Config"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Config>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
}

TEST(JsonEnum, TableTextsSecondSpellingsAndMapKeys) {
  EXPECT_EQ(to_json(Agent::read_only), R"("read-only")");
  EXPECT_EQ(from_json<Agent>(R"("CURSOR")"), Agent::cursor);
  EXPECT_EQ(to_json(Agent::cursor), R"("CURSOR_AGENT")") << "a second spelling is never written";
  // Matching is exact, including case, so the lower-case enumerator name is no substitute for the
  // table text.
  EXPECT_EQ(from_json<Agent>(R"("cursor")").error().message,
            "unknown variant `cursor`, expected one of `CLAUDE`, `CURSOR`, `CURSOR_AGENT`, `read-only`");
  EXPECT_EQ(from_text<Agent>("CURSOR"), Agent::cursor);
  EXPECT_FALSE(from_text<Agent>("read_only"));

  auto map = from_json<AgentMap>(R"({"CURSOR":1,"CLAUDE":2})");
  ASSERT_TRUE(map) << map.error().to_string();
  // std::map sorts by enumerator value, so CLAUDE comes first although it was read second, and the
  // CURSOR key is rewritten in its main spelling.
  EXPECT_EQ(to_json(*map), R"({"CLAUDE":2,"CURSOR_AGENT":1})");
  EXPECT_EQ(from_json<AgentMap>(R"({"CLAUDE":"x"})").error().to_string(),
            "CLAUDE: invalid type: string \"x\", expected i32");
  EXPECT_FALSE(from_json<AgentMap>(R"({"OTHER":1})"));
}

TEST(JsonUnion, ExternallyTagged) {
  Config claude;
  claude.prompt = "p";
  AgentConfig config = claude;
  EXPECT_EQ(to_json(config), R"({"CLAUDE":{"prompt":"p","approve":true}})");
  EXPECT_EQ(to_json(AgentConfig(Empty{})), R"({"read-only":{}})");
  // Reads through the second spelling and ignores the unknown x; writing the value again gives the
  // main spelling.
  auto cursor = from_json<AgentConfig>(R"({"CURSOR":{"model":"m","x":1}})");
  ASSERT_TRUE(cursor) << cursor.error().to_string();
  EXPECT_EQ(*cursor, AgentConfig(Cursor{"m"}));
  EXPECT_EQ(to_json(*cursor), R"({"CURSOR_AGENT":{"model":"m"}})");
  // No key and two keys give the same error, since exactly one must name the alternative. Faults
  // inside the value carry the tag as the first path step, in the spelling the input used. A bare
  // string counts as a tag without content, which Config cannot be read from.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"CLAUDE":{},"CURSOR":{"model":"m"}})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"OTHER":{}})", "unknown variant `OTHER`, expected one of `CLAUDE`, `CURSOR`, `CURSOR_AGENT`, `read-only`"},
      {R"({"CLAUDE":{"plan":"yes"}})", "CLAUDE.plan: invalid type: string \"yes\", expected a boolean"},
      {R"({"CLAUDE":[]})", "CLAUDE: invalid type: sequence, expected struct Config"},
      {R"({"CURSOR_AGENT":{}})", "CURSOR_AGENT: missing field `model`"},
      {R"("CLAUDE")", "invalid type: unit variant, expected struct Config"},
      {R"(1)", "invalid type: integer `1`, expected a map with a single key"},
  };
  for (const auto& c : cases) {
    auto r = from_json<AgentConfig>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
}

TEST(JsonUnion, InternallyTaggedTagWrittenFirstReadAnywhere) {
  Availability login = Login{12, {"b", std::nullopt}};
  EXPECT_EQ(to_json(login), R"({"type":"LOGIN","at":12,"base":"b"})");
  EXPECT_EQ(to_json(Availability(Empty{})), R"({"type":"NONE"})");
  // The tag comes last here, so the earlier fields can be matched to members only once the whole
  // object has been seen.
  auto r = from_json<Availability>(R"({"at":-3,"extra":0,"type":"LOGIN"})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, Availability(Login{-3, {}}));
  EXPECT_EQ(from_json<Availability>(R"({"type":"NONE","at":1})"), Availability(Empty{}));
  // Unlike the externally tagged form, the path of a bad field starts at the field, `at`, with no
  // tag before it.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"at":1})", "missing field `type`"},
      {R"({"type":"NONE","type":"NONE"})", "duplicate field `type`"},
      {R"({"type":"OTHER"})", "type: unknown variant `OTHER`, expected `LOGIN` or `NONE`"},
      {R"({"type":1})", "type: invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"LOGIN"})", "missing field `at`"},
      {R"({"type":"LOGIN","at":"x"})", "at: invalid type: string \"x\", expected i64"},
      {R"("LOGIN")", "invalid type: string \"LOGIN\", expected internally tagged enum"},
  };
  for (const auto& c : cases) {
    auto e = from_json<Availability>(c.json);
    ASSERT_FALSE(e) << c.json;
    EXPECT_EQ(e.error().to_string(), c.error) << c.json;
  }
}

TEST(JsonUnion, AdjacentlyTaggedBothKeysRequiredInEitherOrder) {
  // The index is required: with std::string listed twice, the variant cannot be built from a
  // string by type. Cursor occurs once and converts directly.
  EXPECT_EQ(to_json(Chunk(std::in_place_index<1>, "x")), R"({"type":"ERR","content":"x"})");
  EXPECT_EQ(to_json(Chunk(Cursor{"m"})), R"({"type":"CURSOR","content":{"model":"m"}})");
  // Variant equality compares the index too, so reading this as OUT would fail even though the
  // string is equal.
  EXPECT_EQ(from_json<Chunk>(R"({"content":"x","extra":1,"type":"ERR"})"), Chunk(std::in_place_index<1>, "x"));
  // Faults in the value are placed under `content`, and an unknown tag under `type`.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"type":"OUT"})", "missing field `content`"},
      {R"({"content":"x"})", "missing field `type`"},
      {R"({"type":"OUT","content":"x","content":"y"})", "duplicate field `content`"},
      {R"({"type":"LOG","content":"x"})", "type: unknown variant `LOG`, expected one of `OUT`, `ERR`, `CURSOR`"},
      {R"({"type":"CURSOR","content":"x"})", "content: invalid type: string \"x\", expected a map"},
      {R"(["OUT","x"])", "invalid type: sequence, expected adjacently tagged enum"},
  };
  for (const auto& c : cases) {
    auto e = from_json<Chunk>(c.json);
    ASSERT_FALSE(e) << c.json;
    EXPECT_EQ(e.error().to_string(), c.error) << c.json;
  }
}

TEST(JsonEnum, TextsAndMessages) {
  EXPECT_EQ(enum_to_text(Status::default_), "default");
  EXPECT_EQ(enum_from_text<Status>("inprogress"), Status::inprogress);
  EXPECT_FALSE(enum_from_text<Status>("InProgress"));
  EXPECT_EQ(invalid_enum_message<Status>("x"), "invalid value \"x\" for enum Status");
}

// The one-member object form of an enumeration and zoned-only timestamps are
// each a record's own choice; without it the usual forms hold.
TEST(JsonEnum, OtherFormsOnlyWhereAsked) {
  // Status accepts a string alone, even where the object's one key is a valid text.
  EXPECT_EQ(from_json<Status>(R"({"todo":null})").error().to_string(), "invalid type: map, expected a string");
  EXPECT_TRUE(from_json<Timestamp>(R"("2026-01-02 03:04:05")"));
}

TEST(JsonWriter, EscapesControlCharactersAndKeepsOtherBytes) {
  EXPECT_EQ(to_json(std::string("\x01\t\x7f é")), "\"\\u0001\\t\x7f é\"");
  // The product overflows to infinity, which JSON cannot express, so it is written as null.
  EXPECT_EQ(to_json(std::map<std::string, double>{{"a", 0.5}, {"b", 1e300 * 1e300}}), R"({"a":0.5,"b":null})");
}

TEST(JsonNode, FreeFormValuesKeepTheLastOfRepeatedKeys) {
  // The later value replaces the first in place, so a stays ahead of b. Described records reject
  // the same repetition as a duplicate field.
  auto r = from_json<nlohmann::ordered_json>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"a":3,"b":2})");
}


// The enumerator other takes any text that is not dot or line, so reading a tag of this type does
// not fail on an unknown name.
enum class Shape { dot, line, other };
BOOST_DESCRIBE_ENUM(Shape, dot, line, other)

}  // namespace zq::utils::json::test

template <>
struct zq::utils::json::TextCodec<zq::utils::json::test::Shape>
    : zq::utils::json::CatchAllText<zq::utils::json::test::Shape> {};

namespace zq::utils::json::test {

struct Dot {
  bool operator==(const Dot&) const = default;
};
struct Line {
  std::int64_t length = 0;
  std::optional<std::string> label;
  // Lets the array form end early: ["line",3] is complete without a label.
  static constexpr std::array json_optional_keys{std::string_view("label")};
  bool operator==(const Line&) const = default;
};
// Describes no members, so whatever accompanies an unknown tag is ignored, even a length that is
// not a number.
struct AnyShape {
  bool operator==(const AnyShape&) const = default;
};
BOOST_DESCRIBE_STRUCT(Dot, (), ())
BOOST_DESCRIBE_STRUCT(Line, (), (length, label))
BOOST_DESCRIBE_STRUCT(AnyShape, (), ())

// Internally tagged, read from arrays too, every unknown tag the last form.
struct Drawn : std::variant<Dot, Line, AnyShape> {
  using variant::variant;
  using json_tag_type = Shape;
  static constexpr std::string_view json_tag_key = "kind";
  // In the array form the tag is the first element and the alternative's fields follow in
  // described order.
  static constexpr bool json_reads_array = true;
};

TEST(JsonUnion, CatchAllTagAndTheArrayFormWithTheTagFirst) {
  // Dot has no fields and tolerates surplus elements, whereas Line rejects them, as the failures
  // below show.
  const std::pair<const char*, Drawn> reads[] = {
      {R"({"length":3,"kind":"line"})", Line{3, std::nullopt}},
      {R"(["line",3])", Line{3, std::nullopt}},
      {R"(["line",3,"x"])", Line{3, "x"}},
      {R"(["dot",1,{}])", Dot{}},
      {R"({"kind":"star","length":"any"})", AnyShape{}},
      {R"(["star",1,2])", AnyShape{}},
  };
  for (const auto& [json, expected] : reads) {
    auto r = from_json<Drawn>(json);
    ASSERT_TRUE(r) << json << ": " << r.error().to_string();
    EXPECT_EQ(*r, expected) << json;
  }
  // Lengths leave out the tag: ["line"] counts 0 and ["line",3,"x",4] counts 3. The expected 2
  // includes the optional label. Path indexes do count the tag, so the length field is [1].
  const std::pair<const char*, const char*> failures[] = {
      {R"(["line"])", "invalid length 0, expected 2 elements in sequence"},
      {R"(["line",3,"x",4])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["line","3"])", "[1]: invalid type: string \"3\", expected i64"},
      {R"([])", "invalid length 0, expected a tag and its fields"},
      {R"([5])", "[0]: invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"({"length":3})", "missing field `kind`"},
  };
  for (const auto& [json, error] : failures) {
    auto r = from_json<Drawn>(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error().to_string(), error) << json;
  }
}

TEST(JsonNode, KeptAsReadAndWrittenWithRepeatedKeysInOrder) {
  // Node retains both b entries at their own positions, where ordered_json would merge them, and
  // keeps 1 and 2.5 as written.
  auto node = from_json<Node>(R"({"b":1,"a":[true,null,"x"],"b":2.5})");
  ASSERT_TRUE(node);
  EXPECT_EQ(to_json(*node), R"({"b":1,"a":[true,null,"x"],"b":2.5})");
}

TEST(JsonOrderedMap, KeepsTheServerOrderAndTheLastValueOfARepeatedKey) {
  auto map = from_json<OrderedMap<int>>(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(map);
  ASSERT_EQ(map->entries.size(), 2u);
  // The repeated z keeps its first position but takes the later value, leaving two entries from
  // three keys.
  EXPECT_EQ(map->entries[0], (std::pair<std::string, int>{"z", 3}));
  EXPECT_EQ(map->entries[1], (std::pair<std::string, int>{"a", 2}));
  EXPECT_EQ(*map->find("a"), 2);
  EXPECT_EQ(to_json(*map), R"({"z":3,"a":2})");
  // One value of the wrong type fails the whole map rather than being dropped.
  EXPECT_FALSE(from_json<OrderedMap<int>>(R"({"z":"x"})"));
}

}  // namespace zq::utils::json::test
