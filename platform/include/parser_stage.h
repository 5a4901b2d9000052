// The configuration parser as its plug-ins see it: the stage query, and the
// shape of a plug-in predicate that the parser looks up by name.
//
// Calling convention (both sides are ours): a predicate takes the parser
// context, one word that the parser passes in second place, and
// PARSER_EXTRA_ARGS pointer-sized words; the stage query takes the context,
// the stage number, and the same extra words. A predicate that asks the
// parser hands its extra words on unchanged, so every caller has room for
// all it may pass.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PARSER_EXTRA_ARGS 4

// The parsing stage in which index configuration may be given.
#define PARSER_STAGE_INDEX_CONFIG 3

// A plug-in predicate: 1 to refuse, 0 to allow.
typedef int (*parser_hook_fn)(void *ctx, uintptr_t second, uintptr_t x1, uintptr_t x2, uintptr_t x3,
                              uintptr_t x4);

// 1 when the parser is in `stage` at the current point of parsing, else 0.
int parser_in_stage(void *ctx, int stage, uintptr_t x1, uintptr_t x2, uintptr_t x3, uintptr_t x4);

// The stand-in parser. Its context says which stage parsing is in; a table
// set at start-up may answer the stage query instead (tests).
typedef struct parser_ctx {
    int stage;
} parser_ctx_t;

typedef struct parser_ops {
    int (*in_stage)(void *ctx, int stage, uintptr_t x1, uintptr_t x2, uintptr_t x3, uintptr_t x4);
} parser_ops_t;

// NULL restores the stand-in's own answer (the context's stage).
void parser_set_ops(const parser_ops_t *ops);

#ifdef __cplusplus
}
#endif
