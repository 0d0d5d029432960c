// Journal forwarders: each passes its fixed arguments unchanged and its
// further arguments as one argument list to the journal's operation, and
// returns what the journal returns.  The journal must not be null.
#include <cstdarg>
#include <cstdint>

#include "qmioe/paths.h"

QMIOE_API QMStatus qmlMessageToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                   uint32_t a5, ...) {
  va_list args;
  va_start(args, a5);
  const QMStatus status = journal->MessageToBuf(journal, a1, a2, a3, a4, a5, args);
  va_end(args);
  return status;
}

QMIOE_API QMStatus qmlMessageToJnl(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, ...) {
  va_list args;
  va_start(args, a3);
  const QMStatus status = journal->MessageToJnl(journal, a1, a2, a3, args);
  va_end(args);
  return status;
}

QMIOE_API QMStatus qmlStatusToBuf(QMJournal* journal, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, ...) {
  va_list args;
  va_start(args, a4);
  const QMStatus status = journal->StatusToBuf(journal, a1, a2, a3, a4, args);
  va_end(args);
  return status;
}

QMIOE_API QMStatus qmlStatusToJnl(QMJournal* journal, uint32_t severity, uint32_t status, ...) {
  va_list args;
  va_start(args, status);
  const QMStatus result = journal->StatusToJnl(journal, severity, status, args);
  va_end(args);
  return result;
}
