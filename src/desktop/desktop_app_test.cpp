/*
 * Checks the menus as plain data and drives DesktopApp through a fake shell that records windows,
 * events, scripts and the exit code. AppOnFakeShell builds the app and registers its handlers; the
 * tests call these as the shell would and look at what the fake recorded. Only the set-up test
 * runs setup_shell, so in the others a main window exists only once the test creates it.
 */
#include "desktop/desktop_app.h"

#include "desktop/app_menus.h"
#include "desktop/shell/fake_window_shell.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zq::desktop {
namespace {

using shell::FakeWindowShell;
using shell::MenuRole;
using shell::WindowEvent;

// The app on a fake shell with a data directory of its own and no backend.
struct AppOnFakeShell {
  // Members are destroyed in reverse order, so app stops its tasks while shell and data still
  // exist.
  test::TempDir data;
  FakeWindowShell shell;
  std::unique_ptr<DesktopApp> app;

  // The data_dir callback captures this, so the object must stay where it was built.
  explicit AppOnFakeShell(std::string language = "EN") {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // setup_shell reads the language from it.
    std::ofstream(data / "config.json") << R"({"language":")" + language + R"("})";
    DesktopOptions options;
    options.data_dir = [this] { return data.path(); };
    options.start_backend = [] { return std::uint16_t{19999}; };
    options.readiness.limit = std::chrono::milliseconds(0);  // no backend: open the main window at once
    options.readiness.show_delay = std::chrono::milliseconds(0);
    app = std::make_unique<DesktopApp>(shell, std::move(options));
    shell.handlers = app->handlers();
  }
};

std::vector<std::string> titles(const shell::AppMenu& menu) {
  std::vector<std::string> out;
  for (const auto& sub : menu) out.push_back(sub.title);
  return out;
}

TEST(AppMenus, ApplicationAndTrayMenusAsData) {
  const auto menu = build_app_menu(menu_labels("EN"));
  EXPECT_EQ(titles(menu), (std::vector<std::string>{"Zelqo", "File", "Edit", "View", "Window", "Help"}));
  // Ends the test here if items are missing, before the indexing below.
  ASSERT_GE(menu[0].items.size(), 2u);
  EXPECT_EQ(menu[0].items[0].text, "About Zelqo");
  // handle_menu_event compares with this exact id, so a change here has to be made there too.
  EXPECT_EQ(menu[0].items[1], (shell::MenuItem{MenuRole::custom, "check_for_updates", "Check for Updates...", true}));
  EXPECT_EQ(menu[0].items.back().role, MenuRole::quit);
  EXPECT_TRUE(menu[1].items.empty());
  EXPECT_TRUE(menu[5].items.empty());
  std::vector<MenuRole> edit;
  // Only the roles are compared, so order and separators count but the texts do not.
  for (const auto& i : menu[2].items) edit.push_back(i.role);
  EXPECT_EQ(edit, (std::vector<MenuRole>{MenuRole::undo, MenuRole::redo, MenuRole::separator, MenuRole::cut,
                                         MenuRole::copy, MenuRole::paste, MenuRole::select_all}));
  // Index 4 is Window in the English list above; a translation keeps the positions.
  EXPECT_EQ(titles(build_app_menu(menu_labels("JA")))[4], "ウインドウ");
  const auto tray = build_tray_menu(menu_labels("FR"));
  ASSERT_EQ(tray.size(), 2u);
  // The text is French but the id stays show, because handle_tray_menu_event goes by id.
  EXPECT_EQ(tray[0], (shell::MenuItem{MenuRole::custom, "show", "Afficher la fenêtre principale", true}));
  EXPECT_EQ(tray[1], (shell::MenuItem{MenuRole::custom, "quit", "Quitter Zelqo", true}));
}

TEST(DesktopApp, SetupInstallsMenusSplashAndTrayInTheChosenLanguage) {
  AppOnFakeShell a("ES");
  ASSERT_TRUE(a.app->setup_shell());
  EXPECT_EQ(titles(a.shell.app_menu())[1], "Archivo");
  const auto created = a.shell.created();
  ASSERT_FALSE(created.empty());
  // The splash is created before the readiness task starts, so it comes first even if that task
  // has added the main window by now.
  const auto& splash = created[0];
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.url, "zelqo://localhost/splash.html");
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(480, 360));
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorated);
  EXPECT_EQ(a.shell.tray().tooltip, "Zelqo");
  EXPECT_EQ(a.shell.tray().menu[0].text, "Mostrar ventana principal");
  EXPECT_EQ(a.app->backend_port(), 19999);
  // value() throws if the lock failed, which fails the test as well.
  EXPECT_EQ(*a.app->tray_state().menu_language.lock().value(), "ES");
}

