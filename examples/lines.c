/* lines FILE [ENCODING]: prints the lines of a text file as UTF-8, one a
 * line.
 *
 * The library reads the file in its encoding (the operating system's when
 * none is given), skips a byte-order mark, ends a line at LF or CR LF and
 * hands each line over already converted to UTF-8.  A line longer than the
 * record length comes in pieces (IOE_E_PARTIAL), printed one after another.
 *
 * ENCODING is a number the host knows or one of the names below, matched
 * without regard to case, "-" or "_". */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <qmioe/file.h>

#include "session.h"

static const struct {
  const char* name;
  uint32_t number;
} encodings[] = {
    {"os", QM_ENC_OS},          {"iso-8859-1", QM_ENC_OS},  {"latin1", QM_ENC_OS},
    {"utf-8", QM_ENC_UTF8},     {"iso-8859-15", 21},        {"windows-1252", 22},
    {"ibm-1047", 23},           {"utf-16be", QM_ENC_UTF16BE}, {"utf-16le", QM_ENC_UTF16LE},
    {"utf-32be", QM_ENC_UTF32BE}, {"utf-32le", QM_ENC_QMCHAR},
};

/* Whether two names are the same once case, "-" and "_" are left aside. */
static int same_name(const char* a, const char* b) {
  for (;;) {
    while (*a == '-' || *a == '_') ++a;
    while (*b == '-' || *b == '_') ++b;
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
    if (*a == 0) return 1;
    ++a, ++b;
  }
}

/* The encoding's number, or 0 (left to the default) for no name; -1 when unknown. */
static long encoding_of(const char* text) {
  size_t i;
  char* end = NULL;
  long number;
  if (text == NULL) return 0;
  number = strtol(text, &end, 10);
  if (end != text && *end == 0 && number > 0) return number;
  for (i = 0; i < sizeof encodings / sizeof encodings[0]; ++i)
    if (same_name(text, encodings[i].name)) return (long)encodings[i].number;
  return -1;
}

int main(int argc, char** argv) {
  Session session;
  IoeOpenParams params = {0};
  IoeFile* file;
  Name name;
  QMStatus status = 0;
  long encoding = argc == 2 || argc == 3 ? encoding_of(argv[2]) : -1;
  if (encoding < 0) {
    fprintf(stderr, "usage: lines FILE [ENCODING]   (ENCODING: a number, utf-8, utf-16le, latin1, ...)\n");
    return 2;
  }
  if (session_start(&session, "lines") != 0) return 1;

  params.access = IOE_ACCESS_INPUT;
  params.buffered = 1;
  params.recordFormat = IOE_RECFM_VARIABLE;
  params.recordLength = 4096;
  params.fileEncoding = (uint32_t)encoding;
  params.dataEncoding = QM_ENC_UTF8;
  params.journal = qmhost_journal(session.host);
  name_of(argv[1], &name);
  file = session.ioe->open(session.ioe, name.chars, name.length, &params, 0, 0, "lines", &status);
  if (file == NULL) {
    session_fail(&session, "open", argv[1], status);
    session_end(&session);
    return 1;
  }
  for (;;) {
    void* data = NULL;
    uint32_t length = params.recordLength;
    status = file->read(file, &data, &length, 0, NULL);
    if (status == IOE_E_EOF || !ioe_status_ok(status)) break;
    fwrite(data, 1, length, stdout);
    if (status != IOE_E_PARTIAL) putchar('\n');
  }
  if (status == IOE_E_EOF) {
    status = file->close(file);
    if (status != 0) session_fail(&session, "close", argv[1], status);
  } else {
    session_fail(&session, "read", argv[1], status);
    file->close(file);
  }
  session_end(&session);
  return status != 0 || fflush(stdout) != 0;
}
