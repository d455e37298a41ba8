// What the settings upgrade chain made of a text: the record, and whether no
// reader accepted the text so that the record was built from defaults (the
// file then holds settings this build cannot read and is worth keeping).
#pragma once

namespace zq::services::config {

template <class C>
struct ChainResult {
  C config;
  bool fell_back = false;
};

}  // namespace zq::services::config
