/*
 * Stores a long list of entries as a row of shared, constant runs, with a running total of their
 * lengths for finding an entry by index. The builder makes a new list by passing on whole runs of
 * an old one and gathering everything else in a pending buffer, which becomes a run of its own.
 */
#include "services/files/file_search/file_list.h"

#include <algorithm>

namespace zq::services::file_search {

namespace {

// Long enough that a list of 100,000 entries is a hundred runs, short enough
// that copying the few around a change costs little.
constexpr std::size_t kRunLength = 1024;

}  // namespace

FileList::FileList(std::vector<IndexedFile> files) {
  // 2500 entries become runs of 1024, 1024 and 452, with `ends_` holding 1024, 2048 and 2500.
  for (std::size_t start = 0; start < files.size(); start += kRunLength) {
    const auto first = files.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), start + kRunLength));
    add(std::make_shared<const Run>(std::make_move_iterator(first), std::make_move_iterator(last)));
  }
}

const IndexedFile& FileList::operator[](std::size_t i) const {
  // The first end greater than `i` names the run: with ends 1024, 2048 and 2500, index 1024 falls
  // in run 1 at offset 0. `i` must be below size(), or there is no such run.
  const auto r = static_cast<std::size_t>(std::ranges::upper_bound(ends_, i) - ends_.begin());
  return (*runs_[r])[i - (r == 0 ? 0 : ends_[r - 1])];
}

bool FileList::operator==(const FileList& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

void FileList::add(std::shared_ptr<const Run> run) {
  ends_.push_back(size() + run->size());
  runs_.push_back(std::move(run));
}

void FileList::Builder::append(const FileList& source, std::size_t from, std::size_t to) {
  while (from < to) {
    const auto r = static_cast<std::size_t>(std::ranges::upper_bound(source.ends_, from) - source.ends_.begin());
    const std::size_t start = r == 0 ? 0 : source.ends_[r - 1];
    const std::size_t end = source.ends_[r];
    // A run can be shared only while nothing is pending, since adding it ahead of the buffered
    // entries would break the order.
    if (pending_.empty() && from == start && end <= to) {
      list_.add(source.runs_[r]);
    } else {
      const auto& run = *source.runs_[r];
      const auto first = run.begin() + static_cast<std::ptrdiff_t>(from - start);
      pending_.insert(pending_.end(), first, first + static_cast<std::ptrdiff_t>(std::min(end, to) - from));
      // Short runs left behind would make every later update share less.
      if (pending_.size() >= kRunLength / 2) flush();
    }
    from = std::min(end, to);
  }
}

void FileList::Builder::push(IndexedFile file) {
  pending_.push_back(std::move(file));
  if (pending_.size() >= kRunLength) flush();
}

FileList FileList::Builder::finish() && {
  flush();
  return std::move(list_);
}

void FileList::Builder::flush() {
  if (pending_.empty()) return;
  list_.add(std::make_shared<const Run>(std::move(pending_)));
  // A moved-from vector has no promised content, so it is reset before the next entries arrive.
  pending_ = {};
}

}  // namespace zq::services::file_search
