// Placeholders until the trace buffer exists.
#include "tlog.h"

ekkono tlog_init2(const char *, int, int, uint32_t, uint32_t, int, tlog_t **handle) { *handle = nullptr; return 0; }
