// Service operations and the fault face.
#include "common/sr_service.h"

#include <stdarg.h>
#include <stdio.h>

void sr_fault_face::arm(uint16_t operation, int32_t count, ekkono code)
{
    if (count == 0) {
        disarm(operation);
        return;
    }
    // Replaces a fault already armed here, count included. A zero code is swapped out because
    // take() returning 0 means run the handler.
    armed_[operation] = fault{count, code != 0 ? code : SR_ERR_INJECTED};
}

ekkono sr_fault_face::take(uint16_t operation)
{
    auto it = armed_.find(operation);
    if (it == armed_.end())
        return 0;
    // Copied out first, since the erase below destroys the entry.
    ekkono code = it->second.code;
    // Armed with 2, the first call leaves 1, the second reaches 0 and erases the entry; both fail
    // and the third runs. ALWAYS is not counted down.
    if (it->second.remaining != ALWAYS && --it->second.remaining == 0)
        armed_.erase(it);
    return code;
}

void sr_service::add_operation(uint16_t op, const char *name, sr_op_handler handler)
{
    // Growing the vector may move its elements, so pointers from find_operation() must not be kept
    // across an add.
    ops_.push_back(sr_operation{op, name, std::move(handler)});
}

const sr_operation *sr_service::find_operation(uint16_t op) const
{
    for (const sr_operation &o : ops_)
        if (o.id == op)
            return &o;
    return nullptr;
}

const sr_operation *sr_service::find_operation(std::string_view name) const
{
    for (const sr_operation &o : ops_)
        if (o.name == name)
            return &o;
    return nullptr;
}

ekkono sr_fail(sr_writer &reply, ekkono code, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Cuts the text at 511 characters.
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    // Whatever the handler wrote before failing goes; the result slot stays.
    reply.truncate(4);
    reply.str(text);
    return code;
}
