/*
 * Turns each module's source files into a tree of file and symbol nodes, has the agent program
 * summarize them, and stores one document per module plus a manifest. build drives the run: it
 * takes the lock, reads the previous manifest, and for each module either carries the old entry
 * over or calls the full or the incremental builder. Both scan files on the blocking pool, then
 * ask for symbol summaries, file summaries made from those, and a module description made from the
 * file summaries, in that order. One PageIndexBuildResult is passed by reference through the steps
 * and collects counters and errors, so a failed prompt does not stop the run.
 */
#include "services/knowledge/knowledge_graph/pageindex/builder.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"
#include "services/knowledge/knowledge_graph/pageindex/index_lock.h"
#include "services/knowledge/knowledge_graph/pageindex/prompts.h"
#include "services/knowledge/knowledge_graph/skeleton.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

// The callback is optional, and calling an empty std::function would throw.
void builder_say(const StatusCallback& status, const std::string& message) {
  if (status) status(message);
}

std::size_t builder_children(const PageIndexNode& node) { return node.nodes ? node.nodes->size() : 0; }

// A source file's text and line count; nothing when it is unreadable, not
// UTF-8 or empty.
std::optional<std::pair<std::string, std::uint64_t>> builder_read_source(const fs::path& repo,
                                                                         const std::string& path) {
  auto text = utils::read_file(repo / path);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  auto lines = count_lines(*text);
  if (lines == 0) return std::nullopt;
  return std::pair{std::move(*text), lines};
}

// Nodes follow the order of the module's source files, while skeletons are keyed by path. A reader
// must cope with a node that has no skeleton, since the incremental scan stores none for a file it
// reuses.
struct BuilderFullScan {
  std::vector<PageIndexNode> nodes;
  SkeletonMap skeletons;
  std::uint64_t files = 0;
  std::uint64_t node_count = 0;
};

// Reads and parses every source file of the module without any prompt; the summaries are filled in
// later.
BuilderFullScan builder_scan_full(const fs::path& repo, const ModuleInfo& module) {
  BuilderFullScan scan;
  for (const auto& path : module.source_files) {
    auto source = builder_read_source(repo, path);
    // A skipped file is neither counted nor given a node, so positions in nodes need not match
    // positions in source_files.
    if (!source) continue;
    ++scan.files;
    auto skeleton = extract_skeleton(path, source->first);
    auto node = build_file_node(skeleton, source->second, module.id);
    // The file itself counts as one node: a file with two symbols adds 3.
    scan.node_count += 1 + builder_children(node);
    scan.nodes.push_back(std::move(node));
    scan.skeletons[path] = std::move(skeleton);
  }
  return scan;
}

// Positions in changed index scan.nodes and name the files that need new summaries.
struct BuilderIncrementalScan {
  BuilderFullScan scan;
  std::vector<std::size_t> changed;
};

