/*
 * Turns JSON text into a Node tree that keeps key order and repeated keys, and converts such trees
 * to and from nlohmann's ordered_json. parse first runs FastNodeParser over the text; when that
 * gives up, its partial tree is dropped and Builder makes a new one from nlohmann's SAX events,
 * which is also where error messages come from. The fast parser gathers the elements of open
 * containers in two per-thread vectors shared by its nesting levels, and they are emptied before
 * the SAX pass starts. Another per-thread counter limits how far freeing a tree recurses.
 */
#include "utils/json/node.h"
#include "utils/json/plain_bytes.h"

#include "utils/text/text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>

namespace zq::utils::json {

namespace {

// Non-negative integers are kept unsigned so the whole u64 range reads back.
Node signed_integer(std::int64_t v) {
  Node n;
  // 5 and 0 become unsigned_integer and -5 becomes integer, so a number has one kind whether it
  // was parsed or came through from_ordered. A reader has to check both kinds.
  if (v >= 0) {
    n.kind = Node::Kind::unsigned_integer;
    n.unsigned_integer = static_cast<std::uint64_t>(v);
  } else {
    n.kind = Node::Kind::integer;
    n.integer = v;
  }
  return n;
}

// Builds a Node tree from nlohmann's SAX events so repeated keys survive.
class Builder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  // While the outermost container is open, stack_ points at this member, so a Builder must stay
  // where it is during a parse.
  Node root;
  std::string error;

  bool null() { return put(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::boolean;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(std::int64_t v) { return put(signed_integer(v)); }
  bool number_unsigned(std::uint64_t v) {
    Node n;
    n.kind = Node::Kind::unsigned_integer;
    n.unsigned_integer = v;
    return put(std::move(n));
  }
  bool number_float(double v, const std::string&) {
    Node n;
    n.kind = Node::Kind::floating;
    n.floating = v;
    return put(std::move(n));
  }
  bool string(std::string& v) {
    Node n;
    n.kind = Node::Kind::string;
    n.string = std::move(v);
    return put(std::move(n));
  }
  // JSON text raises no such event; returning false would end the parse with `error` empty, which
  // parse reports as "invalid JSON".
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    Node n;
    n.kind = Node::Kind::object;
    return open(std::move(n));
  }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    Node n;
    n.kind = Node::Kind::array;
    return open(std::move(n));
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    std::string_view what = ex.what();
    // nlohmann starts its messages with a bracketed id, as in "[json.exception.parse_error.101]
    // parse error at ...". The cut falls after the first "] ", and a message without one is kept
    // whole.
    if (auto pos = what.find("] "); pos != std::string_view::npos) what.remove_prefix(pos + 2);
    error = what;
    return false;
  }

