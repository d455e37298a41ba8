/*
 * Reads JSON extended with comments, trailing commas, single quotes, bare names and hexadecimal
 * numbers, and edits it without disturbing the rest of the text. `Parser` turns the text into a
 * tree of `Value`s in which every character belongs to some part, so rendering an unedited tree
 * gives the input back. `to_json` extracts the plain data, and `Editor` merges new data into the
 * tree, touching what differs. `Document` ties these together: parse first, then read, merge or
 * render. Parse errors travel as an internal exception that `Document::parse` turns into its error
 * result.
 */
#include "utils/json/jsonc.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utils/json/node.h"
#include "utils/text/text.h"

namespace zq::utils::jsonc {

using Json = nlohmann::ordered_json;

// `Value` holds vectors of these two while each of them holds a `Value`. `std::vector` accepts an
// incomplete element type as long as it is complete before the vector's members are used.
struct Member;
struct Element;

// One value with the text around its parts. Rendering concatenates, in order:
// a scalar's `raw`, or the opening bracket, each member or element
// (leading + [key_raw + colon +] value + post), `tail` and the closing bracket.
struct Value {
  enum class Kind { scalar, object, array } kind = Kind::scalar;
  // The spelling and the decoded value are kept side by side: for `0x10`, `raw` is "0x10" and
  // `scalar` is 16.
  std::string raw;
  Json scalar;
  std::vector<Member> members;
  std::vector<Element> elements;
  std::string tail;  // space and comments before the closing bracket
};

// `post` holds the space and comments after the value on the same line, with
// the separating comma at `comma_at` when there is one.
struct Member {
  std::string leading;
  // The name as spelled, quotes and escapes included; `key` is the decoded name used for
  // comparing.
  std::string key_raw;
  std::string key;
  std::string colon;  // ":" with the space and comments around it
  Value value;
  std::string post;
  std::size_t comma_at = std::string::npos;
};

struct Element {
  std::string leading;
  Value value;
  std::string post;
  std::size_t comma_at = std::string::npos;
};

namespace {

// Thrown by `Parser::fail` and caught in `Document::parse`.
struct ParseFailure {
  std::string message;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The slash is included so that a comment may directly follow a bare word or number, as in
// `true//x`.
bool is_delimiter(char c) {
  return is_space(c) || c == ':' || c == ',' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"' ||
         c == '\'' || c == '/';
}

// A recursive-descent parser with one cursor, `i_`, which moves forward except where `finish_item`
// rewinds it. It reads from the caller's text but copies what it stores, so the tree does not
// depend on that text afterwards.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Space and comments up to the next token.
  std::string trivia() {
    const std::size_t start = i_;
    for (;;) {
      while (i_ < s_.size() && is_space(s_[i_])) ++i_;
      if (!skip_comment()) break;
    }
    return std::string(s_.substr(start, i_ - start));
  }

  // Space and comments that start before the end of the current line.
  std::string same_line_trivia() {
    // Stops before a line break, which then opens the next item's `leading`. A block comment that
    // begins on this line is taken whole even when it ends on a later one.
    const std::size_t start = i_;
    for (;;) {
      while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
      if (!skip_comment()) break;
    }
    return std::string(s_.substr(start, i_ - start));
  }

  Value value(std::size_t depth) {
    if (i_ >= s_.size()) fail("unexpected end of text");
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      // `depth` is the number of containers already open. The limit is checked before descending,
      // which bounds the recursion here and later in `to_json` and `render` for a parsed tree.
      if (depth >= json::kMaxDepth) fail(fmt::format("arrays and objects nest deeper than {} levels", json::kMaxDepth));
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    Value v;
    const std::size_t start = i_;
    if (c == '"' || c == '\'') {
      v.scalar = string();
    } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
      v.scalar = number();
    } else if (literal("true")) {
      v.scalar = true;
    } else if (literal("false")) {
      v.scalar = false;
    } else if (literal("null")) {
      v.scalar = nullptr;
    } else {
      fail(fmt::format("unexpected character '{}'", c));
    }
    // Cut from the source after the cursor has moved past the value, so the original spelling
    // survives.
    v.raw = std::string(s_.substr(start, i_ - start));
    return v;
  }

