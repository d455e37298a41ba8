// The chunker and the skeletons against tree-sitter parsing alone
// (ts_parser_parse_string with the grammar the language table picks), over
// the project's own checkout and over a generated set in all thirteen
// languages. Items are files and bytes are their text; compare each pair's
// rates: what the chunker or skeleton adds to the parse it needs anyway.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/files/walker/walker.h"
#include "services/knowledge/code_chunker/chunker.h"
#include "services/knowledge/code_chunker/language.h"
#include "services/knowledge/knowledge_graph/skeleton.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

struct ParseBenchFile {
  std::string path;  // relative to the set's root
  std::string text;
};

struct ParseBenchSet {
  fs::path root;
  std::vector<ParseBenchFile> files;
  std::vector<std::string> paths;
  std::size_t bytes = 0;

  void add(std::string path, std::string text) {
    bytes += text.size();
    paths.push_back(path);
    files.push_back({std::move(path), std::move(text)});
  }
};

// Every file of the checkout git would track, as the full scan would read it.
const ParseBenchSet& parse_bench_project() {
  static const ParseBenchSet set = [] {
    ParseBenchSet s;
    s.root = ZQ_SOURCE_ROOT;
    services::walker::Walker walker({s.root}, {});
    for (;;) {
      auto item = walker.next();
      if (!item) break;
      if (!*item || (*item)->kind != services::walker::EntryKind::file) continue;
      auto text = utils::read_file((*item)->path);
      if (!text || !utils::is_valid_utf8(*text)) continue;
      s.add((*item)->relative, std::move(*text));
    }
    return s;
  }();
  return set;
}

// One file per grammar, each with 200 top-level declarations.
const ParseBenchSet& parse_bench_generated() {
  static const ParseBenchSet set = [] {
    struct Form {
      const char* ext;
      const char* head;
      const char* decl;  // "%" becomes the declaration's number
    };
    const Form forms[] = {
        {"sh", "#!/bin/sh\n", "f%() {\n  echo \"$1\" | grep -v x%\n}\n"},
        {"c", "#include <stdio.h>\n", "int f%(int a) {\n  return a * % + 1;\n}\n"},
        {"cpp", "#include <vector>\n", "namespace n% {\nclass C% { public: int v() const { return %; } };\n}\n"},
        {"css", "", ".c% > a:hover {\n  color: #%%%;\n  margin: %px 0;\n}\n"},
        {"go", "package main\n", "func F%(a int) int {\n\treturn a + %\n}\n"},
        {"html", "<!DOCTYPE html>\n", "<div id=\"d%\"><p class=\"x\">Item %</p></div>\n"},
        {"java", "package p;\n", "class C% {\n  public int v(int a) { return a + %; }\n}\n"},
        {"js", "import x from 'y';\n", "export function f%(a) {\n  return a.map((v) => v + %);\n}\n"},
        {"json", "", "{\"k%\": [%, \"v%\", {\"n\": null}]}\n"},
        {"py", "import os\n", "def f%(a):\n    return [v + % for v in a]\n\n"},
        {"rb", "require 'x'\n", "def f%(a)\n  a.map { |v| v + % }\nend\n"},
        {"rs", "use std::io;\n", "/// Docs %.\npub fn f%(a: u32) -> u32 {\n    a + %\n}\n"},
        {"tsx", "import React from 'react';\n", "export const C% = (p: { v: number }) => <div>{p.v + %}</div>;\n"},
    };
    ParseBenchSet s;
    s.root = fs::temp_directory_path() / ("zq-code-parsing-bench-" + std::to_string(::getpid()));
    fs::create_directories(s.root);
    for (const auto& form : forms) {
      std::string text = form.head;
      for (int i = 0; i < 200; ++i) {
        std::string decl = form.decl;
        for (std::size_t at = decl.find('%'); at != std::string::npos; at = decl.find('%', at))
          decl.replace(at, 1, std::to_string(i));
        text += decl;
      }
      std::string name = std::string("generated.") + form.ext;
      std::ofstream(s.root / name) << text;
      s.add(name, std::move(text));
    }
    return s;
  }();
  return set;
}

const ParseBenchSet& parse_bench_set(const benchmark::State& state) {
  return state.range(0) == 0 ? parse_bench_project() : parse_bench_generated();
}

void parse_bench_finish(benchmark::State& state, const ParseBenchSet& set) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.files.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
  state.SetLabel(state.range(0) == 0 ? "project" : "13 languages");
}

void BM_CodeParsingChunkFilesBatch(benchmark::State& state) {
  const auto& set = parse_bench_set(state);
  for (auto _ : state) benchmark::DoNotOptimize(services::code_chunker::chunk_files_batch(set.root, set.paths));
  parse_bench_finish(state, set);
}
BENCHMARK(BM_CodeParsingChunkFilesBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CodeParsingExtractSkeleton(benchmark::State& state) {
  const auto& set = parse_bench_set(state);
  for (auto _ : state)
    for (const auto& f : set.files) benchmark::DoNotOptimize(services::knowledge_graph::extract_skeleton(f.path, f.text));
  parse_bench_finish(state, set);
}
BENCHMARK(BM_CodeParsingExtractSkeleton)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parse alone, for every file whose extension has a grammar (the others
// cost the chunker and the skeletons no parse either).
void BM_CodeParsingTreeSitterOnly(benchmark::State& state) {
  const auto& set = parse_bench_set(state);
  TSParser* parser = ts_parser_new();
  for (auto _ : state) {
    for (const auto& f : set.files) {
      auto grammar = services::code_chunker::get_tree_sitter_language(services::code_chunker::lower_extension(f.path));
      if (!grammar || !ts_parser_set_language(parser, grammar)) continue;
      TSTree* tree = ts_parser_parse_string(parser, nullptr, f.text.data(), static_cast<uint32_t>(f.text.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
    }
  }
  ts_parser_delete(parser);
  parse_bench_finish(state, set);
}
BENCHMARK(BM_CodeParsingTreeSitterOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
