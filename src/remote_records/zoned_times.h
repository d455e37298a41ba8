// The shared service's records hold instants: every timestamp they read
// carries "Z" or an offset, and a time without its zone is refused rather
// than taken as UTC. Found by the record codec for each record here.
#pragma once

namespace zq::remote_records {

template <class R>
constexpr bool json_times_need_zone(const R*) {
  return true;
}

}  // namespace zq::remote_records