  bool at_end() const { return i_ >= s_.size(); }
  [[noreturn]] void fail(std::string_view what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k < std::min(i_, s_.size()); ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw ParseFailure{fmt::format("{} at line {} column {}", what, line, column)};
  }

 private:
  bool skip_comment() {
    // A lone slash is left unconsumed, so the caller meets it as an unexpected character.
    if (i_ + 1 >= s_.size() || s_[i_] != '/') return false;
    if (s_[i_ + 1] == '/') {
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      return true;
    }
    if (s_[i_ + 1] == '*') {
      const auto end = s_.find("*/", i_ + 2);
      if (end == std::string_view::npos) fail("unterminated comment");
      i_ = end + 2;
      return true;
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    // The word has to end here: `trueish` is not `true`. The cursor stays put on a mismatch, so
    // the next word can be tried.
    if (i_ + word.size() < s_.size() && !is_delimiter(s_[i_ + word.size()])) return false;
    i_ += word.size();
    return true;
  }

  char expect_char() {
    if (i_ >= s_.size()) fail("unexpected end of text");
    return s_[i_++];
  }

  // Expects the cursor on the opening quote and leaves it after the closing one. The other kind of
  // quote is an ordinary character inside.
  std::string string() {
    const char quote = s_[i_++];
    std::string out;
    for (;;) {
      const char c = expect_char();
      if (c == quote) return out;
      if (c == '\n') fail("unterminated string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = expect_char();
      switch (e) {
        case '"': case '\'': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("invalid surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp < 0xE000) {
            // A half on its own has no valid UTF-8 form, so the replacement character stands in
            // for it.
            cp = 0xFFFD;
          }
          append_utf8(out, cp);
          break;
        }
        default: fail("invalid escape");
      }
    }
  }

  std::uint32_t hex4() {
    if (i_ + 4 > s_.size()) fail("invalid \\u escape");
    std::uint32_t cp = 0;
    auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, cp, 16);
    // `from_chars` stops at the first character that is no hex digit, so "12G4" would pass as 0x12
    // without the test of `end`.
    if (ec != std::errc() || end != s_.data() + i_ + 4) fail("invalid \\u escape");
    i_ += 4;
    return cp;
  }

