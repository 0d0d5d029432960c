/* What the examples share: a reference host booted with a recording journal,
 * the library loaded from it by name, names handed over as characters and
 * failures told with the status and the system's text.
 *
 * File names go to the library as one character a byte: the host's
 * operating-system encoding (62) is ISO-8859-1, so every byte of a name
 * comes back unchanged. */
#ifndef QMIOE_EXAMPLE_SESSION_H
#define QMIOE_EXAMPLE_SESSION_H

#include <stdio.h>
#include <string.h>

#include <qmhost/qmhost.h>
#include <qmioe/qmioe.h>

typedef struct Session {
  const char* program;
  QMHost* host;
  IoeExtension* ioe;
} Session;

/* A name as the library takes it: one character a byte. */
typedef struct Name {
  QMChar chars[IOE_MAX_PATH + 1];
  int32_t length; /* above IOE_MAX_PATH for a name the library refuses as too long */
} Name;

static inline const Name* name_of(const char* text, Name* name) {
  name->length = 0;
  for (; text[name->length] != 0 && name->length <= IOE_MAX_PATH; ++name->length)
    name->chars[name->length] = (unsigned char)text[name->length];
  return name;
}

/* Tells what failed, its status and the text the system gave; returns 1. */
static inline int session_fail(Session* session, const char* what, const char* subject, QMStatus status) {
  const char* name = ioe_status_name(status);
  QMStatus journaled = 0;
  const char* text = qmhost_last_message(session->host, &journaled);
  fprintf(stderr, "%s: %s %s: %s (0x%08X): %s\n", session->program, what, subject, name ? name : "?",
          (unsigned)status, ioe_status_description(status));
  if (text != NULL && *text != 0) fprintf(stderr, "%s: system: %s\n", session->program, text);
  return 1;
}

/* Boots the host and loads the library; 0, or 1 with the reason printed. */
static inline int session_start(Session* session, const char* program) {
  QMHostOptions options;
  QMStatus status = 0;
  memset(&options, 0, sizeof options);
  options.flags = QMHOST_JOURNAL;
  session->program = program;
  session->ioe = NULL;
  session->host = qmhost_boot(&options, &status);
  if (session->host == NULL) {
    fprintf(stderr, "%s: the host does not boot: %s\n", program, ioe_status_name(status));
    return 1;
  }
  session->ioe = (IoeExtension*)qmhost_load(session->host, "qmioe", 0);
  if (session->ioe == NULL) {
    fprintf(stderr, "%s: cannot load qmioe: %s\n", program, qmhost_load_error(session->host));
    qmhost_shutdown(session->host);
    return 1;
  }
  /* The library journals the system's text of a failed call here. */
  session->ioe->journal = qmhost_journal(session->host);
  return 0;
}

static inline void session_end(Session* session) {
  session->ioe->destroy(session->ioe);
  qmhost_shutdown(session->host);
}

/* A unique name for a new file in the folder that holds path (the current
 * folder when path names none): prefix, a sequence number and the process
 * id, "." and suffix, expanded.  0 with *name, which the caller releases
 * with the extension's createNameDestroy; else the status. */
static inline QMStatus name_beside(Session* session, const QMChar* path, int32_t length, const char* prefix,
                                   const char* suffix, QMChar** name, uint32_t* name_length) {
  QMChar *dir = NULL, *file = NULL, *base = NULL, *ext = NULL;
  int32_t dir_length = 0, file_length = 0, base_length = 0, ext_length = 0;
  Name prefix_chars, suffix_chars;
  UniqueNameRequest request;
  QMStatus status = session->ioe->splitPath(session->ioe, path, length, &dir, &dir_length, &file, &file_length,
                                            &base, &base_length, &ext, &ext_length);
  if (status != 0) return status;
  request.prefix = name_of(prefix, &prefix_chars)->chars;
  request.prefixLength = (uint32_t)prefix_chars.length;
  request.extensionPart = name_of(suffix, &suffix_chars)->chars;
  request.extensionLength = (uint32_t)suffix_chars.length;
  request.flags = UNIQUE_NAME_PREFIX | UNIQUE_NAME_EXTENSION;
  status = session->ioe->createName(session->ioe, dir, (uint32_t)dir_length, &request, name, name_length);
  session->ioe->splitPathDestroy(session->ioe, dir, file, base, ext);
  return status;
}

/* Writes a name the library gave back: its bytes as they are on disk. */
static inline void put_name(const QMChar* name, uint32_t length, FILE* out) {
  uint32_t i;
  for (i = 0; i < length; ++i) putc((int)(name[i] & 0xFF), out);
}

#endif
