// The language header put in front of a user's message so that the agent
// answers in the user's language, and the native-language sentence that some
// executors pass as a system prompt instead. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::executors {

// The sentence in the language itself for the six languages that have one
// (matched exactly); the empty text for any other, "English" included.
std::string_view native_language_instruction(std::string_view language);

// "[Language Preference]", the native sentence, an empty line and the English
// instruction naming `language`, with no final line end.
std::string language_preference_block(std::string_view language);

// The block above, an empty line, then the prompt. The prompt as it is for "English" or no
// language, and for a prompt that already starts with the header.
std::string inject_language_preference(std::string_view prompt, std::string_view language);

}  // namespace zq::executors