  Json number() {
    bool negative = false;
    // The sign is taken off first so that the digits can be read as unsigned, over the full 64-bit
    // range.
    if (s_[i_] == '+' || s_[i_] == '-') negative = s_[i_++] == '-';
    const std::size_t start = i_;
    if (s_.substr(i_, 2) == "0x" || s_.substr(i_, 2) == "0X") {
      i_ += 2;
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), v, 16);
      // A hexadecimal number too large for 64 bits ends here as an error, whereas a decimal one
      // goes on as a double.
      if (ec != std::errc() || end == s_.data() + i_) fail("invalid number");
      i_ = static_cast<std::size_t>(end - s_.data());
      return integer(negative, v);
    }
    bool fractional = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c >= '0' && c <= '9') {
        // A sign is accepted only right after the exponent letter: `1e-5` is one number, but in
        // `1-5` the scan stops at the minus and the delimiter test fails.
        ++i_;
      } else if (c == '.' || c == 'e' || c == 'E' ||
                 ((c == '+' || c == '-') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))) {
        fractional = true;
        ++i_;
      } else {
        break;
      }
    }
    const std::string_view digits = s_.substr(start, i_ - start);
    if (digits.empty() || (i_ < s_.size() && !is_delimiter(s_[i_]))) fail("invalid number");
    if (!fractional) {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      // A whole number that does not fit, such as 18446744073709551616, falls through and is read
      // as a double.
      if (ec == std::errc() && end == digits.data() + digits.size()) return integer(negative, v);
    }
    double d = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if ((ec != std::errc() && ec != std::errc::result_out_of_range) || end != digits.data() + digits.size())
      fail("invalid number");
    return negative ? -d : d;
  }

  // Negates without signed overflow: `0 - v` wraps in unsigned arithmetic, so 5 becomes -5 and
  // 9223372036854775808 becomes the smallest 64-bit integer. Magnitudes beyond that become
  // doubles.
  static Json integer(bool negative, std::uint64_t v) {
    if (!negative) return v;
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return static_cast<std::int64_t>(0 - v);
    return -static_cast<double>(v);
  }

  // A property name: quoted, or a run of characters up to a delimiter.
  std::pair<std::string, std::string> key() {
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      std::string decoded = string();
      return {std::string(s_.substr(start, i_ - start)), std::move(decoded)};
    }
    while (i_ < s_.size() && !is_delimiter(s_[i_])) ++i_;
    if (i_ == start) fail(i_ >= s_.size() ? "unexpected end of text" : "expected a property name");
    std::string raw(s_.substr(start, i_ - start));
    return {raw, raw};
  }

  // After a value: its comma and the rest of its line, or just the rest of
  // its line when no comma follows.
  template <class Item>
  void finish_item(Item& item) {
    // The comma may stand on a later line, after comments. Only when there is none does the cursor
    // go back, so that the following lines go to the next item or to the closing bracket's `tail`.
    const std::size_t save = i_;
    std::string space = trivia();
    if (i_ < s_.size() && s_[i_] == ',') {
      ++i_;
      // The comma comes directly after `space`, so the length of that text is its offset.
      item.comma_at = space.size();
      item.post = std::move(space) + "," + same_line_trivia();
      return;
    }
    i_ = save;
    item.post = same_line_trivia();
  }

  Value object(std::size_t depth) {
    Value v;
    v.kind = Value::Kind::object;
    ++i_;
    for (;;) {
      // Whose text this is becomes clear only at the next token: it is the container's `tail`
      // before a closing bracket, otherwise the `leading` of another member. Since the comma
      // already went into `post`, a trailing comma needs no special case.
      std::string leading = trivia();
      if (i_ >= s_.size()) fail("unexpected end of text");
      if (s_[i_] == '}') {
        ++i_;
        v.tail = std::move(leading);
        return v;
      }
      Member m;
      m.leading = std::move(leading);
      std::tie(m.key_raw, m.key) = key();
      m.colon = trivia();
      if (i_ >= s_.size() || s_[i_] != ':') fail("expected ':'");
      ++i_;
      m.colon += ':';
      m.colon += trivia();
      m.value = value(depth);
      finish_item(m);
      v.members.push_back(std::move(m));
    }
  }

  Value array(std::size_t depth) {
    Value v;
    v.kind = Value::Kind::array;
    ++i_;
    for (;;) {
      std::string leading = trivia();
      if (i_ >= s_.size()) fail("unexpected end of text");
      if (s_[i_] == ']') {
        ++i_;
        v.tail = std::move(leading);
        return v;
      }
      Element e;
      e.leading = std::move(leading);
      e.value = value(depth);
      finish_item(e);
      v.elements.push_back(std::move(e));
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

Json to_json(const Value& v) {
  switch (v.kind) {
    case Value::Kind::scalar: return v.scalar;
    case Value::Kind::array: {
      Json out = Json::array();
      for (const auto& e : v.elements) out.push_back(to_json(e.value));
      return out;
    }
    case Value::Kind::object: {
      Json out = Json::object();
      auto& map = out.get_ref<Json::object_t&>();
      map.reserve(v.members.size());
      // Holds views of the member names, which stay in place during the loop. It spares the
      // ordered map a linear search for each name, which would make large objects quadratic.
      std::unordered_set<std::string_view> seen;
      for (const auto& m : v.members) {
        if (seen.insert(m.key).second) {
          // Known to be new: skip the ordered map's linear search.
          static_cast<Json::object_t::Container&>(map).emplace_back(m.key, to_json(m.value));
        } else {
          // Assignment keeps the first occurrence's place: `{"a":1,"b":2,"a":3}` gives a = 3, then
          // b = 2.
          out[m.key] = to_json(m.value);  // the last of repeated names wins
        }
      }
      return out;
    }
  }
  return nullptr;
}

// Writes the parts back in source order. `comma_at` plays no role here, because the comma is
// already a character of `post`.
void render(const Value& v, std::string& out) {
  switch (v.kind) {
    case Value::Kind::scalar: out += v.raw; return;
    case Value::Kind::object:
      out += '{';
      for (const auto& m : v.members) {
        out += m.leading;
        out += m.key_raw;
        out += m.colon;
        render(m.value, out);
        out += m.post;
      }
      out += v.tail;
      out += '}';
      return;
    case Value::Kind::array:
      out += '[';
      for (const auto& e : v.elements) {
        out += e.leading;
        render(e.value, out);
        out += e.post;
      }
      out += v.tail;
      out += ']';
      return;
  }
}

// ---- editing ----

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Adds or removes an item's comma while keeping `post` and `comma_at` in step; it does nothing
// when the state is already as wanted.
template <class Item>
void set_comma(Item& item, bool want) {
  const bool has = item.comma_at != std::string::npos;
  if (has == want) return;
  if (want) {
    // The comma goes directly after the value. Appended at the end of `post` it could land inside
    // a line comment: `1 // x` has to become `1, // x`.
    item.post.insert(0, ",");
    item.comma_at = 0;
  } else {
    item.post.erase(item.comma_at, 1);
    item.comma_at = std::string::npos;
    // Only leftover blanks are dropped; a comment beside the comma stays.
    if (trim_space(item.post).empty()) item.post.clear();
  }
}

// The spaces and tabs that open the last line of `text`, when it has a line break.
std::optional<std::string> line_indent(std::string_view text) {
  const auto nl = text.rfind('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::size_t end = nl + 1;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return std::string(text.substr(nl + 1, end - nl - 1));
}

// Edits a tree in place. `unit_` is one level of indentation, while the `indent` passed around is
// that of the line on which the container closes.
class Editor {
 public:
  explicit Editor(std::string unit) : unit_(std::move(unit)) {}

  // A fresh value laid out over several lines at `indent`.
  Value build(const Json& v, const std::string& indent) const {
    Value out;
    const std::string inner = indent + unit_;
    if (v.is_object()) {
      out.kind = Value::Kind::object;
      for (const auto& [k, item] : v.items()) {
        Member m;
        m.leading = "\n" + inner;
        m.key_raw = dump(Json(k));
        m.key = k;
        m.colon = ": ";
        m.value = build(item, inner);
        m.post = ",";
        m.comma_at = 0;
        out.members.push_back(std::move(m));
      }
      // Each item got a comma above, so the last one loses it. An empty container gets no line
      // break and prints as a bare pair of brackets.
      if (!out.members.empty()) {
        set_comma(out.members.back(), false);
        out.tail = "\n" + indent;
      }
    } else if (v.is_array()) {
      out.kind = Value::Kind::array;
      for (const auto& item : v) {
        Element e;
        e.leading = "\n" + inner;
        e.value = build(item, inner);
        e.post = ",";
        e.comma_at = 0;
        out.elements.push_back(std::move(e));
      }
      if (!out.elements.empty()) {
        set_comma(out.elements.back(), false);
        out.tail = "\n" + indent;
      }
    } else {
      out.raw = dump(v);
      out.scalar = v;
    }
    return out;
  }

  // Makes `obj` hold exactly the names of `update`, which has to be an object. Members that stay
  // keep their place and the text around them; new ones go to the end in the order of the update.
  void merge(Value& obj, const Json& update, const std::string& indent) const {
    std::unordered_map<std::string_view, const Json*> wanted;
    wanted.reserve(update.size());
    for (const auto& [key, value] : update.items()) wanted.emplace(key, &value);

    // Drop what the update no longer has, and any later repeat of a name
    // (a reader would take the repeat's value over the merged one).
    const bool trailing_comma = !obj.members.empty() && obj.members.back().comma_at != std::string::npos;
    // Owns its strings, because `erase_if` moves members while it runs and views of their names
    // would not survive that.
    std::unordered_set<std::string> seen;
    std::erase_if(obj.members, [&](const Member& m) { return !wanted.contains(m.key) || !seen.insert(m.key).second; });
    if (!obj.members.empty()) set_comma(obj.members.back(), trailing_comma);

    // Indexes rather than pointers, since `append` may reallocate the vector.
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < obj.members.size(); ++i) position.emplace(obj.members[i].key, i);
    const std::string child = child_indent(obj, indent);
    for (const auto& [key, value] : update.items()) {
      auto found = position.find(key);
      if (found == position.end()) {
        append(obj, key, value, indent, child);
        continue;
      }
      Member& m = obj.members[found->second];
      // Nested text is aligned with the member's actual line, which may differ from its siblings;
      // a member without a line of its own uses the common indentation.
      const std::string own = line_indent(m.leading).value_or(child);
      if (m.value.kind == Value::Kind::object && value.is_object()) {
        merge(m.value, value, own);
      } else if (to_json(m.value) != value) {
        // Reached when the decoded data differ, so `0x10` keeps its spelling if the update says
        // 16. A replaced value is laid out anew, and comments inside it are lost.
        m.value = build(value, own);
      }
    }
  }

 private:
  std::string child_indent(const Value& obj, const std::string& indent) const {
    // The first member on a line of its own sets the example for new ones.
    for (const auto& m : obj.members)
      if (auto found = line_indent(m.leading)) return *found;
    return indent + unit_;
  }

  void append(Value& obj, const std::string& key, const Json& value, const std::string& indent,
              const std::string& child) const {
    // An object written on one line is spread out before the new member is added: `{"a":1}` plus b
    // = 2 becomes three indented steps, with `"a":1,` and `"b": 2` on lines of their own and the
    // bracket below.
    const bool multiline = obj.tail.find('\n') != std::string::npos ||
                           std::any_of(obj.members.begin(), obj.members.end(),
                                       [](const Member& m) { return m.leading.find('\n') != std::string::npos; });
    if (!multiline) {
      for (auto& m : obj.members) {
        m.leading = "\n" + child + std::string(trim_space(m.leading));
        while (!m.post.empty() && (m.post.back() == ' ' || m.post.back() == '\t')) m.post.pop_back();
      }
      const std::string_view comments = trim_space(obj.tail);
      // `comments` is a view into `obj.tail`, so the new text has to be complete before it is
      // assigned.
      obj.tail = (comments.empty() ? std::string() : "\n" + child + std::string(comments)) + "\n" + indent;
    }
    bool trailing_comma = false;
    if (!obj.members.empty()) {
      // The old last member needs a comma now, and the new one takes over whether the object ends
      // with one.
      trailing_comma = obj.members.back().comma_at != std::string::npos;
      set_comma(obj.members.back(), true);
    }
    Member m;
    m.leading = "\n" + child;
    m.key_raw = dump(Json(key));
    m.key = key;
    m.colon = ": ";
    m.value = build(value, child);
    set_comma(m, trailing_comma);
    obj.members.push_back(std::move(m));
  }

  std::string unit_;
};

// The first indentation the text uses, two spaces when it has none.
std::string indent_unit(std::string_view text) {
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    std::size_t end = nl + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    // Blank lines are passed over, as their indentation says nothing about nesting.
    if (end > nl + 1 && end < text.size() && !is_space(text[end])) return std::string(text.substr(nl + 1, end - nl - 1));
  }
  return "  ";
}

}  // namespace

