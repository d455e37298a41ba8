// The 26 localized texts of the application menu, the tray menu and the tray
// tooltip, one constant set per language code. Immutable; thread-safe.
#pragma once

#include <array>
#include <string_view>

namespace zq::desktop {

struct MenuLabels {
  std::string_view app_name, file_menu, edit_menu, view_menu, window_menu, help_menu;
  std::string_view undo, redo, cut, copy, paste, select_all;
  std::string_view hide, hide_others, show_all, quit_app, close_window, minimize, fullscreen, about, services;
  std::string_view show_main_window, tray_quit, in_progress, todo_and_in_progress, check_updates;
};

// The codes with a set of their own, upper case.
inline constexpr std::array<std::string_view, 7> kMenuLanguageCodes{"EN", "ES", "FR", "JA", "KO", "ZH_HANS",
                                                                    "ZH_HANT"};

// The set of `code` when it equals one of the codes exactly, else the English set.
const MenuLabels& menu_labels(std::string_view code);

}  // namespace zq::desktop
