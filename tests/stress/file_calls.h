// The file calls the stress makes the way a host does: opens through the
// extension's slot, reads through the file's, and the results as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "qmioe/file.h"
#include "qmioe/qmioe.h"

namespace qmstress {

using qmtest::length;
using qmtest::OpenOptions;
using qmtest::qm;
using qmtest::units;

inline std::string statusName(QMStatus status) { return ioe_status_name(status); }

inline std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// QMChar text as the bytes a converted read delivers (UTF-32LE).
inline std::string qmBytes(const std::u32string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
}

// The records of the workload's text files: variable, up to 1024 bytes.
inline OpenOptions textOptions() {
  OpenOptions options;
  options.recordFormat = IOE_RECFM_VARIABLE;
  options.recordLength = 1024;
  return options;
}

inline IoeFile* openFile(IoeExtension* ext, const std::string& path, const OpenOptions& options, QMStatus* status) {
  IoeOpenParams params = qmtest::makeParams(options);
  const std::u32string name = qm(path);
  return ext->open(ext, units(name), static_cast<int32_t>(name.size()), &params, 0, 0, "stress", status);
}

// One read through the file's read slot: the status and the bytes.
inline QMStatus readOnce(IoeFile* file, uint32_t ask, std::string& bytes) {
  void* data = nullptr;
  uint32_t got = ask;
  const QMStatus status = file->read(file, &data, &got, 0, nullptr);
  bytes.clear();
  if (ioe_status_ok(status) && got != 0 && data != nullptr) bytes.assign(static_cast<const char*>(data), got);
  return status;
}

// Reads variable records until the end: the whole records (pieces joined),
// and the status that ended the reading.
inline QMStatus readRecords(IoeFile* file, std::vector<std::string>& records) {
  std::string record, piece;
  for (int calls = 0; calls < 100000; ++calls) {
    const QMStatus status = readOnce(file, 0, piece);
    if (!ioe_status_ok(status)) {
      if (!record.empty()) records.push_back(record);
      return status;
    }
    record += piece;
    if (status == QM_OK) {
      records.push_back(record);
      record.clear();
    }
  }
  return IOE_E_FAILED;
}

// Reads bytes in pieces of ask until the end: the bytes, and the status
// that ended the reading.
inline QMStatus readBytes(IoeFile* file, uint32_t ask, std::string& bytes) {
  std::string piece;
  for (int calls = 0; calls < 100000; ++calls) {
    const QMStatus status = readOnce(file, ask, piece);
    if (!ioe_status_ok(status)) return status;
    bytes += piece;
  }
  return IOE_E_FAILED;
}

}  // namespace qmstress
