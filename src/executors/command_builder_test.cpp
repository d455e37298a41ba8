/*
 * Checks how a command line is put together, overridden and resolved to the executable to start.
 * The builder cases compare whole CommandParts values and touch no files, while the resolve cases
 * lay out small files in temporary directories and point PATH, and for npx also HOME, at them.
 * Resolving is a coroutine, so a small wrapper blocks until its result is there. The process
 * remembers npx lookups, so both the package names and the order of steps within a case matter.
 */
#include "executors/command_builder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "executors/npx_cache.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A failed build is recorded and then turned into an empty CommandParts, so the caller's
// comparison fails too instead of reading a value that is not there.
CommandParts built(const CommandBuilder& b, const Words& extra = {}) {
  auto parts = b.build(extra);
  EXPECT_TRUE(parts) << (parts ? "" : parts.error().to_string());
  return parts.value_or(CommandParts{});
}

TEST(CommandBuilder, BaseThenParamsThenExtraArguments) {
  auto b = CommandBuilder("npx -y tool@2 --flag").params({"--model", "m"});
  // build leaves the builder as it was: `--resume id` goes into this result alone, and b can be
  // used again below.
  EXPECT_EQ(built(b, {"--resume", "id"}),
            (CommandParts{"npx", {"-y", "tool@2", "--flag", "--model", "m", "--resume", "id"}}));
  EXPECT_EQ(built(std::move(b).params({"-x"})), (CommandParts{"npx", {"-y", "tool@2", "--flag", "-x"}}))
      << "params replaces the earlier list";
  EXPECT_EQ(built(CommandBuilder("a").extend_params({"b"}).extend_params({"c", "d"})), (CommandParts{"a", {"b", "c", "d"}}));
  // An empty base is no error by itself. The program is the first word of the joined list, here
  // `tool` from the parameters.
  EXPECT_EQ(built(CommandBuilder("").params({"tool", "-x"})), (CommandParts{"tool", {"-x"}}));
}

TEST(CommandBuilder, BuildFailures) {
  EXPECT_EQ(CommandBuilder("").build().error(), CommandBuildError::empty_command());
  // The splitter reads `#` as the start of a shell comment, so this base yields no words, and the
  // empty parameters add none that could be the program.
  EXPECT_EQ(CommandBuilder(" # only a comment").params({}).build().error(), CommandBuildError::empty_command());
  // The unclosed quote makes the split fail, and the error carries the whole base text.
  auto bad = CommandBuilder("agent --name 'open").build();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "base command cannot be parsed: agent --name 'open");
}

