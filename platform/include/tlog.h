// Trace buffers: memory-mapped rings of fixed-size records under
// $SR_RUNDIR/trace/, written by one writer without locks and read by any
// process with a per-record sequence check, while the writer runs and after
// it has gone. A record is a 64-bit message id and up to seven 64-bit slots;
// the id says how many slots the record carries (bits 32-39) and which of them
// are strings (bits 40-47) or address words (bits 48-63). String slots are
// copied into the record, so the writer may free its text at once.
//
// The file of buffer "local/ipv6" is $SR_RUNDIR/trace/local%2Fipv6: every
// byte of the name other than a letter, digit, '_', '-' or a '.' that is not
// the first byte is written as '%' and two upper-case hex digits, so no name
// reaches outside the folder or hides a file in it.
//
// A writer that starts under a name whose writer has ended takes the ring
// over when it is the ring it would build (same size, name and clock base,
// last record whole) and goes on after its last record, so the trace of a
// process that crashed survives its restart. Otherwise, and always while
// another writer still runs under the name, it begins a new generation: it
// builds a fresh, empty file and renames it over the old one. Readers that
// still hold the old file keep reading it undisturbed.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tlog tlog_t;

// Result codes of the trace library.
#define TLOG_GROUP 1040u
#define TLOG_ERR_INVALID EKKO_CODE(TLOG_GROUP, 1)  // bad name or argument
#define TLOG_ERR_FILE EKKO_CODE(TLOG_GROUP, 2)     // the file cannot be created or mapped
#define TLOG_ERR_NOMEM EKKO_CODE(TLOG_GROUP, 3)

// The longest buffer name, in bytes.
#define TLOG_NAME_MAX 80u
// Number of slots a record carries at most.
#define TLOG_SLOTS 7u
// Bytes of string text one record holds, shared by its string slots (each
// string gets at least an equal share; longer texts are cut and stay
// NUL-terminated).
#define TLOG_TEXT_SPACE 176u

// Fields of a message id.
#define TLOG_ID_NSLOTS(id) ((unsigned)(((id) >> 32) & 0xffu))
#define TLOG_ID_STRMASK(id) ((unsigned)(((id) >> 40) & 0xffu))
#define TLOG_ID_ADDRMASK(id) ((unsigned)(((id) >> 48) & 0xffffu))

// Creates the buffer `name` with room for `entries` records and opens it for
// writing. `max_kbytes` bounds the file's size in KiB (the ring is shortened
// to fit; 0: no bound). `flags`, `reserved` and `options` must be 0.
// A route process calls tlog_init2(name, 0, 0, 10000, 32000, 0, &h): ten
// thousand records in a file of about 2.5 MB, well under the 32000 KiB bound.
ekkono tlog_init2(const char *name, int flags, int reserved, uint32_t entries, uint32_t max_kbytes, int options,
                  tlog_t **handle);
// Unmaps the buffer; the file stays for readers.
void tlog_close(tlog_t *handle);

// Writers. A null handle writes nothing. Slots beyond the id's count are
// ignored; missing slots are written as 0.
void _tlog(tlog_t *h, uint64_t id);
void _tlog_1(tlog_t *h, uint64_t id, uint64_t a1);
void _tlog_2(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2);
void _tlog_3(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3);
void _tlog_4(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
void _tlog_5(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5);
void _tlog_6(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6);
void _tlog_7(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
             uint64_t a7);
// Takes as many values as the id's slot count: a slot whose bit is set in the
// id's string mask is a `const char *` (NULL writes an empty text), every
// other slot a uint64_t (pass integers as 64-bit values).
void _stlog(tlog_t *h, uint64_t id, ...);
// The same with the slots in an array: a string slot holds its text pointer
// converted to uintptr_t. `count` values are read at most.
void tlog_write_slots(tlog_t *h, uint64_t id, const uint64_t *slots, unsigned count);

// A record as a reader receives it. String slots hold a `const char *` (as
// uintptr_t) to the text, valid during the callback only.
typedef struct tlog_record {
    uint64_t seq;       // the record's number in its generation, from 1
    uint64_t stamp_ns;  // the writer's fast time stamp
    uint64_t wall_ns;   // the same stamp as wall-clock time
    uint64_t id;
    uint64_t slots[TLOG_SLOTS];
} tlog_record_t;

// A string slot's text, or NULL when slot i is not a string.
const char *tlog_record_string(const tlog_record_t *rec, unsigned i);

// The time stamp of an event: records written until it is released (0)
// carry `stamp` instead of reading the clock each, so an event that writes
// many records reads the clock once (clk_get_stamp_fast()). A stamp of 0
// releases it.
void tlog_stamp_hold(tlog_t *h, uint64_t stamp);
// The stamp held, or 0.
uint64_t tlog_stamp_held(const tlog_t *h);

// Reading. Functions return 0 or a negative errno: -ENOENT no such buffer,
// -EINVAL a bad name, -EBADMSG a file that is not a complete trace buffer.
typedef struct tlog_reader tlog_reader_t;
int tlog_reader_open(const char *name, tlog_reader_t **reader);
int tlog_reader_open_path(const char *path, tlog_reader_t **reader);
void tlog_reader_close(tlog_reader_t *reader);
uint64_t tlog_reader_generation(const tlog_reader_t *reader);
uint32_t tlog_reader_entries(const tlog_reader_t *reader);

// Walks the records the buffer holds, oldest first, and calls fn for each
// that reads back whole; fn returns nonzero to stop. A record that the writer
// overwrote meanwhile, or that does not check out, is skipped and counted in
// *skipped (may be NULL). Returns the number of records delivered, or
// -EINVAL without a reader or a callback.
typedef int (*tlog_record_fn)(const tlog_record_t *rec, void *ctx);
long tlog_reader_walk(tlog_reader_t *reader, tlog_record_fn fn, void *ctx, uint64_t *skipped);

// The file of a buffer name (the escaped name under $SR_RUNDIR/trace/), or
// an empty text with -EINVAL when the name is not acceptable.
int tlog_file_path(const char *name, char *path, size_t size);

// The show program's side. The decoder formats one record into buf (at most
// size bytes) and returns 0, or returns -1 for a record it does not know.
typedef int (*tlog_decode_fn)(const tlog_record_t *rec, void *unused, char *buf, size_t size);
// The trace reader's own option letters, put before the program's option
// string when parsing: none.
const char *tlog_options(void);
// Prints every record of each named buffer (the list ends with an empty name
// or NULL) to standard output, one line each: its wall-clock time and the
// decoder's text; a line the decoder leaves empty is not printed, a record it
// refuses is printed raw. Returns 0 or a negative errno of the first buffer
// that could not be read.
int tlog_show(int argc, char **argv, const char *optstring, int flags, tlog_decode_fn decoder,
              const char *const *names);

// Prints every record of a buffer raw: its number, its id and each slot
// (integers in hex, strings quoted with control bytes escaped).
int tlog_dump(const char *name, FILE *out);

#ifdef __cplusplus
}
#endif