 private:
  // Puts a finished value or a just opened container where it belongs and returns its final
  // address, which open() keeps. With no container open the node becomes the root; in an object it
  // takes the pending key with it.
  Node* place(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::array) {
      parent.items.push_back(std::move(n));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent.members.back().second;
  }
  bool put(Node&& n) {
    place(std::move(n));
    return true;
  }
  // Children are appended in place, so a container's address must stay valid
  // while it is open: only its own vector grows, never its parent's.
  bool open(Node&& n) {
    // Checked before the push, so kMaxDepth open containers are allowed and one more is refused.
    // Returning false stops nlohmann without a parse_error event, which is why the message is set
    // here.
    if (stack_.size() >= kMaxDepth) {
      error = fmt::format("nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // The open containers, outermost first; new values go into the last one.
  std::vector<Node*> stack_;
  // The name read last, waiting for its value. In {"a": {"b": 1}} "a" is used up when the inner
  // object opens, before "b" overwrites it, so a single slot is enough for nested objects.
  std::string pending_key_;
};

// The fast parser's scratch (one per thread: a parse never waits), and how
// many elements of it are kept between documents.
constexpr std::size_t kNodeScratchKept = 4096;
thread_local std::vector<Node> node_items_scratch;
thread_local std::vector<std::pair<std::string, Node>> node_members_scratch;

// How deep a tree being freed is freed by plain recursion; below that its
// nodes are freed from a list of their own.
constexpr std::size_t kNodeRecursiveFreeDepth = 64;
// Counts the Node destructors now clearing their children on this thread; trees freed on other
// threads do not affect it.
thread_local std::size_t node_free_depth = 0;

// The common case read without nlohmann's lexer, which builds every token a
// byte at a time: documents it accepts come out as the same tree. Anything
// it is unsure of (a syntax error, a byte-order mark, a number out of range,
// invalid UTF-8, nesting near the limit) makes it give up, and the SAX
// parser then reads the text again and says what is wrong.
class FastNodeParser {
 public:
  // Binds to the thread's scratch vectors, so two parsers must not be alive at once on a thread:
  // the destructor of one would clear the elements of the other.
  explicit FastNodeParser(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), items_(node_items_scratch), members_(node_members_scratch) {}
  FastNodeParser(const FastNodeParser&) = delete;
  FastNodeParser& operator=(const FastNodeParser&) = delete;
  ~FastNodeParser() {
    // Left over when it gave up; a scratch that grew for a large document
    // is not kept for the thread's life.
    items_.clear();
    members_.clear();
    if (items_.capacity() > kNodeScratchKept) std::vector<Node>().swap(items_);
    if (members_.capacity() > kNodeScratchKept) std::vector<std::pair<std::string, Node>>().swap(members_);
  }

  bool document(Node& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    // Anything left after the value, as in "{} x", counts as failure. On false, `out` may be
    // partly filled and must be thrown away.
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(std::string_view word) {
    // The length is tested first so that memcmp stays inside the text. What follows the word is
    // not looked at here: in "truex" the caller meets the x where it wants a comma, a bracket or
    // the end.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // `out` must arrive freshly constructed: the null case sets nothing and the false case sets just
  // the kind, both relying on Node's defaults.
  bool value(Node& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"':
        out.kind = Node::Kind::string;
        return string(out.string);
      case 't':
        out.kind = Node::Kind::boolean;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.kind = Node::Kind::boolean;
        return literal("false");
      case 'n': return literal("null");
      default: return number(out);
    }
  }

  bool object(Node& out, std::size_t depth) {
    // The outermost container has depth 1, so this gives up at kMaxDepth levels, one sooner than
    // Builder, which accepts that many. The exact limit and its message are thus left to the SAX
    // pass.
    if (depth >= kMaxDepth) return false;
    out.kind = Node::Kind::object;
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    // Where this object's members begin in the shared scratch; those before it belong to enclosing
    // objects that are still open.
    const std::size_t first = members_.size();
    for (;;) {
      skip_space();
      // A key is required after each comma as well, so {"a": 1,} gives up here.
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // Parsed into a local, not into a slot of members_: a nested object appends to the same
      // vector and may reallocate it, which would leave a reference into it dangling.
      Node member;
      if (!value(member, depth)) return false;
      members_.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        take(members_, first, out.members);
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  bool array(Node& out, std::size_t depth) {
    if (depth >= kMaxDepth) return false;
    out.kind = Node::Kind::array;
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    // In [1, [2, 3], 4] the outer array starts at 0 and pushes 1, so the inner one starts at 1.
    // When it closes, 2 and 3 are taken and the size is back to 1; then the inner array and 4 are
    // pushed, and the outer takes all three.
    const std::size_t first = items_.size();
    for (;;) {
      skip_space();
      Node item;
      // For [1,] the value after the comma starts with ']', which number() refuses, so a trailing
      // comma fails.
      if (!value(item, depth)) return false;
      items_.push_back(std::move(item));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        take(items_, first, out.items);
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  // The elements of a closed container, from `first` to the end of the
  // scratch, moved into it in one allocation of the exact size.
  template <class T>
  static void take(std::vector<T>& scratch, std::size_t first, std::vector<T>& into) {
    const auto from = scratch.begin() + static_cast<std::ptrdiff_t>(first);
    into.assign(std::make_move_iterator(from), std::make_move_iterator(scratch.end()));
    // Dropping the moved-from tail brings the scratch back to its length when the container
    // opened, as the enclosing container's own `first` expects.
    scratch.erase(from, scratch.end());
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(unsigned& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(*p_++);
      if (d < 0) return false;
      // Shifts in four bits a digit: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
      code = code * 16 + static_cast<unsigned>(d);
    }
    return true;
  }
  // At the opening quote; runs of plain bytes are copied whole.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      bool wide = false;
      // Skips eight bytes at a time and stops before a word with a special byte, or when fewer
      // than eight remain. That word's high bits are not in `wide` yet; the byte loop below goes
      // over it and adds them.
      for (std::uint64_t w; end_ - p_ >= 8 && !has_special_byte(w = eight_bytes(p_)); p_ += 8)
        wide |= (w & kEachHighBit) != 0;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        wide |= c >= 0x80;
        ++p_;
      }
      const std::string_view plain(run, static_cast<std::size_t>(p_ - run));
      // Runs can be checked one by one, since a quote, backslash or control byte is never part of
      // a multi-byte UTF-8 sequence: a sequence cut short by one is invalid anyway. Pure ASCII
      // runs skip the check.
      if (wide && !is_valid_utf8(plain)) return false;
      out.append(plain);
      // The run ended at the end of the text or at a raw control character, which JSON forbids in
      // strings. Past this line the byte is a quote or a backslash.
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          // A low surrogate is valid only as the second half of a pair, which is read below, so
          // one standing first is refused.
          if (code >= 0xDC00 && code <= 0xDFFF) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default: return false;
      }
    }
  }

  // JSON's number grammar; integers that fit 64 bits stay integers, as the
  // SAX parser keeps them.
  bool number(Node& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      // Nothing may follow a leading zero but a fraction or an exponent: for 01 the 1 is left
      // unread and the caller fails on it.
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (integral) {
      // A minus sign needs the signed read, as from_chars takes none for an unsigned type. -0
      // comes out as unsigned 0 through signed_integer.
      if (*start == '-') {
        std::int64_t v = 0;
        const auto [at, ec] = std::from_chars(start, p_, v);
        if (ec != std::errc() || at != p_) return false;
        out = signed_integer(v);
      } else {
        std::uint64_t v = 0;
        const auto [at, ec] = std::from_chars(start, p_, v);
        // 18446744073709551616, one past the largest u64, gives up here; nlohmann then reads it as
        // a floating-point number.
        if (ec != std::errc() || at != p_) return false;
        out.kind = Node::Kind::unsigned_integer;
        out.unsigned_integer = v;
      }
      return true;
    }
    double v = 0;
    const auto [at, ec] = std::from_chars(start, p_, v);
    // A value outside double's range, such as 1e999, gives up too, and the SAX parser decides on
    // it.
    if (ec != std::errc() || at != p_) return false;
    out.kind = Node::Kind::floating;
    out.floating = v;
    return true;
  }

  const char* p_;
  const char* end_;
  // The elements of the containers still open, innermost last: each
  // container is allocated once, at its end, at its size.
  std::vector<Node>& items_;
  std::vector<std::pair<std::string, Node>>& members_;
};

}  // namespace

// In a chain of 100 nested arrays the outer 64 free their children by plain recursion; the 65th
// finds the counter at 64 and empties everything below it through the list. Nodes without children
// return at once, so leaves cost nothing extra.
Node::~Node() {
  if (items.empty() && members.empty()) return;
  if (node_free_depth < kNodeRecursiveFreeDepth) {
    ++node_free_depth;
    items.clear();
    members.clear();
    --node_free_depth;
    return;
  }
  // Deeper down, children are moved into a list of their own before each
  // node goes, so a deep tree costs heap, not stack.
  std::vector<Node> pending;
  auto adopt_children = [&](Node& n) {
    for (auto& item : n.items) pending.push_back(std::move(item));
    for (auto& member : n.members) pending.push_back(std::move(member.second));
    n.items.clear();
    n.members.clear();
  };
  adopt_children(*this);
  while (!pending.empty()) {
    // Taken out of the list before its children are added: push_back may reallocate `pending`, and
    // a reference to its last element would then dangle.
    Node n = std::move(pending.back());
    pending.pop_back();
    // `n` has no children left after this, so its own destructor returns at the first test instead
    // of recursing.
    adopt_children(n);
  }
}

// Linear search in document order; of repeated names the first is returned.
const Node* Node::find(std::string_view name) const {
  for (const auto& [k, v] : members)
    if (k == name) return &v;
  return nullptr;
}

// Scalars are shown with their value, strings in full and unescaped, while containers are named by
// shape alone, whatever their size.
std::string Node::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", boolean);
    case Kind::integer: return fmt::format("integer `{}`", integer);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_integer);
    case Kind::floating: return fmt::format("floating point `{}`", floating);
    case Kind::string: return fmt::format("string \"{}\"", string);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

std::expected<Node, std::string> parse(std::string_view text) {
  // The parser is a temporary that dies with this condition, so the scratch is already cleared
  // when the SAX pass begins. `fast` is separate from Builder's root, so a half-read tree cannot
  // leak into the result.
  if (Node fast; FastNodeParser(text).document(fast)) return fast;
  Builder b;
  // The last argument makes nlohmann refuse text after the value, matching the end test in
  // FastNodeParser::document.
  bool ok = nlohmann::json::sax_parse(text, &b, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::unexpected(b.error.empty() ? std::string("invalid JSON") : b.error);
  return std::move(b.root);
}

std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text) {
  auto node = parse(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_ordered(*node);
}

// Recurses once per nesting level; a tree from parse is at most kMaxDepth containers deep.
nlohmann::ordered_json to_ordered(const Node& n) {
  using J = nlohmann::ordered_json;
  switch (n.kind) {
    case Node::Kind::null: return nullptr;
    case Node::Kind::boolean: return n.boolean;
    case Node::Kind::integer: return n.integer;
    case Node::Kind::unsigned_integer: return n.unsigned_integer;
    case Node::Kind::floating: return n.floating;
    case Node::Kind::string: return n.string;
    case Node::Kind::array: {
      J out = J::array();
      out.get_ref<J::array_t&>().reserve(n.items.size());
      for (const auto& item : n.items) out.push_back(to_ordered(item));
      return out;
    }
    case Node::Kind::object: {
      J out = J::object();
      out.get_ref<J::object_t&>().reserve(n.members.size());
      // Assigning by key folds repeated names, keeping the first position and the last value:
      // {"a": 1, "b": 2, "a": 3} becomes {"a": 3, "b": 2}.
      for (const auto& [k, v] : n.members) out[k] = to_ordered(v);
      return out;
    }
  }
  return nullptr;
}

Node from_ordered(const nlohmann::ordered_json& j) {
  Node n;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value, like a binary one below, has no Node kind here and comes out as null.
    case nlohmann::json::value_t::discarded: break;
    case nlohmann::json::value_t::boolean:
      n.kind = Node::Kind::boolean;
      n.boolean = j.get<bool>();
      break;
    // ordered_json may hold a non-negative number as signed; signed_integer gives it the same kind
    // a parsed number has.
    case nlohmann::json::value_t::number_integer: return signed_integer(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Node::Kind::unsigned_integer;
      n.unsigned_integer = j.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      n.kind = Node::Kind::floating;
      n.floating = j.get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Node::Kind::string;
      n.string = j.get<std::string>();
      break;
    case nlohmann::json::value_t::binary: break;
    case nlohmann::json::value_t::array:
      n.kind = Node::Kind::array;
      n.items.reserve(j.size());
      for (const auto& item : j) n.items.push_back(from_ordered(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Node::Kind::object;
      n.members.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) n.members.emplace_back(it.key(), from_ordered(it.value()));
      break;
  }
  return n;
}

}  // namespace zq::utils::json