// Each readable file ends in one of three ways: same content hash, so the old node is copied; new
// content whose symbols all keep their old summaries, so a fresh node takes over the old texts; or
// anything else, which puts the file in changed. Only the last kind costs prompts.
BuilderIncrementalScan builder_scan_incremental(const fs::path& repo, const ModuleInfo& module,
                                                const std::vector<ManifestFileEntry>& previous_entries,
                                                const PageIndexDocument& previous) {
  BuilderIncrementalScan out;
  auto old_nodes = build_file_node_map(previous);
  std::map<std::string, const ManifestFileEntry*> old_entries;
  // The map points into previous_entries, which must stay alive and unmodified during the scan.
  for (const auto& e : previous_entries) old_entries[e.file_path] = &e;
  for (const auto& path : module.source_files) {
    auto source = builder_read_source(repo, path);
    if (!source) continue;
    ++out.scan.files;
    auto hash = compute_file_content_hash(repo, path);
    auto entry_it = old_entries.find(path);
    const ManifestFileEntry* entry = entry_it != old_entries.end() ? entry_it->second : nullptr;
    auto node_it = old_nodes.find(path);
    const PageIndexNode* old = node_it != old_nodes.end() ? &node_it->second : nullptr;
    // A matching hash is not enough: without the old node there are no summaries to reuse, so the
    // file is parsed again.
    if (entry && old && entry->content_hash == hash) {
      out.scan.node_count += 1 + builder_children(*old);
      out.scan.nodes.push_back(*old);
      // No skeleton is recorded on this path, so the manifest entry made for a reused file has no
      // symbols. When that file changes later, the symbol comparison below is passed over and the
      // file is summarized whole.
      continue;
    }
    auto skeleton = extract_skeleton(path, source->first);
    auto node = build_file_node(skeleton, source->second, module.id);
    out.scan.node_count += 1 + builder_children(node);
    bool changed = true;
    // Comparing symbols needs both halves of the old state: the symbols in the manifest entry and
    // the child nodes holding their summaries.
    if (entry && !entry->symbols.empty() && old && builder_children(*old) > 0) {
      // Both arms of the conditional below are lvalues, so children refers to the node's own
      // vector rather than a copy.
      static const std::vector<PageIndexNode> none;
      const auto& children = node.nodes ? *node.nodes : none;
      auto diffs = diff_symbols(children, entry->symbols, *old->nodes, skeleton.symbols, node.node_id);
      bool all_kept = true;
      // With two symbols of which one keeps its summary, that text is copied but all_kept turns
      // false, and the whole file is asked about again. The copied text then remains in place if
      // the symbol prompt fails.
      for (const auto& d : diffs) {
        if (d.kept_summary)
          (*node.nodes)[d.index].summary = *d.kept_summary;
        else
          all_kept = false;
      }
      // The file summary is built from the symbol summaries, so it can be carried over when all of
      // those were kept.
      if (all_kept) {
        node.prefix_summary = old->prefix_summary;
        changed = false;
      }
    }
    // The size before the push is the position this node is about to take, so this line must come
    // first.
    if (changed) out.changed.push_back(out.scan.nodes.size());
    out.scan.nodes.push_back(std::move(node));
    out.scan.skeletons[path] = std::move(skeleton);
  }
  return out;
}

std::size_t builder_done(const PageIndexBuildResult& r) { return r.modules_built + r.modules_skipped + r.errors.size(); }

}  // namespace

