// qmfio's own objects and the steps of its open.
#pragma once

#include <cstdint>
#include <string>

#include "../common/host_text.h"
#include "qmioe/host.h"

namespace fio {

// The extension object: QMFio's words, then what the extension keeps.
struct Fio {
  QMFio object;
  QMExtensionHost* host;
  // Made once: paths go to the system in encoding 62.  The host's
  // transcoders may be used from several threads at once.
  qmext::Transcoder encoder;
  uint32_t width;  // bytes of room for each character of a path
};

// A file handle: QMFioFile's words, then its descriptors.
struct File {
  QMFioFile handle;
  QMFioDescriptor descriptor;
  // The descriptor that holds the lock: descriptor.fd, a second descriptor of
  // the same file when the lock needs an access the open did not ask for, or
  // -1 without a lock.
  int lockFd;
  // The host's national-language service, for the journal's texts.
  QMNls* nls;
};

// How a step failed: the status to return and the error number whose text
// goes to the journal (0: none).
struct Failure {
  QMStatus status = 0;
  int error = 0;
  explicit operator bool() const { return status != 0; }
};

// The path as a NUL-terminated byte string of encoding 62.  The path ends at
// its length or at its first NUL character.
Failure systemPath(const Fio& fio, const QMChar* path, uint32_t length, std::string& bytes);

// The status of a failed open64 of path with error; ENOENT tells a missing
// last component from a missing directory on the way by the parent.
Failure openFailure(const std::string& path, int error);

// The status of a failed lock request with error.
Failure lockFailure(int error);

// Hands the system text of error to the journal with the status (nothing
// when there is no memory for the text).
void journalFailure(QMNls* nls, QMJournal* journal, const Failure& failure);

}  // namespace fio
