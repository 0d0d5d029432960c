// The host's C interface (qmhost/qmhost.h): a Host, its journal and the
// texts the interface hands out, behind one opaque pointer, and the items
// of the host's lists.  No exception leaves these functions: each gives its
// failure value instead.
#include "qmhost/qmhost.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "qmhost/guarded.hpp"
#include "qmhost/host.hpp"
#include "state.h"

struct QMHost {
  qmhost::Host host;
  std::unique_ptr<qmhost::Journal> journal;  // null without QMHOST_JOURNAL
  std::string message;                       // what qmhost_last_message handed out last
  std::string loadError;                     // what qmhost_load_error handed out last
};

namespace {

bool given(const char* text) { return text != nullptr && *text != 0; }

// The folder of the file that holds this code: libqmhost.so, or the
// program it is linked into.  Empty when the loader cannot tell.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&qmhost_boot), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash == 0 ? 1 : slash);
}

// Where extensions are looked for when the options name no folder: the
// environment's path, else the folder beside this code first, then the
// host's own default.
void defaultExtensionPath(qmhost::Host& host) {
  if (given(std::getenv("QMHOST_EXTENSION_PATH"))) return;
  const std::string folder = ownFolder();
  if (!folder.empty()) host.setExtensionPath(folder + ":" + host.extensionPath());
}

QMStatus configure(QMHost& booted, const QMHostOptions& options) {
  qmhost::Host& host = booted.host;
  if (given(options.osEncoding) && !host.setOsEncoding(options.osEncoding)) return QM_E_BADPARM;
  if (given(options.extensionPath))
    host.setExtensionPath(options.extensionPath);
  else
    defaultExtensionPath(host);
  if (options.flags & QMHOST_TIME_ZONE) host.setTimeZoneWest(options.timeZoneWest);
  if (options.flags & QMHOST_JOURNAL) booted.journal = host.newJournal();
  return QM_OK;
}

}  // namespace

extern "C" {

QMHOST_API QMHost* qmhost_boot(const QMHostOptions* options, QMStatus* status) {
  QMStatus result = QM_E_NOMEM;
  QMHost* host = qmhost::guarded<QMHost*>(nullptr, [&]() -> QMHost* {
    std::unique_ptr<QMHost> booted(new QMHost());
    result = configure(*booted, options != nullptr ? *options : QMHostOptions{});
    return result == QM_OK ? booted.release() : nullptr;
  });
  if (host == nullptr && result == QM_OK) result = QM_E_NOMEM;
  if (status != nullptr) *status = result;
  return host;
}

QMHOST_API QMExtensionObject* qmhost_load(QMHost* host, const char* name, uint32_t flags) {
  if (host == nullptr || name == nullptr) return nullptr;
  return qmhost::guarded<QMExtensionObject*>(nullptr, [&] { return host->host.loadExtension(name, flags); });
}

QMHOST_API const char* qmhost_load_error(QMHost* host) {
  if (host == nullptr) return "";
  return qmhost::guarded("", [&] {
    host->loadError = host->host.lastLoadError();
    return host->loadError.c_str();
  });
}

QMHOST_API QMJournal* qmhost_journal(QMHost* host) {
  return host != nullptr && host->journal != nullptr ? host->journal->get() : nullptr;
}

QMHOST_API const char* qmhost_last_message(QMHost* host, QMStatus* status) {
  if (host == nullptr || host->journal == nullptr) return nullptr;
  return qmhost::guarded<const char*>(nullptr, [&]() -> const char* {
    const std::vector<qmhost::JournalRecord> records = host->journal->take();
    if (records.empty()) return nullptr;
    const qmhost::JournalRecord& newest = records.back();
    host->message = newest.insertUtf8();
    if (status != nullptr) *status = newest.status;
    return host->message.c_str();
  });
}

QMHOST_API uint32_t qmhost_list_count(const QMList* list) {
  if (list == nullptr) return 0;
  return static_cast<uint32_t>(reinterpret_cast<const qmhost::detail::ListObject*>(list)->items.size());
}

QMHOST_API void* qmhost_list_data(const QMList* list, uint32_t index) {
  if (index >= qmhost_list_count(list)) return nullptr;
  return reinterpret_cast<const qmhost::detail::ListObject*>(list)->items[index]->abi.data;
}

QMHOST_API void qmhost_shutdown(QMHost* host) { delete host; }

}  // extern "C"
