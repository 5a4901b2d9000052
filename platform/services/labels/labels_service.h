// The label database as a platformd service.
//
// It hands out MPLS labels from one range (24000 to 1048575 unless set
// otherwise) to applications that register by name, and keeps each label
// with its owner and the 80-byte context the owner sent with it. A request
// is a list of items answered in one reply, item by item:
//
//   allocation: a named label is granted when it is free in the range or
//               already the application's (active or stale); otherwise, and
//               for SR_LBL_ANY, a free one; none free: SR_LBL_ERR_RANGE_FULL;
//   release:    a label the application holds is freed, any other is
//               SR_LBL_ERR_NOT_HELD;
//   control:    recovery complete frees the application's stale labels.
//
// A held label:
//
//   (free)  --allocation-------------------------------------------> ACTIVE
//   ACTIVE  --its application's connection goes (or a restart)------> STALE
//   STALE   --asked for again by its application-------------------> ACTIVE
//   STALE   --recovery complete, or the recovery time passes--------> (free)
//   ACTIVE, STALE --released by its application---------------------> (free)
//
// Labels belong to the application name, not to the connection, so a
// process that connects again under the same name gets its labels back.
// Other services of platformd take labels for themselves through
// take_label / give_back_label; those are never stale.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>

#include "common/sr_service.h"
#include "sr_labels_proto.h"

class labels_service : public sr_service {
public:
    labels_service();

    // --- For other services of platformd ---
    // A label held in the name of `owner` (a service): `wanted` when it is
    // free or already the owner's, else a free one (wanted SR_LBL_ANY: any).
    ekkono take_label(std::string_view owner, uint32_t wanted, uint32_t *label);
    ekkono give_back_label(std::string_view owner, uint32_t label);

    // --- Control face, for in-process fixtures ---
    ekkono set_range(uint32_t min, uint32_t max, std::string *why);
    sr_lbl_list_reply list() const;
    // Drops every client connection; their labels go stale.
    void restart();
    // Ends the recovery time of every application now.
    void expire_stale();
    // Label requests answered since start (one per request message).
    uint64_t requests() const { return requests_; }

    void client_disconnected(const sr_peer &peer) override;

private:
    struct held {
        std::string owner;
        uint32_t pid = 0;
        uint32_t state = SR_LBL_ACTIVE;
        bool route_ctx = false;  // ctx holds the owner's context
        uint8_t ctx[SR_LBL_CTX_SIZE] = {};
    };
    struct application {
        uint64_t peer = 0;  // the connection registered under the name, 0 while none
        uint32_t recovery_sec = 0;
        uint64_t stale_timer = 0;  // running while its labels are stale
    };

    ekkono op_app_reg(sr_request &req, const sr_lbl_app_reg_msg &m, sr_writer &reply);
    ekkono op_request(sr_request &req, const sr_lbl_request_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_range(sr_request &req, const sr_lbl_range_msg &m, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    sr_lbl_reply_item allocate(const std::string &app, uint32_t pid, const sr_lbl_item &item);
    sr_lbl_reply_item release(const std::string &app, uint32_t label);
    sr_lbl_reply_item control(const std::string &app, uint32_t code);
    // The label an allocation gets (0: none free).
    uint32_t grant(const std::string &owner, uint32_t wanted);
    bool first_gap(uint32_t from, uint32_t to, uint32_t *out) const;
    void free_stale(const std::string &app);

    std::map<uint32_t, held> labels_;
    std::map<std::string, application> apps_;
    std::map<uint64_t, std::string> registered_;  // connection -> application name
    uint32_t min_ = SR_LBL_RANGE_MIN;
    uint32_t max_ = SR_LBL_RANGE_MAX;
    uint32_t next_ = SR_LBL_RANGE_MIN;  // where the search for a free label starts
    uint64_t requests_ = 0;
};
