// qmlink: answers the host's questions about names; kind 2 is the name of
// this machine.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "../common/host_text.h"
#include "qmhost/guarded.hpp"

namespace hostlink {

namespace {

// qmlink's own statuses.
constexpr QMStatus kUnknownKind = 0x80FFE003u;
constexpr QMStatus kBadArgument = 0x80FFE004u;
constexpr QMStatus kSystemFailure = 0x80FFE002u;
constexpr QMStatus kNoMemory = 0x80FFE001u;

struct Link {
  QMLink object;
  QMExtensionHost* host;
};

// Writes the name, cut to the capacity *length, and stores the count written
// (kNoMemory, nothing written, when the text cannot be made).
QMStatus queryName(QMLink* self, QMChar* buffer, uint32_t* length, uint32_t kind) {
  if (kind != QMLINK_NAME_HOST) return kUnknownKind;
  if (length == nullptr || (buffer == nullptr && *length != 0)) return kBadArgument;
  char name[HOST_NAME_MAX + 1];
  if (gethostname(name, sizeof name) != 0) return kSystemFailure;
  name[HOST_NAME_MAX] = '\0';
  return qmhost::guarded(kNoMemory, [&] {
    const std::vector<QMChar> text = qmext::decodeOsText(reinterpret_cast<Link*>(self)->host->nls, name);
    const uint32_t count = text.size() < *length ? static_cast<uint32_t>(text.size()) : *length;
    if (count != 0) std::memcpy(buffer, text.data(), count * sizeof(QMChar));
    *length = count;
    return QMStatus{0};
  });
}

uint32_t release(QMLink* self) {
  delete reinterpret_cast<Link*>(self);
  return 0;
}

}  // namespace

}  // namespace hostlink

// The entry the host calls when it loads "qmlink".
extern "C" __attribute__((visibility("default"))) QMLink* qmlink(QMExtensionHost* host, uint32_t /*flags*/) {
  if (host == nullptr) return nullptr;
  auto* link = new (std::nothrow) hostlink::Link{};
  if (link == nullptr) return nullptr;
  link->object.Release = hostlink::release;
  link->object.QueryName = hostlink::queryName;
  link->host = host;
  return &link->object;
}
