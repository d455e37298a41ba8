/*
 * Pins the exact text of the three prompts, the points where symbol batches are split, and the
 * summaries that come out of model answers of various shapes. Prompts are compared whole, so one
 * changed word or newline in a builder fails here. The batching cases sit on both sides of the
 * byte limit, and the parser cases feed missing, surplus, wrongly typed and non-JSON answers to
 * show what fills each gap.
 */
#include "services/knowledge/knowledge_graph/pageindex/prompts.h"

#include <gtest/gtest.h>

namespace zq::services::knowledge_graph::pageindex {
namespace {

TEST(PageIndexPrompts, PrefixPrompt) {
  // The items carry positions 0 and 3 yet are headed FILE 1 and FILE 2: the number comes from the
  // place in the list, not from `position`.
  EXPECT_EQ(build_batch_prefix_summary_prompt("core", {{0, "a.rs", "fn a() {}"}, {3, "b.rs", "x"}}),
            "Summarize each source file below in one sentence (20-50 words). Focus on its role in the module.\n\n"
            "Module: core\n"
            "\n=== FILE 1 : a.rs ===\nContents:\nfn a() {}\n"
            "\n=== FILE 2 : b.rs ===\nContents:\nx\n"
            "\nIMPORTANT: Write all summaries in English.\n"
            "Reply in JSON format as an object keyed by file number (1-based). Each value is the one-sentence "
            "summary:\n{\"1\": \"summary of file 1\", \"2\": \"summary of file 2\"}\n\n"
            "Return ONLY the JSON object, no other text.");
}

TEST(PageIndexPrompts, SymbolsPromptCutsLongSignatures) {
  std::string long_signature(250, 's');
  auto prompt = build_batch_symbols_summary_prompt(
      "core", {{0, "a.rs", {{"fn a()", "fn a() { ... }"}, {"struct B", std::nullopt}, {"fn c()", long_signature}}}});
  // The symbols cover three signature forms: a short one is shown as given, an absent one leaves
  // out its Signature line, and the 250-byte one keeps 200 bytes plus "...".
  EXPECT_EQ(prompt,
            "You are analyzing code symbols across multiple files in a module. For each file listed below, write a "
            "brief PURPOSE summary (15-40 words) for each of its symbols.\n\n"
            "IMPORTANT: The summary must describe WHAT the symbol does and WHY it exists \xE2\x80\x94 do NOT just "
            "restate the function name or signature. Focus on the symbol's role, behavior, or business logic.\n\n"
            "Module: core\n"
            "\n=== FILE 1 : a.rs ===\nSymbols:\n"
            "1. fn a()\n   Signature: fn a() { ... }\n"
            "2. struct B\n"
            "3. fn c()\n   Signature: " +
                std::string(200, 's') +
                "...\n"
                "\nIMPORTANT: Write all summaries in English.\n"
                "Reply in JSON format as an object keyed by file number (1-based). Each value is an array of summary "
                "strings matching the symbols in that file:\n"
                "{\"1\": [\"summary for symbol 1\", \"summary for symbol 2\"], \"2\": [\"summary for symbol 1\"]}\n\n"
                "Return ONLY the JSON object, no other text.");
  // Byte 200 inside a character: cut back to the whole character.
  std::string wide = std::string(199, 'x') + "\xC3\xA9" + std::string(60, 'y');
  // The two-byte character fills bytes 199 and 200 (counted from 0), so a plain cut after 200
  // bytes would keep half of it and put invalid UTF-8 into the prompt.
  auto cut = build_batch_symbols_summary_prompt("m", {{0, "a", {{"f", wide}}}});
  EXPECT_NE(cut.find("Signature: " + std::string(199, 'x') + "...\n"), std::string::npos);
}

TEST(PageIndexPrompts, DescriptionPrompt) {
  EXPECT_EQ(build_doc_description_prompt("core", "- a.rs (3 lines): A."),
            "You are analyzing a code module. Generate a concise description (100-200 chars) of what this module "
            "does.\n\nModule: core\nFiles:\n- a.rs (3 lines): A.\n\n"
            "IMPORTANT: Write the description in English.\n"
            "Reply with ONLY the description text, no JSON, no quotes, no extra formatting.");
}

TEST(PageIndexPrompts, SubBatchesAtTheLimit) {
  // One file costing 600 + cost = 80000 exactly: path 1 + 100 + one symbol (label + 10).
  auto item = [](std::size_t label_bytes) {
    return SymbolBatchItem{0, "a", {{std::string(label_bytes, 'l'), std::nullopt}}};
  };
  // 600 + (1 + 100) + (L + 10) + (1 + 100) + (10 + 10) = 80000 → L = 79168.
  std::vector<SymbolBatchItem> exact{item(79168), item(10)};
  EXPECT_EQ(split_into_sub_batches(exact).size(), 1u);
  // One byte more makes the estimate 80001, so the second file opens a new batch; the first alone
  // costs 600 + 101 + 79179 = 79880.
  std::vector<SymbolBatchItem> over{item(79169), item(10)};
  auto batches = split_into_sub_batches(over);
  // Stops the test on a wrong count, since the next check indexes the first batch.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 1u);
  EXPECT_TRUE(split_into_sub_batches({}).empty());
  // A signature counts 20 + at most 200 bytes.
  SymbolBatchItem signed_item{0, "a", {{"", std::string(5000, 's')}}};
  EXPECT_EQ(split_into_sub_batches(std::vector<SymbolBatchItem>(239, signed_item)).size(), 1u);  // 600 + 239 x 331
  // 600 + 240 x 331 = 80040 is over the limit, while 239 files come to 79709.
  EXPECT_EQ(split_into_sub_batches(std::vector<SymbolBatchItem>(240, signed_item)).size(), 2u);
}

TEST(PageIndexPrompts, PrefixAnswers) {
  struct Case {
    const char* answer;
    std::size_t count;
    std::vector<std::string> summaries;
  };
  // A gap in the keys is filled in place, so "C." stays with file 3. Without usable JSON the
  // non-blank lines are taken in order and surplus ones dropped, but fewer lines than files give
  // no summaries at all, as nothing tells which file a line belongs to.
  const Case cases[] = {
      {"```json\n{\"1\": \"A.\", \"3\": \"C.\"}\n```", 3, {"A.", "(no summary)", "C."}},
      {"{\"1\": \"\\\"Quoted.\\\"\", \"2\": \"```Fenced```\"}", 2, {"Quoted.", "Fenced"}},
      {"first line\n\n  \"second\"  \nthird", 2, {"first line", "second"}},
      {"only one line", 2, {"(no summary)", "(no summary)"}},
      {"{\"1\": 5}", 1, {"{\"1\": 5}"}},  // a non-text value: the lines are the answer
      {"", 1, {"(no summary)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_batch_prefix_response(c.answer, c.count), c.summaries) << c.answer;
}

TEST(PageIndexPrompts, SymbolAnswers) {
  using Lists = std::vector<std::vector<std::string>>;
  // Five summaries for three symbols are cut to the first three; one for two is padded at the end.
  EXPECT_EQ(parse_batch_symbols_response("```json{\"1\": [\"a\", \"b\", \"c\", \"d\", \"e\"], \"2\": [\"x\"]}```",
                                         {3, 2}),
            (Lists{{"a", "b", "c"}, {"x", "(no summary)"}}));
  // Quotes inside a symbol summary survive, whereas the file summaries above lose theirs.
  EXPECT_EQ(parse_batch_symbols_response("{\"1\": [\"\\\"kept as written\\\"\"]}", {1, 1}),
            (Lists{{"\"kept as written\""}, {"(no summary)"}}));
  // One value that is not an array voids the whole answer: even the well-formed "x" of file 2 is
  // lost.
  EXPECT_EQ(parse_batch_symbols_response("{\"1\": \"text\", \"2\": [\"x\"]}", {2, 1}),
            (Lists{{"(no summary)", "(no summary)"}, {"(no summary)"}}));
  EXPECT_EQ(parse_batch_symbols_response("not json", {1}), (Lists{{"(no summary)"}}));
}

TEST(PageIndexPrompts, CleanText) {
  EXPECT_EQ(clean_llm_text("  \"\"Module text.\"  "), "Module text.");
  EXPECT_EQ(clean_llm_text("``````x``` "), "x");
  // Quotes, fences and blanks are peeled in turn, so a fence inside quotes goes too.
  EXPECT_EQ(clean_llm_text("\"```  y  ```\""), "y");
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
