// Status tables: each operation keeps one small constexpr table beside it
// (an error number, or a peer's status, to this module's status) and reads it
// with mapStatus; mapErrno is the same for error numbers.
#pragma once

#include <cstddef>

#include "qmioe/status.h"

namespace ioe {

template <typename Key>
struct StatusMapping {
  Key from;
  QMStatus status;
};

using ErrnoStatus = StatusMapping<int>;

template <typename Key, std::size_t N>
constexpr QMStatus mapStatus(const StatusMapping<Key> (&table)[N], Key from, QMStatus fallback) {
  for (const StatusMapping<Key>& row : table)
    if (row.from == from) return row.status;
  return fallback;
}

template <std::size_t N>
constexpr QMStatus mapErrno(const ErrnoStatus (&table)[N], int error, QMStatus fallback) {
  return mapStatus(table, error, fallback);
}

}  // namespace ioe
