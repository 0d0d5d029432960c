// qmwarden: an extension the file extension loads and holds for its
// lifetime.  It offers nothing beyond its release.
#include <new>

#include "qmioe/host.h"

namespace warden {

namespace {

struct Warden {
  QMExtensionObject object;
  QMExtensionHost* host;
};

uint32_t release(QMExtensionObject* self) {
  delete reinterpret_cast<Warden*>(self);
  return 0;
}

}  // namespace

}  // namespace warden

// The entry the host calls when it loads "qmwarden".
extern "C" __attribute__((visibility("default"))) QMExtensionObject* qmwarden(QMExtensionHost* host,
                                                                              uint32_t /*flags*/) {
  auto* warden = new (std::nothrow) warden::Warden{};
  if (warden == nullptr) return nullptr;
  warden->object.Release = warden::release;
  warden->host = host;
  return &warden->object;
}