// The request is taken by value because the coroutine frame then owns it: the references and
// lambdas below point into that frame and stay valid across each co_await.
awaitable<PageIndexBuildResult> build(BuildRequest request) {
  PageIndexBuildResult result;
  // PATH look-ups, the manifests and the module documents (megabytes) are
  // file work: all of it on the blocking pool, never on the runtime's threads.
  auto detecting = utils::run_blocking([] { return llm_cli::get_agent(); });
  auto agent = co_await std::move(detecting);
  // This check comes before the lock and the directory creation, so a machine without an agent
  // gets one error and no index directory.
  if (!agent) {
    result.errors.push_back(agent.error());
    co_return result;
  }
  spdlog::info("pageindex build using CLI agent: {}", agent->name);
  // The manifest has to be read after the lock is taken. A build that waited here then sees the
  // entries of the one before it and can skip the modules already built.
  auto locking = lock_index_dir(request.index_dir);
  // Nothing reads guard again; it is kept as a local so that the lock lasts until the final
  // manifest is written.
  auto guard = co_await std::move(locking);

  const auto& repo = request.repo;
  const auto& index_dir = request.index_dir;
  auto discovering = utils::run_blocking([&repo] { return discover_modules(repo); });
  auto modules = co_await std::move(discovering);
  // The outer expected fails only when the directory cannot be created. An empty optional inside
  // means there is no previous manifest to compare with, so no module can be skipped as unchanged.
  auto preparing = utils::run_blocking([&index_dir]() -> std::expected<std::optional<PageIndexManifest>, std::string> {
    std::error_code ec;
    fs::create_directories(index_dir, ec);
    if (ec) return std::unexpected(fmt::format("Failed to create output dir: {}", ec.message()));
    return load_existing_manifest(index_dir);
  });
  auto prepared = co_await std::move(preparing);
  if (!prepared) {
    result.errors.push_back(std::move(prepared.error()));
    co_return result;
  }
  const auto& previous = *prepared;
  std::map<std::string, std::string> previous_hashes;
  if (previous)
    for (const auto& m : previous->modules) previous_hashes[m.name] = m.file_hash;

  // Callers raise the counter before reporting, so done includes the module named. Modules skipped
  // by the filter or for lack of sources are not reported, but they do raise the next number.
  auto report = [&](const ModuleInfo& module) {
    if (request.progress) request.progress(builder_done(result), modules.size(), module.id);
  };
  std::vector<ManifestModule> entries;
  for (const auto& module : modules) {
    // The match is by substring: "cor" selects "core". A module left out here adds nothing to
    // entries, so the manifest written by this run does not list it, even if the previous one did.
    if (request.module_filter &&
        std::none_of(request.module_filter->begin(), request.module_filter->end(),
                     [&](const std::string& f) { return module.id.find(f) != std::string::npos; })) {
      ++result.modules_skipped;
      continue;
    }
    if (module.source_files.empty()) {
      spdlog::info("pageindex: module {} has no source files, skipping", module.id);
      ++result.modules_skipped;
      continue;
    }
    auto hashing = utils::run_blocking([&repo, &module] { return compute_module_hash(repo, module); });
    auto hash = co_await std::move(hashing);
    // Points into previous, which is const and lives to the end of the run. It supplies the entry
    // to carry over, or the file entries for an incremental build.
    const ManifestModule* previous_entry = nullptr;
    if (previous)
      for (const auto& m : previous->modules)
        if (m.name == module.id && !previous_entry) previous_entry = &m;
    auto known = previous_hashes.find(module.id);
    // The module hash decides first, so an unchanged module is skipped even when changed_files is
    // given.
    if (known != previous_hashes.end() && known->second == hash && previous_entry) {
      spdlog::info("pageindex: module {} unchanged (hash match), skipping", module.id);
      entries.push_back(*previous_entry);
      ++result.modules_skipped;
      // The manifest is rewritten as soon as a module is settled, not just at the end of the run.
      auto noting = utils::run_blocking([&] { write_incremental_manifest(index_dir, entries); });
      co_await std::move(noting);
      report(module);
      continue;
    }
    spdlog::info("building pageindex for module: {}", module.id);
    ModuleOutput output;
    // File-by-file work needs the previous file entries to compare with; a module that is new or
    // has none is built in full.
    if (request.changed_files && previous_entry && !previous_entry->file_entries.empty()) {
      auto building = build_module_incremental(repo, module, previous_entry->file_entries, index_dir, result,
                                               request.status);
      output = co_await std::move(building);
    } else {
      auto building = build_module_full(repo, module, result, request.status);
      output = co_await std::move(building);
    }
    auto writing = utils::run_blocking([&] { return write_module_document(index_dir, module.id, output.document, result); });
    // The document goes to disk before its manifest entry exists. If the write fails, the module
    // gets no entry and does not count as built, so the next run has no hash to match and tries it
    // again.
    if (!co_await std::move(writing)) continue;
    auto making = utils::run_blocking([&] {
      // The skeletons supply the symbols that a later incremental build compares against.
      entries.push_back(make_manifest_module(repo, module, output.document, &output.skeletons));
      write_incremental_manifest(index_dir, entries);
    });
    co_await std::move(making);
    ++result.modules_built;
    report(module);
  }

  // Runs even when entries is empty, so a run whose filter matches nothing still leaves a
  // manifest. Failures come back as text and are added to the result by the coroutine.
  auto finishing = utils::run_blocking([&]() -> std::optional<std::string> {
    const auto manifest = make_manifest(entries);
    std::string text;
    try {
      text = to_pageindex_text(manifest);
    } catch (const std::exception& e) {
      return fmt::format("manifest serialize error: {}", e.what());
    }
    if (auto written = write_pageindex_file(index_dir / kManifestName, text); !written)
      return fmt::format("manifest write error: {}", written.error());
    return std::nullopt;
  });
  if (auto failed = co_await std::move(finishing)) result.errors.push_back(std::move(*failed));
  co_return result;
}

