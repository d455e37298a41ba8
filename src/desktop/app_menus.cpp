/*
 * Builds the application menu and the tray menu as plain values from one set of labels. Standard
 * items are told apart by their role and have an empty id, while custom items carry an id. Label
 * texts are copied into the result, so a menu does not depend on the labels living on.
 */
#include "desktop/app_menus.h"

namespace zq::desktop {

using shell::MenuItem;
using shell::MenuRole;

namespace {

MenuItem menu_entry(MenuRole role, std::string_view text) { return {role, "", std::string(text), true}; }
MenuItem menu_separator() { return {MenuRole::separator, "", "", true}; }

}  // namespace

shell::AppMenu build_app_menu(const MenuLabels& l) {
  // The id stays the same in every language and only the text changes, so the item has to be
  // recognised by its id.
  const MenuItem check_updates{MenuRole::custom, "check_for_updates", std::string(l.check_updates), true};
  return {
      {std::string(l.app_name),
       {menu_entry(MenuRole::about, l.about), check_updates, menu_separator(), menu_entry(MenuRole::hide, l.hide), menu_separator(),
        menu_entry(MenuRole::quit, l.quit_app)}},
      {std::string(l.file_menu), {}},
      {std::string(l.edit_menu),
       {menu_entry(MenuRole::undo, l.undo), menu_entry(MenuRole::redo, l.redo), menu_separator(), menu_entry(MenuRole::cut, l.cut),
        menu_entry(MenuRole::copy, l.copy), menu_entry(MenuRole::paste, l.paste), menu_entry(MenuRole::select_all, l.select_all)}},
      {std::string(l.view_menu), {menu_entry(MenuRole::fullscreen, l.fullscreen)}},
      {std::string(l.window_menu),
       {menu_entry(MenuRole::minimize, l.minimize), menu_separator(), menu_entry(MenuRole::close_window, l.close_window)}},
      {std::string(l.help_menu), {}},
  };
}

// Both items are custom, so quitting from the tray is known by the id "quit", not by the quit role
// the application menu uses.
shell::TrayMenu build_tray_menu(const MenuLabels& l) {
  return {{MenuRole::custom, "show", std::string(l.show_main_window), true},
          {MenuRole::custom, "quit", std::string(l.tray_quit), true}};
}

}  // namespace zq::desktop
