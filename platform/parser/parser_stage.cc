// The configuration parser's library, standing in for the stage query its
// plug-ins call: it answers from the parser context, or from the table a
// test set.
#include <atomic>

#include "parser_stage.h"

namespace {

std::atomic<const parser_ops_t *> stage_ops{nullptr};

}  // namespace

extern "C" void parser_set_ops(const parser_ops_t *ops)
{
    stage_ops.store(ops);
}

extern "C" int parser_in_stage(void *ctx, int stage, uintptr_t x1, uintptr_t x2, uintptr_t x3, uintptr_t x4)
{
    const parser_ops_t *ops = stage_ops.load();
    if (ops != nullptr && ops->in_stage != nullptr)
        return ops->in_stage(ctx, stage, x1, x2, x3, x4);
    auto *parser = static_cast<const parser_ctx_t *>(ctx);
    return parser != nullptr && parser->stage == stage ? 1 : 0;
}
