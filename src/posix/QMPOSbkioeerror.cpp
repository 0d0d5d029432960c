// Reporting an operating-system error: the system's text for the error
// number goes to a journal as the insert of the IOE_E_SYSTEM message.
#include <cstdint>
#include <cstring>

#include "common/os_text.h"
#include "qmioe/paths.h"

namespace {

constexpr uint32_t kTextArea = 1000;  // QMChar, the terminating NUL included
constexpr uint32_t kSeverity = 4;

}  // namespace

// Journals the system's text for errorNumber (converted with the extension's
// osDecoder, cut to 999 characters and NUL-terminated) with severity 4 and
// IOE_E_SYSTEM.  A null journal or extension, an error without text and a
// failed conversion journal nothing.  Always 0.
QMIOE_API QMStatus bkioeerror(IoeExtension* extension, int32_t errorNumber, QMJournal* journal) {
  if (journal == nullptr || extension == nullptr) return QM_OK;
  char message[1024];
  const char* text = strerror_r(errorNumber, message, sizeof message);
  if (text == nullptr || text[0] == '\0') return QM_OK;
  uint32_t bytes = static_cast<uint32_t>(std::strlen(text));
  if (bytes > kTextArea - 1) bytes = kTextArea - 1;
  QMChar converted[kTextArea];
  uint32_t units = 0;
  if (ioe::decodeText(extension->osDecoder, text, bytes, converted, kTextArea - 1, &units) != 0) return QM_OK;
  converted[units] = 0;
  qmlStatusToJnl(journal, kSeverity, IOE_E_SYSTEM, converted);
  return QM_OK;
}