// Defaulted below the definition of `Value`, so that the code destroying `root_` is generated
// where that type is complete.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::expected<Document, std::string> Document::parse(std::string_view text) {
  Document doc;
  Parser p(text);
  try {
    doc.prefix_ = p.trivia();
    // Text with nothing but space and comments is valid: it stays in `prefix_` and `root_` remains
    // null.
    if (!p.at_end()) {
      doc.root_ = std::make_unique<Value>(p.value(0));
      doc.suffix_ = p.trivia();
      if (!p.at_end()) p.fail("unexpected text after the value");
    }
  } catch (ParseFailure& f) {
    return std::unexpected(std::move(f.message));
  }
  doc.indent_unit_ = indent_unit(text);
  return doc;
}

std::optional<Json> Document::value() const {
  if (!root_) return std::nullopt;
  return to_json(*root_);
}

// A missing root or one that is not an object is replaced by an empty object, while the text
// before and after it stays. An empty update removes all members; an update that is not an object
// merges nothing.
void Document::merge_root(const Json& update) {
  if (!root_ || root_->kind != Value::Kind::object) {
    root_ = std::make_unique<Value>();
    root_->kind = Value::Kind::object;
  }
  if (update.is_object()) Editor(indent_unit_).merge(*root_, update, "");
}

std::string Document::render() const {
  std::string out = prefix_;
  if (root_) jsonc::render(*root_, out);
  out += suffix_;
  return out;
}

// Keeps two cases apart: an error for malformed text, and success without a value for text that
// holds none.
std::expected<std::optional<Json>, std::string> parse(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return doc->value();
}

}  // namespace zq::utils::jsonc
