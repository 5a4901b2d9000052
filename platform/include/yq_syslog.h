// Syslog emulation: messages go to standard error and to platformd's log.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void yq_openlog(const char *ident, int options, int facility);
void yq_syslog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
