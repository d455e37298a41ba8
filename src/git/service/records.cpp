/*
 * Converts commit ids between their 20 raw bytes and hex text through libgit2.
 */
#include "git/service/records.h"

#include <git2.h>

#include <cstring>

#include "git/libgit2/handles.h"

namespace zq::git {

std::optional<Commit> Commit::parse(std::string_view hex) {
  git_oid oid;
  // The length is checked first because git_oid_fromstrn also takes shorter ids and pads them with
  // zeros.
  if (hex.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&oid, hex.data(), hex.size()) < 0) return std::nullopt;
  Commit c;
  std::memcpy(c.id.data(), oid.id, c.id.size());
  return c;
}

std::string Commit::to_string() const {
  git_oid oid;
  std::memcpy(oid.id, id.data(), id.size());
  return git2::oid_to_string(oid);
}

}  // namespace zq::git
