// The shared API's replies to a change (the changed record and the change's
// transaction number) and to a removal (the number alone). The transaction
// number is passed on, never interpreted. Plain values.
#pragma once

#include <cstdint>
#include <string_view>

#include "utils/json/record.h"

namespace zq::remote_records {

template <class T>
struct MutationResponse {
  T data;
  std::int64_t txid = 0;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "MutationResponse";
  BOOST_DESCRIBE_CLASS(MutationResponse, (), (data, txid), (), ())
};

// Read only: the local route answers a removal without data.
struct DeleteResponse {
  std::int64_t txid = 0;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "DeleteResponse";
};
BOOST_DESCRIBE_STRUCT(DeleteResponse, (), (txid))

}  // namespace zq::remote_records
