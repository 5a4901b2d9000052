// A verifier's pass over one configuration batch, as the client library
// runs it from the loop when the store's VERIFY, APPLY or APPLY_ITEMS
// message arrives.
//
// Each item is read from the message in place: its path is parsed with its
// registration's tree into the request's values (one request structure is
// reused for the whole pass; the parse resumes where the item's path leaves
// the previous item's, see item_parser), and the registration's verify or
// apply runs. A verify keeps its parses for its apply, which replays them.
// A verify pass goes through every item even after a refusal, so that a
// verifier's own per-batch bookkeeping always sees the batch's last item;
// the first refusal is what the pass reports.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "kestore.h"
#include "kestore_path.h"

namespace kestore {

struct mox_registration {
    uint32_t id = 0;
    kestore_mox_fns_t fns{};
    const zorb_data_td *tree = nullptr;
};

struct pass_result {
    bool malformed = false;    // the message itself could not be read
    uint32_t first_item = 0;   // first refused (verify) or failed (apply) item number; 0 none
    ekkono first_code = 0;     // its code
    uint32_t failures = 0;     // items refused or failed
};

// `regs` is indexed by registration id (null where none). With `record`,
// the pass keeps what its parses gave there; with `replay`, it takes its
// items' parses from what a pass over the same items recorded, as far as
// they are the same items with the same trees (a verify records, its apply
// replays: each path is parsed once for both). With `last_read`, nothing
// reads the items or the replayed log after this pass: the memory of what
// the pass went past is given back as it goes (the items' pages to the
// system, sr_buffer_release; the log's chunks to the heap, which the
// callbacks then take again), so the state the callbacks build replaces it
// rather than adding to it. The replayed log is empty after such a pass.
pass_result run_pass(const std::vector<const mox_registration *> &regs, std::string_view items, uint32_t count,
                     bool verify, parse_log *record = nullptr, parse_log *replay = nullptr,
                     bool last_read = false);

}  // namespace kestore
