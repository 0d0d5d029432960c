/* report: formats a small price table with the library's format engine.
 *
 * Every line is made by qmzFormatBuff from a format of numbered (positional)
 * arguments, so that a translated format may place them in another order;
 * byte strings (%hs) are converted through the host.  Decimals are exact:
 * a double's digits are its true binary value, rounded half up at the last
 * digit shown, so 2.675 (held as 2.67499...) shows as 2.67 to two places. */
#include <stdio.h>

#include <qmioe/format.h>

#include "session.h"

static const struct {
  const char* item;
  int quantity;
  double price;
} rows[] = {{"apples", 3, 0.10}, {"pears", 12, 0.35}, {"cherries", 250, 0.015}, {"melons", 2, 2.675}};

/* Writes characters as UTF-8. */
static void put_text(const QMChar* text, int32_t length) {
  int32_t i;
  for (i = 0; i < length; ++i) {
    QMChar c = text[i];
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      putchar((int)(0xC0 | c >> 6));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      putchar((int)(0xE0 | (c >> 12 & 0x0F)));
      putchar((int)(0x80 | (c >> 6 & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
  putchar('\n');
}

/* Formats one line and prints it; the engine's status. */
static QMStatus line(const QMChar* format, ...) {
  QMChar text[256];
  int32_t length = 0;
  QMStatus status;
  va_list args;
  va_start(args, format);
  status = qmzFormatBuffV(NULL, format, 0, text, 256, &length, args);
  va_end(args);
  if (status == 0) put_text(text, length);
  return status;
}

int main(void) {
  Session session;
  double total = 0;
  QMStatus status;
  size_t i;
  if (session_start(&session, "report") != 0) return 1;
  status = line(U"%1$-10hs%2$6hs%3$10hs%4$12hs", "item", "qty", "price", "amount");
  for (i = 0; status == 0 && i < sizeof rows / sizeof rows[0]; ++i) {
    const double amount = rows[i].quantity * rows[i].price;
    total += amount;
    /* The amount comes first in the arguments and last in the line. */
    status = line(U"%2$-10hs%3$6d%4$10.3f%1$12.3f", amount, rows[i].item, rows[i].quantity, rows[i].price);
  }
  if (status == 0) status = line(U"%2$-26hs%1$12.3f", total, "total");
  if (status == 0) status = line(U"%1$.3f to two places is %1$.2f: the double holds %1$.30f", 2.675);
  if (status != 0) session_fail(&session, "format", "a line", status);
  session_end(&session);
  return status != 0;
}
