// The error-code registry: result codes (`ekkono`) and their catalogue texts.
//
// A component code has bit 30 set, the group in bits 15-29 and the catalogue
// row in bits 9-14. Catalogues are data-only shared libraries under the
// platform root, in its catalogue folder "/pkg/lib/ekkono/"; each exports a
// header `ekko_data` naming its group and its row table. The registry finds a
// group's catalogue there on first use, so a process that registered nothing
// still turns every known code into its text.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ekkono;

#define EKKO_OK ((ekkono)0)
#define EKKO_CODE(group, row) ((ekkono)(0x40000000u | ((uint32_t)(group) << 15) | ((uint32_t)(row) << 9)))
#define EKKO_GROUP(code) (((uint32_t)(code) >> 15) & 0x7FFFu)
#define EKKO_ROW(code) (((uint32_t)(code) >> 9) & 0x3Fu)
// The most rows a catalogue can have: the row field is six bits wide.
#define EKKO_MAX_ROWS 64u
#define EKKO_FORMAT_VERSION 2u

// One row of a catalogue: its index (equal to its position) and its text.
typedef struct ekko_row {
    uint64_t index;
    const char *text;
} ekko_row_t;

// The header a catalogue library exports under the name `ekko_data`.
typedef struct ekko_data {
    uint64_t version;  // EKKO_FORMAT_VERSION
    const char *component;
    uint32_t group;
    uint32_t rows;
    const ekko_row_t *table;
    uint32_t fixed1;
    uint32_t fixed2;
    uint64_t reserved;
} ekko_data_t;

// Loads the catalogue "ekkono/<file>" (such as "ekkono/libsrerr.dll") from
// the platform root and registers it for `group`. The name must lie inside
// the catalogue folder: no absolute path, no "..", no further folder. A
// catalogue whose header names another group is refused. Registering the
// same catalogue again is harmless.
ekkono ekko_register_dll(uint32_t group, const char *path);
// The text of any code: a catalogue row, a platform code, an errno value, or
// a description of an unknown code. Never null; a text made up for the call
// stays valid for the next three calls on the same thread.
const char *ekko_strerror(ekkono code);

#ifdef __cplusplus
}

static_assert(sizeof(ekko_row_t) == 16, "a catalogue row is 16 bytes");
static_assert(sizeof(ekko_data_t) == 48, "a catalogue header is 48 bytes");
static_assert(__builtin_offsetof(ekko_data_t, group) == 16 && __builtin_offsetof(ekko_data_t, rows) == 20 &&
                  __builtin_offsetof(ekko_data_t, table) == 24 && __builtin_offsetof(ekko_data_t, fixed1) == 32 &&
                  __builtin_offsetof(ekko_data_t, fixed2) == 36 && __builtin_offsetof(ekko_data_t, reserved) == 40,
              "catalogue header layout");
#endif
