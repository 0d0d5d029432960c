/* The formatter: a counted QMChar format and arguments turned into QMChar
 * text in a caller's buffer, and the conversions it places piece by piece.
 *
 * Every output function here writes only what fits, never writes a
 * terminating 0, always reports the full length the complete item needs and
 * returns QM_E_TRUNCATED when it did not fit (the destination is then left
 * as described per function).  A length that cannot be expressed as a
 * signed 32-bit count is refused with QM_E_BADPARM and is never wrapped. */
#ifndef QMIOE_FORMAT_H
#define QMIOE_FORMAT_H

#include <stdarg.h>
#include <stdint.h>

#include "qmioe/export.h"
#include "qmioe/host.h"
#include "qmioe/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's locale data: word 3039 holds the decimal point of
 * floating-point output as one QMChar. */
typedef struct QMLocaleData {
  uint32_t reserved0[3039]; /* words 0 to 3038 */
  QMChar decimalPoint;      /* word 3039 */
} QMLocaleData;

/* A locale context: word 92 points to the host's locale data. */
typedef struct QMLocaleContext {
  void* reserved0[92];      /* words 0 to 91 */
  const QMLocaleData* data; /* word 92 */
} QMLocaleContext;

/* ---- The format engine ---- */

/* Formats into buffer (capacity characters); *length (when not null) is set
 * to 0 on entry and receives the length the complete text needs.  A format
 * length of 0 means the format ends at its first 0 unit; a null buffer has
 * capacity 0.
 *   0                 the whole text was written
 *   QM_E_TRUNCATED    the text did not fit: the buffer holds the pieces before
 *                     the first piece that did not fit, *length the full length;
 *                     a negative capacity fits no text (nothing is written)
 *   QM_E_BADFORMAT    a positional argument, width or precision number is not
 *                     1 to 10, or a "*" with digits is not closed by "$";
 *                     *length is 0
 *   QM_E_BADPARM      the text would be longer than 2^31 - 1 characters, the
 *                     format length is negative, or the format is null with a
 *                     length other than 0; *length is 0
 * A malformed directive is not an error: it is written as <<directive>>. */
QMIOE_API QMStatus qmzFormatBuffV(const QMLocaleContext* locale, const QMChar* format, int32_t formatLength,
                                  QMChar* buffer, int32_t capacity, int32_t* length, va_list args);
QMIOE_API QMStatus qmzFormatBuff(const QMLocaleContext* locale, const QMChar* format, int32_t formatLength,
                                 QMChar* buffer, int32_t capacity, int32_t* length, ...);

/* ---- Strings and integers ---- */

/* "0123456789ABCDEF" and "0123456789abcdef", each followed by a 0 unit. */
extern QMIOE_API const QMChar UpTable[17];
extern QMIOE_API const QMChar LowTable[17];

/* A byte string in the host's byte encoding, converted to QMChar through the
 * kernel's transcoder; one character per byte is reported.  Null: empty. */
QMIOE_API QMStatus skzfString(const char* string, uint32_t count, QMChar* destination, uint32_t capacity,
                              uint32_t* length);
/* A counted QMChar string copied whole or not at all.  Null: empty. */
QMIOE_API QMStatus skzfQMString(const QMChar* string, int32_t stringLength, QMChar* destination,
                                int32_t capacity, int32_t* length);
/* The digits of value in base (above 16: 16; below 2: 10), without sign or
 * prefix, upper-case letters when upper is not 0; 0 is the digit "0".  The
 * value of skzfIMax is passed as its low half, then its high half. */
QMIOE_API QMStatus skzfIFast(uint32_t value, uint32_t base, uint8_t upper, QMChar* destination, int32_t capacity,
                             int32_t* count);
QMIOE_API QMStatus skzfIMax(uint64_t value, uint32_t base, uint8_t upper, QMChar* destination, int32_t capacity,
                            int32_t* count);

/* ---- Floating point ---- */

/* A non-negative value as text: conversion 'e', 'f' or 'g', the decimal
 * point character, "E" and "INF"/"NAN" when upper is not 0, precision digits
 * (0 or more), the alternate form when alternate is not 0.  Digits are the
 * exact decimal expansion rounded half up at the last digit shown.  The
 * host's missing values (bytes 6 and 7 both 0xFF) print as "._", "." or
 * ".A" to ".Z"; other not-a-number values as "nan", infinity as "inf".
 * *length (may be null) receives the text's length; the text is written
 * only when it fits.  QM_E_BADPARM (nothing written, *length 0): a negative
 * precision, another conversion, or a text longer than 2^31 - 1. */
QMIOE_API QMStatus skzfDouble(double value, QMChar conversion, QMChar decimalPoint, uint8_t upper,
                              int32_t precision, uint8_t alternate, QMChar* destination, int32_t capacity,
                              int32_t* length);
/* The same for an extended-precision value, rounded to double first. */
QMIOE_API QMStatus skzflDouble(long double value, QMChar conversion, QMChar decimalPoint, uint8_t upper,
                               int32_t precision, uint8_t alternate, QMChar* destination, int32_t capacity,
                               int32_t* length);
/* The decimal digits of the integer part of a value of at least 1, most
 * significant first; below 1 (or not finite) nothing, count 0.  With
 * trailingZeros given, the integer's trailing zero digits are counted there
 * and not written (nor counted in *count); without it they are written.
 * QM_E_TRUNCATED, nothing written, when the digits exceed capacity. */
QMIOE_API QMStatus skzfIDblToBuff(double value, QMChar* destination, int32_t capacity, int32_t* count,
                                  int32_t* trailingZeros);
/* Up to count digits of the fractional part of a non-negative value (the
 * exact expansion, filled with "0" past its end).  With leadingZeros given,
 * the zeros before the first non-zero digit are counted there, not written
 * and not counted against count (a zero fraction: count leading zeros and
 * nothing written).  *produced receives the digits written.  Always 0. */
QMIOE_API QMStatus skzfFDblToBuff(double value, QMChar* destination, int32_t count, int32_t* produced,
                                  int32_t* leadingZeros);

#ifdef __cplusplus
}

static_assert(__builtin_offsetof(QMLocaleData, decimalPoint) == 3039 * 4, "the decimal point is word 3039");
static_assert(__builtin_offsetof(QMLocaleContext, data) == 92 * sizeof(void*), "locale data is word 92");
#endif

#endif
