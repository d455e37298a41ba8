// Settings files as earlier releases wrote them, for the loading and upgrade
// tests. Constants only.
#pragma once

namespace zq::services::config::samples {

// Version 6: a colour theme, analytics never chosen, no language key.
inline constexpr const char* kV6 = R"({
  "config_version": "v6",
  "theme": "BLUE",
  "executor_profile": {"executor": "CODEX", "variant": "HIGH"},
  "disclaimer_acknowledged": true,
  "onboarding_acknowledged": true,
  "github_login_acknowledged": true,
  "telemetry_acknowledged": true,
  "notifications": {"sound_enabled": false, "push_enabled": true, "sound_file": "ROOSTER"},
  "editor": {"editor_type": "ZED", "custom_command": null},
  "github": {"pat": "ghp_v6secret", "username": "octo", "default_pr_base": "develop"},
  "analytics_enabled": null,
  "workspace_dir": "~/work",
  "last_app_version": "0.5.0",
  "show_release_notes": false
})";

// Version 7: the acknowledgement flags, showcases and a branch prefix.
inline constexpr const char* kV7 = R"({
  "config_version": "v7",
  "theme": "DARK",
  "executor_profile": {"executor": "GEMINI"},
  "disclaimer_acknowledged": true,
  "onboarding_acknowledged": false,
  "github_login_acknowledged": false,
  "login_acknowledged": true,
  "telemetry_acknowledged": true,
  "notifications": {"sound_enabled": true, "push_enabled": false, "sound_file": "PHONE_VIBRATION"},
  "editor": {"editor_type": "CURSOR", "custom_command": null, "remote_ssh_host": "box", "remote_ssh_user": "me"},
  "github": {"pat": null, "oauth_token": "gho_v7secret", "username": null, "primary_email": null, "default_pr_base": "main"},
  "analytics_enabled": false,
  "workspace_dir": null,
  "last_app_version": "0.7.2",
  "show_release_notes": true,
  "language": "FR",
  "git_branch_prefix": "feat",
  "showcases": {"seen_features": ["kanban", "diffs"]}
})";

// Version 8: every key, the remote onboarding flag that version 9 retires.
inline constexpr const char* kV8 = R"({
  "config_version": "v8",
  "theme": "LIGHT",
  "executor_profile": {"executor": "OPENCODE", "mode": "PLAN"},
  "disclaimer_acknowledged": true,
  "onboarding_acknowledged": true,
  "remote_onboarding_acknowledged": true,
  "notifications": {"sound_enabled": true, "push_enabled": true, "sound_file": "ABSTRACT_SOUND3"},
  "editor": {"editor_type": "CUSTOM", "custom_command": "vim -g", "remote_ssh_host": null, "remote_ssh_user": null},
  "github": {"pat": "ghp_v8secret", "oauth_token": null, "username": "octo", "primary_email": "o@example.com", "default_pr_base": "trunk"},
  "analytics_enabled": false,
  "workspace_dir": "/srv/ws",
  "last_app_version": "0.8.9",
  "show_release_notes": false,
  "language": "JA",
  "git_branch_prefix": "",
  "showcases": {"seen_features": ["a"]},
  "pr_auto_description_enabled": false,
  "pr_auto_description_prompt": "Describe it",
  "commit_reminder_enabled": false,
  "commit_reminder_prompt": "Commit!",
  "send_message_shortcut": "Enter",
  "commit_language": "ZH_HANT",
  "detected_browser_locale": "zh-TW"
})";

// Version 9 as this release writes it, with the window shell's own key.
inline constexpr const char* kV9 = R"({
  "config_version": "v9",
  "theme": "DARK",
  "executor_profile": {
    "executor": "AMP"
  },
  "disclaimer_acknowledged": true,
  "onboarding_acknowledged": true,
  "notifications": {
    "sound_enabled": true,
    "push_enabled": false,
    "sound_file": "COW_MOOING"
  },
  "editor": {
    "editor_type": "VS_CODE",
    "custom_command": null,
    "remote_ssh_host": null,
    "remote_ssh_user": null
  },
  "github": {
    "pat": "ghp_v9secret",
    "oauth_token": null,
    "username": null,
    "primary_email": null,
    "default_pr_base": "main"
  },
  "analytics_enabled": true,
  "workspace_dir": null,
  "last_app_version": "0.9.0",
  "show_release_notes": true,
  "language": "BROWSER",
  "git_branch_prefix": "zelqo",
  "showcases": {
    "seen_features": []
  },
  "pr_auto_description_enabled": true,
  "pr_auto_description_prompt": null,
  "beta_workspaces": true,
  "beta_workspaces_invitation_sent": false,
  "commit_reminder_enabled": true,
  "commit_reminder_prompt": null,
  "send_message_shortcut": "ModifierEnter",
  "commit_language": null,
  "detected_browser_locale": "fr",
  "channels": {
    "enabled": true,
    "p2p": {
      "enabled": true,
      "relay_url": "https://relay.example",
      "mdns_enabled": false
    }
  },
  "remote_api_base": "https://shared.example"
})";

}  // namespace zq::services::config::samples