TEST(ApplyOverrides, AdditionalParamsTable) {
  struct Case {
    Words additional;
    Words added;
  };
  const Case cases[] = {
      {{"--name", "\"two words\""}, {"--name", "two words"}},
      {{"--name", "two words"}, {"--name", "two", "words"}},
      {{"--prompt", "'a b'"}, {"--prompt", "a b"}},
      {{"", "  ", "\t"}, {}},
      {{}, {}},
      {{"a\\ b", "#x"}, {"a b"}},
  };
  for (const auto& c : cases) {
    auto b = apply_overrides(CommandBuilder("agent").params({"--own"}), CmdOverrides{std::nullopt, c.additional, std::nullopt});
    ASSERT_TRUE(b) << c.additional.size();
    // The executor's own parameters come first, since the override extends the list and does not
    // replace it.
    Words want{"--own"};
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(built(*b).args, want) << testing::PrintToString(c.additional);
  }

  // The joined text shows up twice in the message, because the parameter error wraps the display
  // text of the parse error, which quotes it again.
  auto bad = apply_overrides(CommandBuilder("agent"), CmdOverrides{std::nullopt, Words{"--x", "'open"}, std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CommandBuildError::Kind::InvalidShellParams);
  EXPECT_EQ(bad.error().to_string(),
            "invalid shell parameters: --x 'open: base command cannot be parsed: --x 'open");
}

TEST(ApplyOverrides, BaseOverrideReplacesTheBaseAndKeepsExecutorFlags) {
  // The whole base goes, `-y real@1` included, as those words are part of it. `--model m` was set
  // through params and stays, ahead of the profile's `--extra`.
  auto b = apply_overrides(CommandBuilder("npx -y real@1").params({"--model", "m"}),
                           CmdOverrides{"my-agent --fast", Words{"--extra"}, std::nullopt});
  ASSERT_TRUE(b);
  EXPECT_EQ(built(*b), (CommandParts{"my-agent", {"--fast", "--model", "m", "--extra"}}));
  auto untouched = apply_overrides(CommandBuilder("agent -a"), {});
  ASSERT_TRUE(untouched);
  EXPECT_EQ(built(*untouched), (CommandParts{"agent", {"-a"}}));
}

void write_file(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the mode changes or a lookup reads the file.
  std::ofstream(p) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

std::expected<ResolvedCommand, ExecutorError> resolve(CommandParts parts) {
  return utils::block_on(CommandParts::resolve(std::move(parts)));
}

TEST(Resolve, AbsolutePathsAreUsedAsTheyAreAndBlankProgramsAreNotFound) {
  test::TempDir dir;
  write_file(dir / "agent", "#!/bin/sh\n", true);
  EXPECT_EQ(resolve({(dir / "agent").string(), {"-a"}}), (ResolvedCommand{dir / "agent", {"-a"}}));
  // PATH is pointed at the directory only now, so the lookup above rests on the absolute path
  // alone and the next one on PATH.
  test::ScopedEnv path("PATH", dir.path().c_str());
  EXPECT_EQ(resolve({"agent", {}})->executable, dir / "agent");
  // The blanks are kept as given, so the message shows all three between the backquotes.
  auto blank = resolve({"   ", {}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().to_string(), "Executable `   ` not found in PATH");
}

// npm's npx cache in a temporary HOME, with a fake node and npx on PATH. The
// process remembers Node.js and every package's answer, so each case uses its
// own package names.
class NpxResolve : public ::testing::Test {
 protected:
  // Node.js is looked up once per process, so the programs outlive each case.
  static void SetUpTestSuite() {
    programs_ = std::make_unique<test::TempDir>();
    write_file(*programs_ / "node", "#!/bin/sh\n", true);
    write_file(*programs_ / "npx", "#!/bin/sh\n", true);
  }
  // Each fixture reads the path of programs_ while it is constructed, so the directory may be let
  // go only after the last case.
  static void TearDownTestSuite() { programs_.reset(); }

  fs::path package_dir(const std::string& spec, const std::string& name) const {
    return home_ / ".npm" / "_npx" / npx_cache::cache_key(spec) / "node_modules" / name;
  }
  // `bin` is pasted in as raw JSON, so a string needs its own quotes and a bad value such as 42
  // can be written too. An empty `script` leaves the package without its entry file.
  void add_package(const std::string& spec, const std::string& name, const std::string& bin,
                   const std::string& script) const {
    write_file(package_dir(spec, name) / "package.json", R"({"name":")" + name + R"(","bin":)" + bin + "}");
    if (!script.empty()) write_file(package_dir(spec, name) / script, "// entry\n");
  }
  // What a cache hit gives: `-y` and the spec are gone, and the entry script stands before the
  // remaining argument. Only cases that pass `--acp` can use it.
  ResolvedCommand hit(const std::string& spec, const std::string& name, const std::string& script) const {
    return {bin_ / "node", {(package_dir(spec, name) / script).string(), "--acp"}};
  }
  // What a miss gives: the npx found on PATH with its arguments unchanged.
  ResolvedCommand via_npx(Words args) const { return {bin_ / "npx", std::move(args)}; }

  static inline std::unique_ptr<test::TempDir> programs_;
  // Members are initialised in this order and destroyed in reverse, so the directory must stand
  // before the path and the variables taken from it, and it outlives them.
  test::TempDir home_dir_;
  fs::path home_ = home_dir_.path();
  fs::path bin_ = programs_->path();
  test::ScopedEnv home_env_{"HOME", home_dir_.path().c_str()};
  test::ScopedEnv path_env_{"PATH", programs_->path().c_str()};
  test::ScopedEnv npm_cache_{"npm_config_cache", nullptr};
};

TEST_F(NpxResolve, CachedPackagesStartWithNodeInsteadOfNpx) {
  add_package("@scope/tool@1.2.0", "@scope/tool", R"({"tool":"dist/cli.js"})", "dist/cli.js");
  add_package("plain-tool@2", "plain-tool", R"("bin/run.js")", "bin/run.js");
  // With several bins the one named like the package is taken, here `main.js`. For a scoped
  // package the part after the slash counts, so `@s/named` picks `n.js` below.
  add_package("two-bins@3", "two-bins", R"({"other":"o.js","two-bins":"main.js"})", "main.js");
  add_package("scoped-two@1", "scoped-two", R"({"a":"a.js","b":"b.js"})", "a.js");
  add_package("@s/named@1", "@s/named", R"({"x":"x.js","named":"n.js"})", "n.js");

  struct Case {
    std::string spec;
    ResolvedCommand want;
  };
  const Case cases[] = {
      {"@scope/tool@1.2.0", hit("@scope/tool@1.2.0", "@scope/tool", "dist/cli.js")},
      {"plain-tool@2", hit("plain-tool@2", "plain-tool", "bin/run.js")},
      {"two-bins@3", hit("two-bins@3", "two-bins", "main.js")},
      {"@s/named@1", hit("@s/named@1", "@s/named", "n.js")},
      // several bins, none under the package's name
      {"scoped-two@1", via_npx({"-y", "scoped-two@1", "--acp"})},
      // not in the cache
      {"absent@1", via_npx({"-y", "absent@1", "--acp"})},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve({"npx", {"-y", c.spec, "--acp"}}), c.want) << c.spec;
}

TEST_F(NpxResolve, ABinThatIsNotJavaScriptStartsAsItIs) {
  // As npm leaves a package whose install script put a native program in
  // place of its bin ("bin/claude.exe"), and the placeholder it ships.
  const auto add = [&](const std::string& name, const std::string& bin, const std::string& text, bool executable) {
    // The bin is keyed by the package's own name, so the choice of bin is settled and only the
    // file's content and mode decide the outcome.
    write_file(package_dir(name + "@1", name) / "package.json", R"({"bin":{")" + name + R"(":")" + bin + R"("}})");
    write_file(package_dir(name + "@1", name) / bin, text, executable);
    return package_dir(name + "@1", name) / bin;
  };
  // The literal is split after `\x7f` because a hex escape takes in every hex digit that follows,
  // and the E would become part of it.
  const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');
  const auto native = add("native-tool", "bin/tool.exe", elf, true);
  const auto macho = add("macho-tool", "bin/tool", "\xcf\xfa\xed\xfe rest", true);
  const auto shell = add("shell-tool", "bin/run", "#!/bin/sh\nexec true\n", true);
  // A script with an interpreter line like the one above, but the interpreter is node, so the
  // Node.js already found starts it with the script as first argument.
  const auto env_node = add("env-node-tool", "bin/cli", "#!/usr/bin/env node\nconsole.log(1)\n", true);
  // The same bytes as native-tool; only the missing executable bit sends it back to npx.
  add("locked-tool", "bin/tool.exe", elf, false);
  add("stub-tool", "bin/tool.exe", "echo \"Error: native binary not installed.\" >&2\nexit 126\n", true);

  const std::pair<std::string, ResolvedCommand> cases[] = {
      {"native-tool@1", {native, {"--acp"}}},
      {"macho-tool@1", {macho, {"--acp"}}},
      {"shell-tool@1", {shell, {"--acp"}}},
      {"env-node-tool@1", {bin_ / "node", {env_node.string(), "--acp"}}},
      // not executable, or of no kind that can be told: npx runs them
      {"locked-tool@1", via_npx({"-y", "locked-tool@1", "--acp"})},
      {"stub-tool@1", via_npx({"-y", "stub-tool@1", "--acp"})},
  };
  for (const auto& [spec, want] : cases) EXPECT_EQ(resolve({"npx", {"-y", spec, "--acp"}}), want) << spec;
  // A program needs no Node.js.
  EXPECT_EQ(npx_cache::look_up("native-tool@1", std::nullopt), (npx_cache::Hit{native, std::nullopt}));
}

TEST_F(NpxResolve, OnlyPinnedNpxDashYCommandsAreRewritten) {
  add_package("rule-tool@1", "rule-tool", R"("cli.js")", "cli.js");
  add_package("rule-tool@latest", "rule-tool", R"("cli.js")", "cli.js");
  add_package("rule-tool", "rule-tool", R"("cli.js")", "cli.js");
  // Each spec named here has a complete package in the cache, so a command that stays with npx
  // does so for its form and not for a missing package.
  const std::vector<Words> kept = {
      {"--yes", "rule-tool@1"},
      {"rule-tool@1", "-y"},
      {"-y", "rule-tool@latest"},
      {"-y", "rule-tool"},
      {"-y"},
  };
  for (const auto& args : kept) EXPECT_EQ(resolve({"npx", args}), via_npx(args)) << testing::PrintToString(args);
  // The same package does resolve in the pinned form, so the kept commands above left no
  // remembered miss for it.
  EXPECT_EQ(resolve({"npx", {"-y", "rule-tool@1"}}),
            (ResolvedCommand{bin_ / "node", {(package_dir("rule-tool@1", "rule-tool") / "cli.js").string()}}));
}

TEST_F(NpxResolve, BrokenPackagesAreMissesAndMissesAreRemembered) {
  add_package("no-script@1", "no-script", R"("missing.js")", "");
  add_package("bad-bin@1", "bad-bin", "42", "");
  write_file(package_dir("bad-json@1", "bad-json") / "package.json", "{not json");
  // `later@1` has no files yet. Asking for it here is what puts its miss into the process's
  // memory.
  for (const std::string spec : {"no-script@1", "bad-bin@1", "bad-json@1", "later@1"})
    EXPECT_EQ(resolve({"npx", {"-y", spec}}), via_npx({"-y", spec})) << spec;

  // The package is complete now and would be a hit on a first lookup, yet the earlier answer
  // stands.
  add_package("later@1", "later", R"("cli.js")", "cli.js");
  EXPECT_EQ(resolve({"npx", {"-y", "later@1"}}), via_npx({"-y", "later@1"})) << "the miss is remembered";
}

TEST_F(NpxResolve, NpmConfigCacheWithoutNpxFallsBackToHome) {
  test::TempDir other;
  test::ScopedEnv configured("npm_config_cache", other.path().c_str());
  // Goes under HOME, while the configured cache directory exists but holds no `_npx`.
  add_package("home-tool@1", "home-tool", R"("cli.js")", "cli.js");
  EXPECT_EQ(resolve({"npx", {"-y", "home-tool@1"}})->executable, bin_ / "node");

  // This creates `_npx` in the configured directory, so it has to follow the fallback check. The
  // package is absent from HOME, which means a hit can only come from here.
  write_file(other / "_npx" / npx_cache::cache_key("conf-tool@1") / "node_modules" / "conf-tool" / "package.json",
             R"({"bin":"c.js"})");
  write_file(other / "_npx" / npx_cache::cache_key("conf-tool@1") / "node_modules" / "conf-tool" / "c.js", "");
  EXPECT_EQ(resolve({"npx", {"-y", "conf-tool@1"}})->executable, bin_ / "node");
}

}  // namespace
}  // namespace zq::executors
