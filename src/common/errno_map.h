// Errno-to-status tables: each operation keeps one small constexpr table
// beside it and reads it with mapErrno.
#pragma once

#include <cstddef>

#include "qmioe/status.h"

namespace ioe {

struct ErrnoStatus {
  int error;
  QMStatus status;
};

template <std::size_t N>
constexpr QMStatus mapErrno(const ErrnoStatus (&table)[N], int error, QMStatus fallback) {
  for (const ErrnoStatus& row : table)
    if (row.error == error) return row.status;
  return fallback;
}

}  // namespace ioe
