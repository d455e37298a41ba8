/*
 * Checks that a list returns its entries by index and that rebuilding it from copied ranges and
 * new entries gives the right order while reusing its runs. Each case plays its steps on a builder
 * and on a plain vector, then compares the two and counts the runs that were not taken over.
 */
#include "services/files/file_search/file_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace zq::services::file_search {
namespace {

IndexedFile entry(const std::string& name) { return {name, name, true, false}; }

TEST(FileList, GivesTheEntriesItWasBuiltFromAndSharesTheRunsAnEditLeaves) {
  std::vector<IndexedFile> source;
  // 5000 entries make four runs of 1024 and a last one of 904, so the cases meet both full and
  // short runs.
  for (int i = 0; i < 5000; ++i) source.push_back(entry(fmt::format("f{:05}", i)));
  const FileList list(source);
  ASSERT_EQ(list.size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i) ASSERT_EQ(list[i], source[i]) << i;

  struct Copy {
    std::size_t from, to;
  };
  struct Add {
    std::size_t count;
  };
  const struct {
    const char* name;
    std::vector<std::variant<Copy, Add>> steps;  // ranges of the list, new entries
    std::size_t copied_runs;                     // at most this many of the result's runs are not the list's
  } cases[] = {
      {"everything", {Copy{0, 5000}}, 0},
      {"nothing", {}, 0},
      {"one entry replaced", {Copy{0, 2500}, Add{1}, Copy{2501, 5000}}, 1},
      {"entries added at both ends", {Add{1}, Copy{0, 5000}, Add{1}}, 2},
      {"a long stretch of new entries", {Copy{0, 10}, Add{3000}, Copy{10, 5000}}, 3},
      {"a run's edges cut off", {Copy{1, 1023}, Copy{1025, 2047}, Copy{2049, 4999}}, 4},
      {"small pieces", {Copy{0, 3}, Add{1}, Copy{3, 7}, Add{1}, Copy{4000, 4001}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileList::Builder builder;
    std::vector<IndexedFile> expected;
    for (const auto& step : c.steps) {
      if (const auto* copy = std::get_if<Copy>(&step)) {
        builder.append(list, copy->from, copy->to);
        expected.insert(expected.end(), source.begin() + copy->from, source.begin() + copy->to);
      } else {
        for (std::size_t i = 0; i < std::get<Add>(step).count; ++i) {
          // Both lines name the entry by the size before it grows, so the two sides get equal
          // names.
          builder.push(entry(fmt::format("new{}", expected.size())));
          expected.push_back(entry(fmt::format("new{}", expected.size())));
        }
      }
    }
    const FileList built = std::move(builder).finish();
    EXPECT_EQ(built, FileList(expected));
    // Runs are compared by pointer, so a copy with equal contents does not count as shared.
    const auto shared = [&](const auto& run) { return std::ranges::find(list.runs(), run) != list.runs().end(); };
    EXPECT_LE(built.runs().size() - std::ranges::count_if(built.runs(), shared), c.copied_runs);
    EXPECT_TRUE(std::ranges::none_of(built.runs(), [](const auto& run) { return run->empty(); }));
  }
}

}  // namespace
}  // namespace zq::services::file_search