// Asks for summaries of every file, whatever earlier builds produced. The result is held by
// reference and must outlive the coroutine, while repo and module are copies owned by its frame.
awaitable<ModuleOutput> build_module_full(fs::path repo, ModuleInfo module, PageIndexBuildResult& result,
                                          StatusCallback status) {
  auto scanning = utils::run_blocking([&] { return builder_scan_full(repo, module); });
  auto scan = co_await std::move(scanning);
  result.total_files += scan.files;
  result.total_nodes += scan.node_count;
  // Selecting every position makes the shared summary step treat all files as changed.
  std::vector<std::size_t> all(scan.nodes.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto summarizing = add_summaries_for_indices(scan.nodes, std::move(all), scan.skeletons, module.id, result, status);
  co_await std::move(summarizing);
  auto describing = generate_doc_description(module.id, scan.nodes, result, status);
  auto description = co_await std::move(describing);
  ModuleOutput output;
  // Nodes and skeletons may be moved out only now, because the two awaited steps above worked on
  // them by reference.
  output.document = PageIndexDocument{module.id, std::move(description), std::move(scan.nodes)};
  output.skeletons = std::move(scan.skeletons);
  co_return output;
}

// Needs the previous document as well as the previous manifest entries: the entries hold hashes
// and symbols, the document holds the summaries.
awaitable<ModuleOutput> build_module_incremental(fs::path repo, ModuleInfo module,
                                                 std::vector<ManifestFileEntry> previous_entries, fs::path index_dir,
                                                 PageIndexBuildResult& result, StatusCallback status) {
  auto loading = utils::run_blocking([&] { return load_existing_module_doc(index_dir, module.id); });
  auto previous = co_await std::move(loading);
  // Without the old document there is nothing to reuse, so every file is summarized again.
  if (!previous) {
    spdlog::info("pageindex: no previous doc for {}, falling back to full build", module.id);
    auto full = build_module_full(repo, module, result, status);
    auto output = co_await std::move(full);
    co_return output;
  }
  auto scanning =
      utils::run_blocking([&] { return builder_scan_incremental(repo, module, previous_entries, *previous); });
  auto incremental = co_await std::move(scanning);
  auto& scan = incremental.scan;
  // Reused files count too: the totals describe the module's size, not the work done.
  result.total_files += scan.files;
  result.total_nodes += scan.node_count;
  ModuleOutput output;
  // No file needs new text, so the old description is kept and no prompt is sent. The skeletons
  // still matter here: a file whose content changed but whose summaries were kept has one, and its
  // manifest entry needs the symbols.
  if (incremental.changed.empty()) {
    spdlog::info("pageindex: module {} all files unchanged in incremental build", module.id);
    output.document = PageIndexDocument{module.id, previous->doc_description, std::move(scan.nodes)};
    output.skeletons = std::move(scan.skeletons);
    co_return output;
  }
  spdlog::info("pageindex: module {} incremental \u2014 {}/{} files changed", module.id, incremental.changed.size(),
               scan.nodes.size());
  auto summarizing = add_summaries_for_indices(scan.nodes, std::move(incremental.changed), scan.skeletons, module.id,
                                               result, status);
  co_await std::move(summarizing);
  // The description is asked for again after any change, from all file summaries, reused ones
  // included.
  auto describing = generate_doc_description(module.id, scan.nodes, result, status);
  auto description = co_await std::move(describing);
  output.document = PageIndexDocument{module.id, std::move(description), std::move(scan.nodes)};
  output.skeletons = std::move(scan.skeletons);
  co_return output;
}

// Two stages that must stay in this order: symbol summaries are written into the child nodes, then
// the file prompt is built from them. Nodes without symbols take part in neither stage and keep
// whatever summary they had.
awaitable<void> add_summaries_for_indices(std::vector<PageIndexNode>& nodes, std::vector<std::size_t> positions,
                                          const SkeletonMap& skeletons, std::string module_id,
                                          PageIndexBuildResult& result, StatusCallback status) {
  // The set drops repeated positions, and the loop below yields items in node order whatever the
  // order of positions.
  std::set<std::size_t> wanted(positions.begin(), positions.end());
  std::vector<SymbolBatchItem> items;
  std::size_t symbols_total = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!wanted.contains(i) || builder_children(nodes[i]) == 0) continue;
    SymbolBatchItem item{i, nodes[i].title, {}};
    const CodeSkeleton* skeleton = nullptr;
    if (nodes[i].file_path)
      if (auto it = skeletons.find(*nodes[i].file_path); it != skeletons.end()) skeleton = &it->second;
    const auto& children = *nodes[i].nodes;
    for (std::size_t k = 0; k < children.size(); ++k) {
      std::optional<std::string> signature;
      // Signatures are matched to children by index, so the nodes must list symbols in the
      // skeleton's order. A child past the end, or a file without a skeleton, goes out with its
      // title alone.
      if (skeleton && k < skeleton->symbols.size()) signature = skeleton->symbols[k].signature;
      item.symbols.emplace_back(children[k].title, std::move(signature));
    }
    symbols_total += children.size();
    items.push_back(std::move(item));
  }
  // When none of the wanted files has symbols, neither prompt is sent.
  if (items.empty()) co_return;
  spdlog::info("  batch summarizing {} files ({} symbols total)", items.size(), symbols_total);

  auto batches = split_into_sub_batches(items);
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const auto& batch = batches[b];
    if (batches.size() > 1) spdlog::info("    symbols sub-batch {}/{}  ({} files)", b + 1, batches.size(), batch.size());
    builder_say(status, batches.size() == 1
                            ? fmt::format("{} \u2014 summarizing symbols", module_id)
                            : fmt::format("{} \u2014 summarizing symbols (batch {}/{})", module_id, b + 1,
                                          batches.size()));
    auto asking = llm_cli::run_prompt(build_batch_symbols_summary_prompt(module_id, batch));
    auto answer = co_await std::move(asking);
    if (!answer) {
      spdlog::warn("batch symbols summary failed for {}: {}", module_id, answer.error());
      result.errors.push_back(fmt::format("{}: batch symbols error: {}", module_id, answer.error()));
      // Only this batch is lost: its symbols keep the summaries they had, and the remaining
      // batches are still asked.
      continue;
    }
    ++result.llm_calls;
    // The parser is told how many symbols each file of this batch has, in batch order.
    std::vector<std::size_t> counts;
    for (const auto& item : batch) counts.push_back(item.symbols.size());
    auto parsed = parse_batch_symbols_response(*answer, counts);
    // Answers are numbered within the batch, and position leads back to the node: in a later batch
    // j = 0 may mean node 7. Both loops also stop at the end of the parsed data, so a short answer
    // leaves the rest as it was.
    for (std::size_t j = 0; j < batch.size() && j < parsed.size(); ++j) {
      auto& children = *nodes[batch[j].position].nodes;
      for (std::size_t k = 0; k < children.size() && k < parsed[j].size(); ++k) children[k].summary = parsed[j][k];
    }
  }

  std::vector<PrefixBatchItem> prefixes;
  for (const auto& item : items) {
    const auto& node = nodes[item.position];
    std::string lines;
    // Gives one line per symbol, such as "- struct Config: (no summary)" where the symbol stage
    // left nothing.
    for (const auto& child : *node.nodes) {
      if (!lines.empty()) lines.push_back('\n');
      lines += fmt::format("- {}: {}", child.title, child.summary ? *child.summary : std::string(kNoSummary));
    }
    prefixes.push_back({item.position, node.title, std::move(lines)});
  }
  builder_say(status, fmt::format("{} \u2014 summarizing file prefixes", module_id));
  // All files go into this one prompt; only the symbol stage is split into sub-batches.
  auto asking = llm_cli::run_prompt(build_batch_prefix_summary_prompt(module_id, prefixes));
  auto answer = co_await std::move(asking);
  if (!answer) {
    spdlog::warn("batch prefix summary failed for {}: {}", module_id, answer.error());
    result.errors.push_back(fmt::format("{}: batch prefix error: {}", module_id, answer.error()));
    // The symbol summaries already stored stay, and the module still gets its description and
    // document.
    co_return;
  }
  ++result.llm_calls;
  auto parsed = parse_batch_prefix_response(*answer, prefixes.size());
  for (std::size_t k = 0; k < prefixes.size() && k < parsed.size(); ++k)
    nodes[prefixes[k].position].prefix_summary = parsed[k];
}

