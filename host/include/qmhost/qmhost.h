/* The reference host as a C library (libqmhost.so).
 *
 * A program that wants to use qmioe needs a host kernel to hand it: this
 * interface boots one (pools, locks, lists, options, a national-language
 * service with iconv transcoders, extension loading and, on request, a
 * recording journal), loads extensions such as "qmioe" by name, reads the
 * journal's newest message and the items of the lists the library returns,
 * and takes it all down again.
 *
 *   QMHostOptions options = {0};
 *   options.flags = QMHOST_JOURNAL;
 *   QMHost* host = qmhost_boot(&options, &status);
 *   IoeExtension* ioe = (IoeExtension*)qmhost_load(host, "qmioe", 0);
 *   ioe->journal = qmhost_journal(host);
 *   ...
 *   ioe->destroy(ioe);
 *   qmhost_shutdown(host);
 *
 * A host is used by one thread at a time through these functions; the host
 * objects it hands to the extensions may be used from several threads. */
#ifndef QMHOST_QMHOST_H
#define QMHOST_QMHOST_H

#include <stdint.h>

#include "qmioe/host.h"

#define QMHOST_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QMHost QMHost;

/* flags of QMHostOptions */
#define QMHOST_TIME_ZONE 1u /* timeZoneWest is given */
#define QMHOST_JOURNAL 2u   /* keep a recording journal (qmhost_journal, qmhost_last_message) */

/* How a host is booted.  A zeroed block asks for every default. */
typedef struct QMHostOptions {
  uint32_t flags; /* QMHOST_* */
  /* Colon-separated folders searched for lib<name>.so.  Null or empty: the
   * environment variable QMHOST_EXTENSION_PATH, else the folder that holds
   * libqmhost.so followed by the "lib" folder beside the program's own. */
  const char* extensionPath;
  /* The character set of encoding 62, the operating system's: ISO-8859-1
   * (null or empty), ISO-8859-15, WINDOWS-1252, IBM1047 or UTF-8. */
  const char* osEncoding;
  /* Seconds west of GMT, as POSIX's timezone (with QMHOST_TIME_ZONE);
   * otherwise the local zone's offset when the host boots. */
  int32_t timeZoneWest;
} QMHostOptions;

/* Boots a host.  options may be null (every default).  Returns the host with
 * *status QM_OK, or null with QM_E_BADPARM (an unknown osEncoding) or
 * QM_E_NOMEM; status may be null.  The host is the caller's until
 * qmhost_shutdown. */
QMHOST_API QMHost* qmhost_boot(const QMHostOptions* options, QMStatus* status);

/* Loads the extension of the NUL-terminated name (ASCII letters, digits, "_"
 * and "-"; lib<name>.so on the extension path) through the kernel, as an
 * extension loads its siblings, and returns its object, or null when the
 * library, its entry or its object is missing (qmhost_load_error says why).
 * The object is released by its own destroy operation (for qmioe, the
 * IoeExtension's destroy) before qmhost_shutdown. */
QMHOST_API QMExtensionObject* qmhost_load(QMHost* host, const char* name, uint32_t flags);

/* Why the last qmhost_load failed, as NUL-terminated text ("" when it did
 * not); valid until the next qmhost_load_error or qmhost_shutdown. */
QMHOST_API const char* qmhost_load_error(QMHost* host);

/* The recording journal, to put into an extension's or a file's journal
 * word; null when the host was booted without QMHOST_JOURNAL. */
QMHOST_API QMJournal* qmhost_journal(QMHost* host);

/* The newest message the journal recorded since the previous call, as
 * NUL-terminated UTF-8 text (for IOE_E_SYSTEM the system's text, else ""),
 * with the status it journaled in *status (0 for a message that carries
 * none; status may be null); null when there is none,
 * or no memory is left to take it.  Every message up to the newest is taken
 * away, so a program that reads after each failed operation sees that
 * operation's own message.  The text stays valid until the next
 * qmhost_last_message or qmhost_shutdown. */
QMHOST_API const char* qmhost_last_message(QMHost* host, QMStatus* status);

/* The number of items of a host list (such as the library's listings and
 * attribute lists), and the data of the item at index, in the order the
 * items were added: null past the end.  A null or destroyed list has none. */
QMHOST_API uint32_t qmhost_list_count(const QMList* list);
QMHOST_API void* qmhost_list_data(const QMList* list, uint32_t index);

/* Takes the host down: every pool, lock, list and transcoder still alive is
 * freed, the loaded libraries are unloaded and the journal goes.  Null is
 * allowed and does nothing. */
QMHOST_API void qmhost_shutdown(QMHost* host);

#ifdef __cplusplus
}
#endif

#endif
