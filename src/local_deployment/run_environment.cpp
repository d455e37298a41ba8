#include "local_deployment/run_environment.h"

#include <spdlog/spdlog.h>

#include <filesystem>

#include "utils/crypto/api_token.h"
#include "utils/process/env.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

PortPair workspace_port_pair(const utils::Uuid& workspace_id) {
  std::uint32_t h = 0;
  for (std::uint8_t b : workspace_id.bytes) h = 31u * h + b;
  const std::uint32_t frontend = 4000 + 2 * (h % 28000);
  return {frontend, frontend + 1};
}

std::string local_backend_url() {
  return "http://127.0.0.1:" + utils::env::backend_port_text().value_or("19420");
}

executors::ExecutionEnv build_run_env(const db::models::Workspace& workspace, const std::string& workspace_dir,
                                      const db::models::ExecutionProcess& process, std::vector<std::string> repo_names,
                                      RunSettings settings) {
  executors::ExecutionEnv env(executors::RepoContext{.workspace_root = workspace_dir, .repo_names = std::move(repo_names)},
                              settings.commit_reminder,
                              settings.commit_reminder_prompt.value_or(std::string(kDefaultCommitReminder)),
                              std::move(settings.commit_language));
  env.insert("ZELQO_WORKSPACE_ID", workspace.id.to_string());
  env.insert("ZELQO_WORKSPACE_BRANCH", workspace.branch);
  env.insert("ZELQO_SESSION_ID", process.session_id.to_string());
  env.insert("ZELQO_TASK_ID", workspace.task_id.to_string());
  env.insert(std::string(kBuildOutputVar),
             utils::utf8_lossy((std::filesystem::path(workspace_dir) / kBuildOutputDir).native()));
  if (!env.get("FRONTEND_PORT")) {
    const auto ports = workspace_port_pair(workspace.id);
    env.insert("FRONTEND_PORT", std::to_string(ports.frontend));
    env.insert("BACKEND_PORT", std::to_string(ports.backend));
  }
  if (!env.get("ZELQO_BACKEND_URL")) env.insert("ZELQO_BACKEND_URL", local_backend_url());
  // The agent, its task server and the workspace's scripts call the API back with it.
  env.insert(std::string(utils::kApiTokenVar), utils::api_token());
  return env;
}

void inject_proxy(executors::ExecutionEnv& env, const std::optional<utils::ProxyConfig>& proxy,
                  const std::function<bool(std::uint16_t)>& port_open) {
  if (!proxy || env.get("HTTP_PROXY")) return;
  const auto port = utils::parse_proxy_port(proxy->http_proxy);
  if (port && !port_open(*port)) {
    spdlog::warn("Proxy port not responding, skipping proxy injection for this spawn (proxy={}, port={})",
                 utils::strip_url_userinfo(proxy->http_proxy), *port);
    return;
  }
  env.insert("HTTP_PROXY", proxy->http_proxy);
  env.insert("http_proxy", proxy->http_proxy);
  env.insert("HTTPS_PROXY", proxy->https_proxy);
  env.insert("https_proxy", proxy->https_proxy);
  spdlog::debug("Injected proxy into ExecutionEnv for task spawn (source={})", proxy->source);
}

bool asks_before_tools_run(const executors::ExecutorActionType& action) {
  return std::visit(
      [](const auto& request) {
        if constexpr (std::is_same_v<std::decay_t<decltype(request)>, executors::ScriptRequest>) {
          return false;
        } else {
          using enum executors::BaseCodingAgent;
          switch (request.executor_profile_id.executor) {
            case CLAUDE_CODE:
            case GEMINI:
            case CODEX:
            case OPENCODE:
            case QWEN_CODE:
            case COPILOT:
              return true;
            default:
              return false;
          }
        }
      },
      static_cast<const executors::ExecutorActionType::variant&>(action));
}

}  // namespace zq::local_deployment
