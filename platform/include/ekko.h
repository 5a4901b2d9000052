// The error-code registry: result codes (`ekkono`) and their catalogue texts.
//
// A component code has bit 30 set, the group in bits 15-29 and the catalogue
// row in bits 9-14. Catalogues are data-only shared libraries under the
// platform root; the registry finds a group's catalogue there on first use.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ekkono;

#define EKKO_OK ((ekkono)0)
#define EKKO_CODE(group, row) ((ekkono)(0x40000000u | ((uint32_t)(group) << 15) | ((uint32_t)(row) << 9)))

// Loads the catalogue "dir/name" (such as "ekkono/libsrerr.dll") from the
// platform root and registers it for its group.
ekkono ekko_register_dll(const char *path, uint32_t group);
// The text of a code; never null.
const char *ekko_strerror(ekkono code);

#ifdef __cplusplus
}
#endif
