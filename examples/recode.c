/* recode IN OUT FROM TO: re-encodes a text file line by line.
 *
 * The lines of IN are read in the encoding FROM and written in the encoding
 * TO (numbers the host knows: 20 UTF-8, 25 UTF-16LE, 62 the operating
 * system's, ...) to a work file with a unique name in OUT's folder, which is
 * renamed to OUT once every line is written and the file is closed.  After
 * a failure OUT is as it was and the work file is gone. */
#include <stdlib.h>

#include <qmioe/file.h>
#include <qmioe/fs.h>

#include "session.h"

enum { kPiece = 64 * 1024, kLongestLine = 1024 * 1024 };

static IoeOpenParams params_of(uint32_t access, uint32_t length, const char* encoding, QMJournal* journal) {
  IoeOpenParams params = {0};
  params.access = access;
  params.buffered = 1;
  params.recordFormat = IOE_RECFM_VARIABLE;
  params.recordLength = length;
  params.fileEncoding = (uint32_t)strtoul(encoding, NULL, 10);
  params.dataEncoding = QM_ENC_QMCHAR;
  params.journal = journal;
  return params;
}

/* Writes every line of in to out, the pieces of a long line joined first;
 * 0, or the first failing status. */
static QMStatus copy_lines(IoeFile* in, IoeFile* out) {
  char* line = NULL;
  uint32_t filled = 0, room = 0;
  QMStatus status = 0;
  while (status == 0) {
    void* data = NULL;
    uint32_t length = kPiece;
    status = in->read(in, &data, &length, 0, NULL);
    if (!ioe_status_ok(status)) break;
    if (filled + length > room) {
      char* grown = realloc(line, room = 2 * (filled + length));
      if (grown == NULL) { status = QM_E_NOMEM; break; }
      line = grown;
    }
    memcpy(line + filled, data, length);
    filled += length;
    if (status == IOE_E_PARTIAL) { status = 0; continue; }
    status = out->write(out, line, filled, 0, NULL);
    filled = 0;
  }
  free(line);
  return status == IOE_E_EOF ? 0 : status;
}

int main(int argc, char** argv) {
  Session session;
  Name in_name, out_name;
  QMChar* work = NULL;
  uint32_t work_length = 0;
  IoeOpenParams in_params, out_params;
  IoeFile *in, *out;
  QMStatus status = 0;
  if (argc != 5 || argv[2][0] == 0) {
    fprintf(stderr, "usage: recode IN OUT FROM TO   (FROM, TO: encoding numbers, 20 for UTF-8, ...)\n");
    return 2;
  }
  if (session_start(&session, "recode") != 0) return 1;
  in_params = params_of(IOE_ACCESS_INPUT, kPiece, argv[3], qmhost_journal(session.host));
  out_params = params_of(IOE_ACCESS_OUTPUT, kLongestLine, argv[4], qmhost_journal(session.host));
  name_of(argv[1], &in_name);
  name_of(argv[2], &out_name);
  in = session.ioe->open(session.ioe, in_name.chars, in_name.length, &in_params, 0, 0, "recode in", &status);
  if (in == NULL) {
    session_fail(&session, "open", argv[1], status);
    goto end;
  }
  /* The work file stands in OUT's folder (the current one when OUT names
   * none), so that the rename stays within one file system. */
  status = name_beside(&session, out_name.chars, out_name.length, "recode", "tmp", &work, &work_length);
  if (status != 0) {
    session_fail(&session, "name a work file beside", argv[2], status);
    goto close_in;
  }
  out = session.ioe->open(session.ioe, work, (int32_t)work_length, &out_params, 0, 0, "recode out", &status);
  if (out == NULL) {
    session_fail(&session, "open a work file beside", argv[2], status);
    goto drop_name;
  }
  status = copy_lines(in, out);
  if (status != 0) {
    session_fail(&session, "recode", argv[1], status);
    out->close(out);
  } else if ((status = out->close(out)) != 0) {
    session_fail(&session, "close the work file beside", argv[2], status);
  } else if ((status = session.ioe->rename(session.ioe, work, work_length, out_name.chars,
                                           (uint32_t)out_name.length)) != 0) {
    session_fail(&session, "rename the work file to", argv[2], status);
  }
  if (status != 0) session.ioe->remove(session.ioe, work, work_length, 0);
drop_name:
  session.ioe->createNameDestroy(session.ioe, work);
close_in:
  in->close(in);
end:
  session_end(&session);
  return status != 0;
}
