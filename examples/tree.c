/* tree FOLDER: lists a folder's members with their size and modification
 * time, sorted by name, then copies the whole tree beside the folder under
 * a unique name, counts the copy's members and removes the copy.
 *
 * Sizes are in bytes ("-" for a folder, which is marked "/"); times are the
 * host's local time. */
#define _POSIX_C_SOURCE 200809L /* gmtime_r */
#include <stdlib.h>
#include <time.h>

#include <qmioe/dir.h>
#include <qmioe/fs.h>

#include "session.h"

/* The library's date-times count seconds from 1960-01-01, 10 years before
 * the system's. */
#define SECONDS_1960_TO_1970 315619200.0

static int by_name(const void* a, const void* b) {
  const IoeDirEntry* x = *(const IoeDirEntry* const*)a;
  const IoeDirEntry* y = *(const IoeDirEntry* const*)b;
  uint32_t i;
  for (i = 0; i < x->nameLength && i < y->nameLength; ++i)
    if (x->name[i] != y->name[i]) return x->name[i] < y->name[i] ? -1 : 1;
  return x->nameLength < y->nameLength ? -1 : x->nameLength > y->nameLength;
}

static void print_member(const IoeDirEntry* entry) {
  char when[32] = "-";
  time_t seconds = (time_t)(entry->modTime - SECONDS_1960_TO_1970);
  struct tm parts;
  if (entry->modTime >= 0 && gmtime_r(&seconds, &parts) != NULL)
    strftime(when, sizeof when, "%Y-%m-%d %H:%M", &parts);
  if (entry->isDir) printf("%12s  %s  ", "-", when);
  else printf("%12lld  %s  ", (long long)entry->size, when);
  put_name(entry->name, entry->nameLength, stdout);
  puts(entry->isDir ? "/" : "");
}

/* The folder's listing: its own record first, then one per member. */
static QMList* list_of(Session* session, const QMChar* path, uint32_t length, QMStatus* status) {
  int64_t count = 0;
  return session->ioe->directoryList(session->ioe, path, length, IOE_LIST_PATH, IOE_LIST_ATTRIBUTES, &count, status);
}

int main(int argc, char** argv) {
  Session session;
  Name folder;
  QMList *list, *copied;
  const IoeDirEntry* head;
  const IoeDirEntry** members;
  QMChar* copy = NULL;
  uint32_t copy_length = 0, count, i;
  QMStatus status = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: tree FOLDER\n");
    return 2;
  }
  if (session_start(&session, "tree") != 0) return 1;
  name_of(argv[1], &folder);
  list = list_of(&session, folder.chars, (uint32_t)folder.length, &status);
  if (list == NULL) {
    session_fail(&session, "list", argv[1], status);
    session_end(&session);
    return 1;
  }
  count = qmhost_list_count(list);
  head = qmhost_list_data(list, 0);
  members = malloc(count * sizeof *members);
  for (i = 1; members != NULL && i < count; ++i) members[i - 1] = qmhost_list_data(list, i);
  if (members != NULL) qsort(members, count - 1, sizeof *members, by_name);
  for (i = 0; members != NULL && i + 1 < count; ++i) print_member(members[i]);
  free(members);

  /* The copy goes beside the folder: into the folder that holds its full path. */
  status = name_beside(&session, head->name, (int32_t)head->nameLength, "tree", "copy", &copy, &copy_length);
  if (status != 0) {
    session_fail(&session, "name a copy of", argv[1], status);
    goto done;
  }
  status = session.ioe->copy(session.ioe, head->name, head->nameLength, copy, copy_length);
  if (status != 0) {
    session_fail(&session, "copy", argv[1], status);
  } else if ((copied = list_of(&session, copy, copy_length, &status)) == NULL) {
    session_fail(&session, "list the copy of", argv[1], status);
  } else {
    printf("copied: %u members\n", (unsigned)qmhost_list_count(copied) - 1);
    copied->Destroy(copied);
  }
  /* What a failed copy made stays: the copy goes either way. */
  if (session.ioe->exist(session.ioe, copy, copy_length) == 0) {
    QMStatus removed = session.ioe->remove(session.ioe, copy, copy_length, IOE_REMOVE_TREE);
    if (removed == 0) puts("removed the copy");
    else status = removed, session_fail(&session, "remove the copy of", argv[1], removed);
  }
done:
  session.ioe->createNameDestroy(session.ioe, copy);
  list->Destroy(list);
  session_end(&session);
  return status != 0;
}
