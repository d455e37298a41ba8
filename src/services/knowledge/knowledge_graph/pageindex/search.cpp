/*
 * Answers a question from PageIndex files on disk in two model steps: one prompt picks modules
 * from the manifest, then one prompt per picked module picks nodes from its tree. Model answers
 * are parsed as JSON, and the names and ids in them are matched against the manifest and the
 * document before they are used. A search over a single directory fails as a whole when its
 * manifest, the module selection or a chosen document cannot be used; a search over several logs
 * and skips bad documents and unknown names. In both, a failed tree search costs only that module
 * its results.
 */
#include "services/knowledge/knowledge_graph/pageindex/search.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <initializer_list>
#include <map>
#include <utility>

#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/prompts.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/json/record.h"
#include "utils/text/text.h"
#include "utils/values/time.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

// The placeholders must stay in the order build_module_selection_prompt passes them. The JSON
// braces stand single because search_fill replaces only the named placeholders; fmt::format would
// need them doubled. The reply keys must match those read in select_modules, and the limit of 1-5
// modules is only asked for, not enforced.
constexpr std::string_view search_selection_template =
    "You are given a user's problem description and a list of code modules with descriptions.\n"
    "The module descriptions are written in English. The user's query may be in a different language \u2014 match "
    "semantically regardless of language.\n"
    "Select the most relevant modules (1-5) that likely contain code related to the problem.\n"
    "\n"
    "Problem: {question}\n"
    "\n"
    "Modules:\n"
    "{module_lines}\n"
    "\n"
    "Reply in JSON format:\n"
    "{\n"
    "  \"thinking\": \"Your reasoning about which modules are relevant and why\",\n"
    "  \"selected_modules\": [\"module_name_1\", \"module_name_2\"]\n"
    "}\n"
    "\n"
    "Return ONLY the JSON, no other text.";

// Filled in the order question, doc_name, tree; "node_list" is the key tree_search reads back.
constexpr std::string_view search_tree_template =
    "You are given a question and a tree structure of a code module.\n"
    "Each node contains a node_id, title, and a summary describing what it does.\n"
    "The summaries are written in English. The user's question may be in a different language \u2014 match "
    "semantically regardless of language.\n"
    "Your task is to find all nodes that are relevant to the question.\n"
    "\n"
    "Question: {question}\n"
    "\n"
    "Module: {doc_name}\n"
    "Document tree structure:\n"
    "{tree}\n"
    "\n"
    "Reply in JSON format:\n"
    "{\n"
    "  \"thinking\": \"Your reasoning about which nodes are relevant to the question\",\n"
    "  \"node_list\": [\"node_id_1\", \"node_id_2\"]\n"
    "}\n"
    "\n"
    "Return ONLY the JSON, no other text.";

// Each {name} of `pairs` replaced once, left to right, so that a value holding
// a later placeholder's text is never substituted again.
std::string search_fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each name must occur in what is left of the template, after the one before it: the search
    // never looks back.
    auto at = text.find(name);
    out.append(text.substr(0, at));
    out.append(value);
    // Drops the text already copied along with the placeholder. A question such as "what is
    // {tree}?" has gone to `out` by then, so its braces reach the model as typed.
    text.remove_prefix(at + name.size());
  }
  out.append(text);
  return out;
}

