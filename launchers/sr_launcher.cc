// A launcher of a route process: it fills the process context for its
// protocol and family and enters the route process library. The connected and
// local launchers are delivered; the static ones (protocol 0) are tools of the
// emulated platform, built from the same source.
//
// The library's codes keep 0 in their low byte, so the code of a failed
// start-up cannot be the exit status itself (it would read as success); the
// library has logged it, and the launcher exits with 2.
#include "ip_static_main.h"
#include "sr_heap.h"

#if SR_LAUNCHER_PROTOCOL == 0
#define SR_LAUNCHER_PREFIX "static/"
#elif SR_LAUNCHER_PROTOCOL == 1
#define SR_LAUNCHER_PREFIX "connected/"
#else
#define SR_LAUNCHER_PREFIX "local/"
#endif

enum { SR_LAUNCHER_STARTUP_FAILED = 2 };

int main(int argc, char **argv)
{
    sr_heap_setup(argv);
    // With no arguments at all argv[0] is null: use the program's own name.
    const char *name = argc > 0 && argv[0] != nullptr ? argv[0] : SR_LAUNCHER_NAME;

    ip_static_main_context_td context = {};
    context.protocol = SR_LAUNCHER_PROTOCOL;
    context.process_name = name;
    context.name_prefix = SR_LAUNCHER_PREFIX;
    context.trace_name = SR_LAUNCHER_PREFIX IP_STATIC_AFI_NAME;
    context.afi_path = IP_STATIC_AFI_NAME "/";
    context.afi = IP_STATIC_AFI;
    context.default_metric = 0;

    ekkono rc = ip_static_main(&context);
    return rc == 0 ? 0 : SR_LAUNCHER_STARTUP_FAILED;
}
