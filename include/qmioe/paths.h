/* Names and paths: expansion, splitting and building, system error reporting
 * and the journal forwarders. */
#ifndef QMIOE_PATHS_H
#define QMIOE_PATHS_H

#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/qmioe.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Expands a name (environment variables, "~" and "~user", leading "./" and
 * "../", the current directory, trailing "/") into a new block of the
 * extension's pool holding QMChar text without terminator.  The caller sets
 * *expanded to null first and frees it with bkioeexpand_path_free whenever it
 * is not null afterwards. */
QMIOE_API QMStatus bkioeexpand_path(IoeExtension* extension, const QMChar* name, uint32_t nameLength,
                                    QMChar** expanded, uint32_t* expandedLength);
QMIOE_API QMStatus bkioeexpand_path_free(QMPool* pool, QMChar* expanded);

/* Splitting and building: every length counts QMChar, is signed and is never
 * negative; a negative length given is refused with IOE_E_BADARG. */
QMIOE_API QMStatus bkioesplitpath(IoeExtension* extension, const QMChar* path, int32_t pathLength,
                                  QMChar** directory, int32_t* directoryLength, QMChar** name,
                                  int32_t* nameLength, QMChar** base, int32_t* baseLength,
                                  QMChar** extensionPart, int32_t* extensionLength);
QMIOE_API QMStatus bkioesplitpathdestroy(IoeExtension* extension, QMChar* directory, QMChar* name, QMChar* base,
                                         QMChar* extensionPart);
QMIOE_API QMStatus bkioebuildpath(IoeExtension* extension, const QMChar* directory, int32_t directoryLength,
                                  const QMChar* name, int32_t nameLength, const QMChar* extensionPart,
                                  int32_t extensionLength, QMChar** result, int32_t* resultLength);
QMIOE_API QMStatus bkioebuildpathdestroy(IoeExtension* extension, QMChar* result);

/* Hands the system's text for errorNumber to the journal (severity 4,
 * IOE_E_SYSTEM, the text as the one insert); always 0. */
QMIOE_API QMStatus bkioeerror(IoeExtension* extension, int32_t errorNumber, QMJournal* journal);

/* Forwarders to the journal's operations with an argument-list pointer. */
QMIOE_API QMStatus qmlMessageToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                   uint32_t a5, ...);
QMIOE_API QMStatus qmlMessageToJnl(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, ...);
QMIOE_API QMStatus qmlStatusToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, ...);
QMIOE_API QMStatus qmlStatusToJnl(QMJournal* journal, uint32_t severity, uint32_t status, ...);

#ifdef __cplusplus
}
#endif

#endif
