/* The one mark for names the library exports; everything else is hidden.
 * Public headers declare every exported name inside an extern "C" block. */
#ifndef QMIOE_EXPORT_H
#define QMIOE_EXPORT_H

#define QMIOE_API __attribute__((visibility("default")))

#endif