TEST(DesktopApp, ClosingTheMainWindowHidesItAndOnlyQuitEndsTheProcess) {
  AppOnFakeShell a;
  auto& h = a.shell.handlers;
  ASSERT_TRUE(a.shell.create_window(shell::test_window("main", "http://127.0.0.1:1")));
  EXPECT_TRUE(h.window_event("main", WindowEvent::close_requested)) << "the close is cancelled";
  EXPECT_EQ(a.shell.is_visible("main"), false);
  EXPECT_FALSE(h.window_event("splash", WindowEvent::close_requested)) << "other windows close";

  h.reopen();
  EXPECT_EQ(a.shell.is_visible("main"), true);

  EXPECT_FALSE(h.exit_requested(0)) << "no quit selected yet";
  // Neither qui nor about contains the whole word quit, so no exit may follow; app_quit_now does
  // contain it.
  h.menu_selected("qui");
  h.menu_selected("about");
  EXPECT_FALSE(a.shell.exited_with());
  h.menu_selected("app_quit_now");
  EXPECT_EQ(a.shell.exited_with(), 0);
}

TEST(DesktopApp, TrayShowsTheMainWindowAndQuits) {
  AppOnFakeShell a;
  auto& h = a.shell.handlers;
  h.tray_menu_selected("show");
  EXPECT_TRUE(a.shell.log().empty()) << "nothing before the main window exists";
  // Created hidden, so that its becoming visible below can only come from the left-button release.
  ASSERT_TRUE(a.shell.create_window(shell::test_window("main", "http://127.0.0.1:1", false)));
  using E = shell::TrayIconEvent;
  h.tray_icon({E::Kind::press, E::Button::left});
  h.tray_icon({E::Kind::release, E::Button::right});
  EXPECT_EQ(a.shell.is_visible("main"), false);
  h.tray_icon({E::Kind::release, E::Button::left});
  EXPECT_EQ(a.shell.is_visible("main"), true);
  h.tray_menu_selected("quit");
  EXPECT_EQ(a.shell.exited_with(), 0);
}

TEST(DesktopApp, FocusReloadsAPurgedPageAndUpdateItemNeedsTheMainWindow) {
  AppOnFakeShell a;
  auto& h = a.shell.handlers;
  // Without a main window there is nobody to send the event to, and the item does nothing.
  h.menu_selected("check_for_updates");
  EXPECT_TRUE(a.shell.emitted().empty()) << "only the splash exists";
  ASSERT_TRUE(a.shell.create_window(shell::test_window("main", "http://127.0.0.1:1")));
  h.menu_selected("check_for_updates");
  ASSERT_EQ(a.shell.emitted().size(), 1u);
  EXPECT_EQ(a.shell.emitted()[0].event, "menu-check-for-updates");
  h.window_event("main", WindowEvent::focus_gained);
  // Losing focus must run no script, so two focus events leave a single eval.
  h.window_event("main", WindowEvent::focus_lost);
  ASSERT_EQ(a.shell.evals().size(), 1u);
  EXPECT_EQ(a.shell.evals()[0].second.size(), 188u);
  EXPECT_EQ(a.shell.evals()[0].second, kReloadIfPurgedScript);
}

}  // namespace
}  // namespace zq::desktop