// Builds the prompt from one line per file. A failed prompt gives the text "Module: " plus the id
// and is only logged, with no entry in the result's errors.
awaitable<std::string> generate_doc_description(std::string module_id, const std::vector<PageIndexNode>& nodes,
                                                PageIndexBuildResult& result, StatusCallback status) {
  std::string lines;
  for (const auto& node : nodes) {
    if (!lines.empty()) lines.push_back('\n');
    // The last arm is a temporary, so the whole conditional yields a new string; binding it to a
    // const reference keeps it alive until the end of this iteration.
    const auto& text = node.prefix_summary ? *node.prefix_summary
                       : node.summary      ? *node.summary
                                           : std::string("(no description)");
    lines += fmt::format("- {}: {}", node.title, text);
  }
  builder_say(status, fmt::format("{} \u2014 generating module description", module_id));
  auto asking = llm_cli::run_prompt(build_doc_description_prompt(module_id, lines));
  auto answer = co_await std::move(asking);
  if (!answer) {
    spdlog::warn("doc_description failed for {}: {}", module_id, answer.error());
    co_return fmt::format("Module: {}", module_id);
  }
  ++result.llm_calls;
  // The raw answer can carry wrapping such as quotes: the test's "\"A module.\"" is stored as A
  // module. without them.
  co_return clean_llm_text(*answer);
}

}  // namespace zq::services::knowledge_graph::pageindex
