// The entries of one file-search index in walk order, held in runs that the
// indexes updated from it share: bringing an index to a new HEAD copies the
// runs around what changed and no others, so its cost follows the change
// rather than the size of the tree. Immutable once built; safe to share
// between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zq::services::file_search {

struct IndexedFile {
  std::string path;         // relative, "/"-separated, as cased on disk (invalid bytes as U+FFFD)
  std::string path_lower;   // Unicode lower case of `path`
  bool is_file = false;     // a regular file, following links
  bool is_ignored = false;  // git's ignore rules exclude it
  bool operator==(const IndexedFile&) const = default;
};

class FileList {
 public:
  using Run = std::vector<IndexedFile>;
  class Builder;

  FileList() = default;
  explicit FileList(std::vector<IndexedFile> files);

  std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
  const IndexedFile& operator[](std::size_t i) const;
  // In order; none empty.
  const std::vector<std::shared_ptr<const Run>>& runs() const { return runs_; }
  // The same entries in the same order, however they are split into runs.
  bool operator==(const FileList& other) const;

 private:
  void add(std::shared_ptr<const Run> run);
  std::vector<std::shared_ptr<const Run>> runs_;
  std::vector<std::size_t> ends_;  // ends_[r]: the index after run r's last entry
};

// Builds a list from runs of another one and new entries, in order.
class FileList::Builder {
 public:
  // Appends the entries [from, to) of `source`, sharing its runs that they
  // cover whole.
  void append(const FileList& source, std::size_t from, std::size_t to);
  void push(IndexedFile file);
  FileList finish() &&;

 private:
  void flush();
  FileList list_;
  Run pending_;  // copied or new entries not yet in a run
};

}  // namespace zq::services::file_search
