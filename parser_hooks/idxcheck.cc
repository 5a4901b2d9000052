// libidxcheck: the configuration parser's plug-in that decides whether
// index configuration is refused at the current point of parsing. It keeps
// no state: it asks the parser whether it is in the index-configuration
// stage and refuses unless the answer is exactly 1.
#include "idxcheck.h"

extern "C" int parser_disallow_index_config(void *ctx, uintptr_t, uintptr_t x1, uintptr_t x2, uintptr_t x3,
                                            uintptr_t x4)
{
    return parser_in_stage(ctx, PARSER_STAGE_INDEX_CONFIG, x1, x2, x3, x4) == 1 ? 0 : 1;
}
