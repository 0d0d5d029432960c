/* The exported run-time: atomics and the lock-free stack, string and memory
 * primitives, clock, date-time and byte reversal.
 *
 * Unless a function says it checks a pointer for null, it takes the caller's
 * memory as given: the memory must hold at least the counted units.  A count
 * of 0 touches no memory.  Scans report 0xFFFFFFFF when nothing qualifies. */
#ifndef QMIOE_RUNTIME_H
#define QMIOE_RUNTIME_H

#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QM_NOT_FOUND 0xFFFFFFFFu

/* ---- Atomic words and the lock-free stack ---- */

/* Plain stores that prepare and retire a word no other thread is using. */
QMIOE_API int32_t qmAtomicInit(volatile int32_t* word, int32_t value);
QMIOE_API int32_t qmAtomicDestroy(volatile int32_t* word);
/* Compare and set: 1 when *word held expected and now holds value, else 0. */
QMIOE_API int32_t qmAtomicSet(volatile int32_t* word, int32_t expected, int32_t value);
/* Atomic read-modify-write; each returns the new value (addition wraps). */
QMIOE_API int32_t qmAtomicAdd(volatile int32_t* word, int32_t amount);
QMIOE_API int32_t qmAtomicAnd(volatile int32_t* word, int32_t mask);
QMIOE_API int32_t qmAtomicOr(volatile int32_t* word, int32_t mask);
/* A stack of caller-owned nodes (bit 0 of their address clear); each node
 * holds its link word at linkOffset bytes.  Bit 0 of the head is the pop lock.
 * Push returns the previous top, pop the node taken or null when empty. */
QMIOE_API void* qmAStackPush(void* volatile* head, void* node, uint32_t linkOffset);
QMIOE_API void* qmAStackPop(void* volatile* head, uint32_t linkOffset);

/* ---- Strings and memory (copies take the source first) ---- */

QMIOE_API QMStatus skUnsup(void);
QMIOE_API uint32_t skStrLen(const char* string);
QMIOE_API uint32_t skStrTLen(const QMChar* string);
QMIOE_API void skStrCpy(const char* source, char* destination);
QMIOE_API void skStrTCpy(const QMChar* source, QMChar* destination);
QMIOE_API void skStrUp(char* string, uint32_t count);
QMIOE_API int32_t skMemNot(uint8_t value, const void* memory, uint32_t count);
QMIOE_API int32_t skMemTNot(QMChar value, const QMChar* memory, uint32_t count);
QMIOE_API void skMemSet(void* memory, uint8_t value, uint32_t count);
QMIOE_API void skMemTSet(QMChar* memory, QMChar value, uint32_t count);
QMIOE_API int32_t skMemCmp(const void* first, const void* second, uint32_t count);
QMIOE_API int32_t skWMemCmp(const QMChar* first, const QMChar* second, uint32_t count);
QMIOE_API void skMemCpy(const void* source, void* destination, uint32_t count);
QMIOE_API void* skMemSCpy(const void* source, void* destination, uint32_t count);
/* A copy in a new block of the pool, or null (null pool or source, count 0,
 * allocation failure).  The block belongs to the caller. */
QMIOE_API void* skMemDup(const void* source, uint32_t count, QMPool* pool);
QMIOE_API uint32_t skMemScan(const void* memory, uint32_t count, uint8_t value);
QMIOE_API uint32_t skMemNScan(const void* memory, uint32_t count, uint8_t value);
QMIOE_API uint32_t skMemTNScan(const QMChar* memory, uint32_t count, QMChar value);
QMIOE_API int32_t skMissArray(const void* array, uint32_t count);
QMIOE_API uint32_t qmzspos(const QMChar* string, int32_t length, QMChar character);

/* ---- Clock, date-time and byte order ---- */

/* Seconds since 1970-01-01 00:00:00 GMT with the clock's microseconds. */
QMIOE_API double bkztod(void);
/* The local hour, minute and second (with fraction); always 0. */
QMIOE_API QMStatus qmztime(int32_t* hour, int32_t* minute, double* second);
/* Seconds since 1960-01-01 00:00:00 GMT; stores the GMT offset (seconds
 * east) first when offset is not null. */
QMIOE_API double qmzdtgmt(double* offset);
QMIOE_API QMStatus qmzbytrv(void* buffer, uint32_t count);
QMIOE_API void qmztchrv(QMChar* buffer, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
