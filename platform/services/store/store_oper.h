// The store's operational data: providers and the reads forwarded to them.
//
// A provider registers an absolute prefix (its handle's root and the path it
// gave) with its parse tree. A read goes to the provider whose prefix is the
// longest one that the read's path starts with. For get, list and datalist
// the store walks the path through the provider's tree first: a path the
// tree does not hold is answered at once, and a list of a node whose
// children are literals is answered with their names; everything else is
// forwarded to the provider (DPX_REQUEST) and answered when the provider
// replies, when the read's timeout runs out, or when the provider goes away,
// whichever comes first. Find and finddata are forwarded as they are. A
// reply larger than the reader takes is refused with KESTORE_ERR_TOO_LARGE.
#pragma once
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sr_server.h"
#include "kestore_path.h"

struct store_read {
    uint64_t peer = 0;
    uint32_t request_id = 0;
    uint16_t operation = 0;  // the store operation to answer (READ or CONTROL_READ)
    uint32_t op = 0;         // KESTORE_OP_*
    std::string path;        // absolute
    std::string filter;
    uint32_t flags = 0;
    uint32_t timeout_ms = 0;
    uint32_t max_reply = 0;
    std::string reader_root;  // names found by find are given relative to it
};

class store_oper {
public:
    explicit store_oper(sr_service &service) : service_(service) {}

    ekkono register_provider(uint64_t peer, std::string_view prefix, uint32_t reg_id, sr_reader &tree_in,
                             std::string *why);
    ekkono unregister_provider(uint64_t peer, uint32_t reg_id);
    void peer_gone(uint64_t peer);

    // Answers at once (0 or a code, `reply` filled) or forwards the read to
    // its provider (SR_REPLY_DEFERRED).
    ekkono read(store_read rq, sr_writer &reply);
    void provider_reply(uint64_t peer, sr_reader &in);

    size_t providers() const { return providers_.size(); }
    size_t pending() const { return pending_.size(); }

private:
    struct provider {
        uint64_t peer;
        std::string label;  // the process's "name[pid]", kept for when it is gone
        uint32_t reg_id;
        std::string prefix;  // absolute, ends with "/"
        kestore::owned_tree tree;
    };
    struct pending_read {
        store_read rq;
        const provider *prov;
        uint64_t timer;
    };

    const provider *provider_for(std::string_view path) const;
    void answer(const store_read &rq, ekkono code, sr_writer &body);
    void fail_pending(uint32_t token, ekkono code, const std::string &text);
    bool rename_found(const pending_read &p, const struct sr_store_read_reply &got, sr_writer &body);
    std::string provider_name(const provider &p) const;
    sr_server &server() { return service_.server(); }

    sr_service &service_;
    std::vector<std::unique_ptr<provider>> providers_;
    std::unordered_map<uint32_t, pending_read> pending_;
    uint32_t next_token_ = 1;
};
