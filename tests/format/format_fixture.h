// What the formatter tests share: a call of the engine with a UTF-8 format
// and the text, status and length it gives back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qmioe/format.h"
#include "support/qmtext.h"

namespace qmtest {

struct Formatted {
  QMStatus status = QM_OK;
  int32_t length = -1;
  std::string text;  // what the buffer holds after the call (the units written)
};

// A buffer whose units after the written text stay 0xDEAD, so that a write
// past the reported text shows.
template <typename... Args>
Formatted formatWith(int32_t capacity, const std::u32string& format, Args... args) {
  std::vector<QMChar> buffer(static_cast<size_t>(capacity) + 16, 0xDEAD);
  Formatted f;
  f.status = qmzFormatBuff(nullptr, units(format), static_cast<int32_t>(format.size()), buffer.data(), capacity,
                           &f.length, args...);
  size_t written = 0;
  while (written < buffer.size() && buffer[written] != 0xDEAD) ++written;
  f.text = utf8(buffer.data(), static_cast<uint32_t>(written));
  return f;
}

template <typename... Args>
Formatted formatText(const std::string& format, Args... args) {
  return formatWith(4096, qm(format), args...);
}

}  // namespace qmtest
