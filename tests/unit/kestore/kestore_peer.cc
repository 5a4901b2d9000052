// A store client as its own process, for the end-to-end tests: a provider
// of the test tree, a provider that never answers, a verifier that prints
// every callback, and one-shot reads.
//
//   kestore_peer provider <root>          serve the test tree until killed
//   kestore_peer stuck <root>             register and never run the loop
//   kestore_peer verifier                 verify "/cfg/gl/static/" items, print each callback
//   kestore_peer get <root> <path> [timeout-ms]
//   kestore_peer datalist|list <root> <path> [filter]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "event_manager.h"
#include "kestore.h"
#include "kestore_test_trees.h"

namespace {

// Prints one line per recorded request, with the typed keys joined by spaces, for example "[t:red
// n:2]". Operational callbacks leave the value empty and get the short form; configuration
// callbacks add the absent mask and the tuples. The flush matters because stdout is fully buffered
// when it is a pipe, and a reader waiting for the line would not see it.
void print_seen(const kestore_test::seen_request &s)
{
    std::string keys;
    for (const std::string &k : s.typed)
        keys += (keys.empty() ? "" : " ") + k;
    if (s.value.empty())
        printf("%s [%s]\n", s.callback.c_str(), keys.c_str());
    else
        printf("%s [%s] absent=%x %s\n", s.callback.c_str(), keys.c_str(), s.absent, s.value.c_str());
    fflush(stdout);
}

// Called once registration has succeeded, so "ready" tells the starting process that requests can
// be sent. It then dispatches one event at a time until a dispatch sets stop (result 0) or a call
// fails (result 1).
int run_loop(event_manager_t *evm)
{
    printf("ready\n");
    fflush(stdout);
    uint32_t stop = 0;
    while (stop == 0) {
        // A fresh zeroed block for each turn, so nothing carries over from the previous event.
        event_block_t b{};
        b.evm = evm;
        if (event_block(&b) != 0 || yq_event_dispatch(&b, &stop) != 0)
            return 1;
    }
    return 0;
}

// Registers the operational tree at root in both modes. With serve false the registration stands
// but no event is ever dispatched, so a client's request gets no answer and its timeout can be
// tested.
int provide(const char *root, bool serve)
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    kestore_handle_t *h = nullptr;
    kestore_dpx_fns_t *fns = nullptr;
    kestore_dpx_fns_init(&fns);
    fns->get = backend_dpx_get_cb;
    fns->list = backend_dpx_list_cb;
    fns->datalist = backend_dpx_datalist_cb;
    ekkono rc = _kestore_bind(&h, root, 1);
    if (rc == 0)
        rc = kestore_register_dpx2(h, "", fns, evm, &kestore_test::oper_tree, 0, nullptr);
    if (rc != 0) {
        fprintf(stderr, "kestore_peer: cannot provide %s: 0x%08x\n", root, rc);
        return 1;
    }
    if (serve)
        return run_loop(evm);
    // Announces itself just as run_loop does, so a test starts both kinds of provider the same
    // way. pause returns after a handled signal, hence the endless loop around it.
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
}

// Registers two patterns relative to the bound root, each with the parse tree that matches it, and
// then serves events. The printing comes from the tree's callbacks through on_seen.
int verify()
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    kestore_handle_t *h = nullptr;
    ekkono rc = _kestore_bind(&h, "/cfg/gl/static/", 0);
    const struct {
        const char *pattern;
        const zorb_data_td *tree;
    } regs[] = {{"router/max/ipv6", &kestore_test::cfg_max_tree},
                {"router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/", &kestore_test::cfg_route_tree}};
    for (auto &r : regs) {
        kestore_mox_fns_t *fns = nullptr;
        kestore_mox_fns_init(&fns);
        kestore_mox_fns_verify_init(fns, backend_mox_verify);
        kestore_mox_fns_apply_init(fns, backend_mox_apply);
        // rc carries over from the bind and from the earlier turn, so the first failure skips the
        // remaining registrations and is the one reported.
        if (rc == 0)
            rc = kestore_register_verification3(h, r.pattern, 7, fns, evm, r.tree, 0, 20, nullptr);
    }
    if (rc != 0) {
        fprintf(stderr, "kestore_peer: cannot register: 0x%08x\n", rc);
        return 1;
    }
    return run_loop(evm);
}

// Does one read and turns its result into the exit status. extra means a timeout for "get" and a
// filter for the two list forms. The rc line is printed on failure too, so a test can check the
// exact error.
int read(const char *what, const char *root, const char *path, const char *extra)
{
    kestore_handle_t *h = nullptr;
    ekkono rc = _kestore_bind(&h, root, 0);
    if (rc == 0 && strcmp(what, "get") == 0) {
        // Base 0 lets the timeout be given in decimal or as 0x hex.
        if (extra != nullptr)
            kestore_set_limits(h, (uint32_t)strtoul(extra, nullptr, 0), 0);
        int32_t kind = 7;
        void *data = nullptr;
        uint32_t length = 0;
        rc = kestore_item_get(h, path, &kind, &data, &length, 0);
        // The data comes with a length and need not end in a zero byte, so the length bounds the
        // printing.
        if (rc == 0)
            printf("kind %d: %.*s\n", kind, (int)length, (const char *)data);
        free(data);
    } else if (rc == 0) {
        kestore_datalist_t *dl = nullptr;
        uint32_t count = 0;
        const char *filter = extra != nullptr ? extra : "";
        rc = strcmp(what, "list") == 0 ? kestore_list(h, path, filter, &count, &dl, 0)
                                        : kestore_datalist(h, path, filter, &count, &dl, 0);
        const char *name;
        int32_t kind;
        const void *data;
        uint32_t length;
        // rc is tested first so that a failed read is never walked. A null name marks the end of
        // the list.
        while (rc == 0 && kestore_datalist_next(dl, &name, &kind, &data, &length) == 0 && name != nullptr)
            printf("%s kind %d: %.*s\n", name, kind, (int)length, (const char *)data);
        kestore_datalist_free(dl);
    }
    printf("rc=0x%08x\n", rc);
    _kestore_unbind(h);
    return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // Writing to a peer that has gone then fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    // Must be set before a mode starts, since provider and verifier do not return to main while
    // they serve.
    kestore_test::on_seen = print_seen;
    if (argc == 3 && strcmp(argv[1], "provider") == 0)
        return provide(argv[2], true);
    if (argc == 3 && strcmp(argv[1], "stuck") == 0)
        return provide(argv[2], false);
    if (argc == 2 && strcmp(argv[1], "verifier") == 0)
        return verify();
    if ((argc == 4 || argc == 5) &&
        (strcmp(argv[1], "get") == 0 || strcmp(argv[1], "list") == 0 || strcmp(argv[1], "datalist") == 0))
        return read(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    // Usage errors exit with 2, apart from the 1 of a failed operation.
    fprintf(stderr, "usage: kestore_peer provider|stuck <root> | verifier | get|list|datalist <root> <path> [arg]\n");
    return 2;
}