std::expected<nlohmann::json, std::string> search_parse_answer(std::string_view answer) {
  try {
    // Malformed JSON throws here and becomes an error text for the caller. Valid JSON of another
    // shape, such as a bare array, passes and is handled by the two readers below.
    return nlohmann::json::parse(strip_answer_fences(answer));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The reasoning is optional: a missing or non-text value gives "" and does not fail the search.
std::string search_thinking(const nlohmann::json& answer) {
  if (!answer.is_object()) return "";
  auto it = answer.find("thinking");
  return it != answer.end() && it->is_string() ? it->get<std::string>() : "";
}

// Yields the text elements in the model's order, duplicates included. A missing key, a non-array
// value or a non-object answer gives an empty list, and the caller decides whether that is an
// error.
std::vector<std::string> search_strings(const nlohmann::json& answer, const char* key) {
  std::vector<std::string> out;
  if (!answer.is_object()) return out;
  auto it = answer.find(key);
  if (it == answer.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Blocking file access, so it is run through utils::run_blocking. Unreadable and invalid manifests
// give different error texts.
std::expected<PageIndexManifest, std::string> search_read_manifest(const fs::path& index_dir) {
  auto text = utils::read_file(index_dir / kManifestName);
  if (!text) return std::unexpected(fmt::format("Failed to read manifest: {}", text.error().message()));
  auto manifest = utils::json::from_json<PageIndexManifest>(*text);
  if (!manifest) return std::unexpected(fmt::format("Invalid manifest: {}", manifest.error().to_string()));
  return std::move(*manifest);
}

// The document of a chosen module, or the error text naming it.
std::expected<PageIndexDocument, std::string> search_read_document(const fs::path& dir, const ManifestModule& module,
                                                                   const std::string& name) {
  // A manifest is repository content: its paths stay inside the index.
  auto path = utils::join_inside(dir, module.index_path);
  // The check comes before the read, so a refused path is never opened. `name` is the name the
  // model chose; in a search over several indexes it has the "label::module" form, so the message
  // also tells the repository.
  if (!path) return std::unexpected(fmt::format("Failed to read module {}: the path leaves the index directory", name));
  auto text = utils::read_file(*path);
  if (!text) return std::unexpected(fmt::format("Failed to read module {}: {}", name, text.error().message()));
  auto document = utils::json::from_json<PageIndexDocument>(*text);
  if (!document) return std::unexpected(fmt::format("Invalid module JSON {}: {}", name, document.error().to_string()));
  return std::move(*document);
}

// Joins on node_id against the module's file entries, the first match winning. A node without an
// entry keeps an absent hash.
void search_add_hashes(ModuleSearchResult& result, const ManifestModule& module) {
  for (auto& node : result.relevant_nodes)
    for (const auto& entry : module.file_entries)
      if (entry.node_id == node.node_id) {
        node.content_hash = entry.content_hash;
        break;
      }
}

}  // namespace

std::string build_module_selection_prompt(std::string_view question, const PageIndexManifest& manifest) {
  std::string lines;
  for (const auto& m : manifest.modules) {
    if (!lines.empty()) lines.push_back('\n');
    // Gives for example "- **core**: Parses input. (3 files, 120 lines)". The name between the
    // asterisks is what the model should send back, and callers compare it exactly.
    lines += fmt::format("- **{}**: {} ({} files, {} lines)", m.name, m.doc_description, m.source_files,
                         m.source_lines);
  }
  return search_fill(search_selection_template, {{"{question}", question}, {"{module_lines}", lines}});
}

std::string build_tree_search_prompt(std::string_view question, std::string_view doc_name, std::string_view tree) {
  return search_fill(search_tree_template, {{"{question}", question}, {"{doc_name}", doc_name}, {"{tree}", tree}});
}

awaitable<std::expected<ModuleSelection, std::string>> select_modules(PageIndexManifest manifest,
                                                                     std::string question) {
  // `manifest` and `question` are held by value, so they stay valid in the coroutine while it is
  // suspended on the model call.
  auto asking = llm_cli::run_prompt(build_module_selection_prompt(question, manifest));
  auto answer = co_await std::move(asking);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto parsed = search_parse_answer(*answer);
  if (!parsed) co_return std::unexpected("Failed to parse module selection: " + parsed.error());
  ModuleSelection selection{search_thinking(*parsed), search_strings(*parsed, "selected_modules")};
  // Naming no module is an error here, as nothing would be left to search. In tree_search an empty
  // node list is an ordinary empty result.
  if (selection.modules.empty()) co_return std::unexpected(std::string("LLM returned no selected modules"));
  co_return selection;
}

awaitable<std::expected<ModuleSearchResult, std::string>> tree_search(PageIndexDocument document, std::string question,
                                                                     const VectorFilter* filter) {
  std::string tree;
  // `structure.size()` counts top-level nodes only, and the comparison is strict: with min_nodes
  // 50, a document of 50 is shown whole and one of 51 is filtered.
  if (filter && filter->min_nodes < document.structure.size())
    tree = build_search_tree(filter_structure_by_vector(document.structure, filter->query_embedding,
                                                        filter->node_embeddings, filter->top_k));
  else
    tree = build_search_tree(document.structure);
  auto asking = llm_cli::run_prompt(build_tree_search_prompt(question, document.doc_name, tree));
  auto answer = co_await std::move(asking);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto parsed = search_parse_answer(*answer);
  if (!parsed) co_return std::unexpected("Failed to parse tree search: " + parsed.error());

  ModuleSearchResult result{document.doc_name, search_thinking(*parsed), {}};
  // Both maps come from the full structure, not the filtered tree, so an id resolves whether or
  // not the filter kept its node.
  const auto nodes = build_node_map(document.structure);
  const auto paths = build_file_path_map(document.structure);
  for (const auto& id : search_strings(*parsed, "node_list")) {
    auto it = nodes.find(id);
    // An id the model made up is passed over. One it repeats yields a repeated node, since nothing
    // here removes duplicates.
    if (it == nodes.end()) continue;
    const PageIndexNode& node = it->second;
    // Positional, so the order must follow RelevantNode's fields. The summary falls back to the
    // prefix summary, then to "", but only when absent: a present empty summary is kept. The
    // absent file path may be set just below; the hash and index time are left to the callers.
    RelevantNode relevant{node.node_id, node.title, node.summary.value_or(node.prefix_summary.value_or("")),
                          std::nullopt, node.start_index, node.end_index, std::nullopt, std::nullopt};
    // An empty path counts as absent, so the field is left out of the JSON.
    if (auto p = paths.find(id); p != paths.end() && !p->second.empty()) relevant.file_path = p->second;
    result.relevant_nodes.push_back(std::move(relevant));
  }
  co_return result;
}

awaitable<std::expected<PageIndexSearchResult, std::string>> search(fs::path index_dir, std::string question,
                                                                   std::optional<VectorFilter> filter) {
  // The lambda captures by reference; what it uses lives in this coroutine's frame, which stays
  // suspended until the read is done.
  auto reading = utils::run_blocking([&] { return search_read_manifest(index_dir); });
  auto manifest = co_await std::move(reading);
  if (!manifest) co_return std::unexpected(std::move(manifest.error()));
  // Passes a copy of the manifest, because its modules and `generated_at` are needed after the
  // selection.
  auto selecting = select_modules(*manifest, question);
  auto selection = co_await std::move(selecting);
  if (!selection) co_return std::unexpected(std::move(selection.error()));

  PageIndexSearchResult result{question, std::move(selection->thinking), {}};
  for (const auto& name : selection->modules) {
    const ManifestModule* module = nullptr;
    for (const auto& m : manifest->modules)
      if (m.name == name) {
        module = &m;
        break;
      }
    // An unknown name ends the search and discards the results gathered so far.
    if (!module) co_return std::unexpected("Module not found in manifest: " + name);
    auto loading = utils::run_blocking([&] { return search_read_document(index_dir, *module, name); });
    auto document = co_await std::move(loading);
    if (!document) co_return std::unexpected(std::move(document.error()));
    // The pointer refers to the filter in this coroutine's frame, which outlives the awaited call
    // as tree_search requires.
    auto searching = tree_search(std::move(*document), question, filter ? &*filter : nullptr);
    auto found = co_await std::move(searching);
    if (!found) {
      spdlog::warn("tree search failed for {}: {}", name, found.error());
      // Only the model step is forgiven, so the search can succeed with fewer results than modules
      // chosen, or with none.
      continue;
    }
    search_add_hashes(*found, *module);
    for (auto& node : found->relevant_nodes) node.indexed_at = manifest->generated_at;
    result.results.push_back(std::move(*found));
  }
  co_return result;
}

std::string repository_label(const fs::path& index_dir) {
  // Works on the path's text alone and touches no file; "/w/app/./idx" becomes "/w/app/idx".
  auto dir = index_dir.lexically_normal();
  // A trailing slash leaves an empty file name, so "/w/app/idx/" is first reduced to "/w/app/idx".
  // The root is kept as it is and ends up as "repo".
  if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path()) dir = dir.parent_path();
  std::string label;
  // "/w/app/.zelqo/pageindex" gives "app", while "/w/idx/core" gives "core". A bare
  // ".zelqo/pageindex" has no directory above it, so its label is empty and becomes "repo".
  if (dir.filename() == "pageindex" && dir.parent_path().filename() == ".zelqo")
    label = utils::utf8_lossy(dir.parent_path().parent_path().filename().native());
  else
    label = utils::utf8_lossy(dir.filename().native());
  return label.empty() || label == "." || label == ".." ? "repo" : label;
}

awaitable<std::expected<PageIndexSearchResult, std::string>> search_multi(std::vector<fs::path> index_dirs,
                                                                         std::string question,
                                                                         std::optional<VectorFilter> filter) {
  if (index_dirs.empty()) co_return std::unexpected(std::string("No index directories provided"));
  // A single directory goes through search, so its modules are offered without a label and its
  // stricter error rules apply.
  if (index_dirs.size() == 1) {
    auto one = search(std::move(index_dirs.front()), std::move(question), std::move(filter));
    co_return co_await std::move(one);
  }
  struct Source {
    fs::path dir;
    ManifestModule module;
  };
  // One blocking job reads all the manifests and builds two views: `merged` is the list offered to
  // the model, and `sources` leads from an offered name back to its directory and module.
  auto gathering = utils::run_blocking([&] {
    std::map<std::string, Source> sources;
    std::vector<ManifestModule> merged;
    for (const auto& dir : index_dirs) {
      auto manifest = load_existing_manifest(dir);
      if (!manifest) continue;
      const auto label = repository_label(dir);
      for (const auto& m : manifest->modules) {
        auto combined = fmt::format("{}::{}", label, m.name);
        // Copies `m` with its plain name; only the copy in `merged` gets the label, for example
        // "app::core". For a repeated key the later directory replaces the earlier one.
        sources.insert_or_assign(combined, Source{dir, m});
        merged.push_back(m);
        // Must come after the insertion above, since it moves `combined` away.
        merged.back().name = std::move(combined);
      }
    }
    return std::pair{std::move(sources), std::move(merged)};
  });
  auto gathered = co_await std::move(gathering);
  auto& [sources, merged] = gathered;
  if (merged.empty()) co_return std::unexpected(std::string("No modules found across any repository"));

  // Wraps the merged modules in a manifest so that select_modules serves both kinds of search.
  auto selecting = select_modules(make_manifest(merged), question);
  auto selection = co_await std::move(selecting);
  if (!selection) co_return std::unexpected(std::move(selection.error()));

  PageIndexSearchResult result{question, std::move(selection->thinking), {}};
  for (const auto& name : selection->modules) {
    auto it = sources.find(name);
    if (it == sources.end()) {
      spdlog::warn("selected module not found: {}", name);
      continue;
    }
    // Refers into `gathered`, which stays in this frame, so it holds across the awaits below.
    const Source& source = it->second;
    auto loading = utils::run_blocking([&] { return search_read_document(source.dir, source.module, name); });
    auto document = co_await std::move(loading);
    if (!document) {
      spdlog::warn("{}", document.error());
      continue;
    }
    auto searching = tree_search(std::move(*document), question, filter ? &*filter : nullptr);
    auto found = co_await std::move(searching);
    if (!found) {
      spdlog::warn("tree search failed for {}: {}", name, found.error());
      continue;
    }
    search_add_hashes(*found, source.module);
    result.results.push_back(std::move(*found));
  }
  co_return result;
}

}  // namespace zq::services::knowledge_graph::pageindex
