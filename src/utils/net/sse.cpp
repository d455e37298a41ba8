#include "utils/net/sse.h"

namespace zq::utils::sse {

namespace {

bool sse_all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<Event> Parser::feed(std::string_view bytes) {
  std::vector<Event> out;
  std::string text = decoder_.decode(bytes);
  std::string_view rest = text;
  if (!started_ && !rest.empty()) {
    // The mark may only be judged once its three bytes arrived.
    std::string head = pending_ + std::string(rest);
    if (head.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(head)) {
      pending_ = std::move(head);
      return out;
    }
    started_ = true;
    if (head.starts_with("\xEF\xBB\xBF")) head.erase(0, 3);
    pending_.clear();
    text = std::move(head);
    rest = text;
  }
  while (!rest.empty()) {
    if (after_cr_) {
      after_cr_ = false;
      if (rest.front() == '\n') {
        rest.remove_prefix(1);
        continue;
      }
    }
    const auto end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      pending_ += rest;
      break;
    }
    pending_ += rest.substr(0, end);
    after_cr_ = rest[end] == '\r';
    if (after_cr_ && end + 1 < rest.size() && rest[end + 1] == '\n') {
      after_cr_ = false;
      rest.remove_prefix(1);
    }
    rest.remove_prefix(end + 1);
    const std::string whole = std::move(pending_);
    pending_.clear();
    line(whole, out);
  }
  return out;
}

void Parser::line(std::string_view text, std::vector<Event>& out) {
  if (text.empty()) {
    if (block_has_fields_) {
      if (block_.data && block_.data->ends_with('\n')) block_.data->pop_back();
      out.push_back(std::move(block_));
    }
    block_ = Event{};
    block_has_fields_ = false;
    return;
  }
  if (text.front() == ':') return;
  std::string_view name = text, value;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    value = text.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (name == "data") {
    if (!block_.data) block_.data.emplace();
    *block_.data += value;
    *block_.data += '\n';
  } else if (name == "event") {
    block_.event = std::string(value);
  } else if (name == "id") {
    if (value.find('\0') != std::string_view::npos) return;
    block_.id = std::string(value);
  } else if (name == "retry") {
    if (!sse_all_digits(value)) return;
    try {
      block_.retry = std::chrono::milliseconds(std::stoll(std::string(value)));
    } catch (const std::out_of_range&) {
      return;
    }
  } else {
    return;
  }
  block_has_fields_ = true;
}

}  // namespace zq::utils::sse
