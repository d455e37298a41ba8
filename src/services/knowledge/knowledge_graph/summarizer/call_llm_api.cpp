/*
 * Sends one prompt to a chat-completions endpoint and returns the text of the first choice. The
 * public call moves its arguments into a closure for the blocking pool; there the request is
 * built, sent and its answer checked step by step. Each failure becomes an error string in the
 * returned expected.
 */
#include "services/knowledge/knowledge_graph/summarizer/call_llm_api.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <utility>

#include "utils/async/runtime.h"
#include "utils/net/http_client.h"

namespace zq::services::knowledge_graph::summarizer {

namespace {

// Asks the model, as a code analysis expert, for JSON only in the requested format. The reply is
// not checked for that here, so the caller receives whatever text came back.
constexpr const char* kCallLlmApiSystemInstruction =
    "你是一个代码分析专家。请严格按照要求的 JSON 格式返回结果，不要包含任何其他文字。";

// A provider that never answers must not hold the request for ever.
constexpr std::chrono::seconds kCallLlmApiTimeout{120};

std::expected<std::string, std::string> call_llm_api_blocking(const LlmConfig& config, const std::string& prompt) {
  utils::http::Request request;
  request.method = "POST";
  request.url = config.base_url + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + config.api_key}, {"Content-Type", "application/json"}};
  request.body = chat_completions_body(config, prompt);
  request.timeout = kCallLlmApiTimeout;
  auto response = utils::http::send(request);
  if (!response) return std::unexpected("HTTP request failed: " + response.error());
  if (response->status < 200 || response->status > 299)
    return std::unexpected("LLM API error " + response->status_text() + ": " + response->body);
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("Response parse error: ") + e.what());
  }
  // The type is tested before the key because this runs outside the try block, and nlohmann throws
  // when a string key is used on an array.
  const auto* choices = answer.is_object() && answer.contains("choices") ? &answer["choices"] : nullptr;
  if (choices == nullptr || !choices->is_array() || choices->empty()) return std::unexpected("No content in LLM response");
  const auto& first = (*choices)[0];
  // `first` is const, and reading a missing key from a const nlohmann object is undefined, so
  // contains must come before each lookup.
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
    return std::unexpected("No content in LLM response");
  const auto& message = first["message"];
  if (!message.contains("content") || !message["content"].is_string())
    return std::unexpected("No content in LLM response");
  return message["content"].get<std::string>();
}

}  // namespace

std::string chat_completions_body(const LlmConfig& config, const std::string& prompt) {
  // ordered_json keeps insertion order, where plain json would sort the keys.
  nlohmann::ordered_json body;
  body["model"] = config.model;
  body["messages"] = nlohmann::ordered_json::array(
      {nlohmann::ordered_json{{"role", "system"}, {"content", kCallLlmApiSystemInstruction}},
       nlohmann::ordered_json{{"role", "user"}, {"content", prompt}}});
  body["max_tokens"] = config.max_tokens;
  // Widened, as the provider reads doubles; nlohmann writes a non-finite value as null.
  body["temperature"] = static_cast<double>(config.temperature);
  // The replace handler turns invalid UTF-8 in the prompt into U+FFFD; the default handler would
  // throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Not a coroutine itself: the work is handed whole to the pool's coroutine.
boost::asio::awaitable<std::expected<std::string, std::string>> call_llm_api(LlmConfig config, std::string prompt) {
  // The closure owns both values, since this function's parameters are gone once it returns the
  // awaitable.
  return utils::run_blocking(std::function<std::expected<std::string, std::string>()>(
      [config = std::move(config), prompt = std::move(prompt)] { return call_llm_api_blocking(config, prompt); }));
}

}  // namespace zq::services::knowledge_graph::summarizer
