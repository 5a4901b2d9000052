// The index-configuration hook, looked up by name by the configuration
// parser (parser_stage.h gives the calling convention): 1 refuses index
// configuration, 0 allows it. The second word is the parser's and is not
// passed on; the stage asked about takes its place, and the extra words are
// handed on unchanged.
#pragma once
#include <stdint.h>

#include "parser_stage.h"

#ifdef __cplusplus
extern "C" {
#endif

int parser_disallow_index_config(void *ctx, uintptr_t second, uintptr_t x1, uintptr_t x2, uintptr_t x3,
                                 uintptr_t x4);

#ifdef __cplusplus
}
#endif
