// A verifier's pass over one configuration batch. See kestore_mox_batch.h.
#include "kestore_mox_batch.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kestore_path.h"
#include "kestore_tuple.h"
#include "sr_store_items.h"
#include "sr_transport.h"

namespace kestore {

namespace {

// A last read gives the items' memory back each time it went this far again.
constexpr size_t RELEASE_STEP = 2u << 20;

ekkono run_item(const mox_registration &reg, kestore_mox_req_t &req, bool verify)
{
    if (verify) {
        int accept = 0;
        ekkono rc = reg.fns.verify != nullptr ? reg.fns.verify(&req, &accept) : (accept = 1, 0);
        if (rc != 0)
            return rc;
        return accept != 0 ? 0 : KESTORE_ERR_REFUSED;
    }
    return reg.fns.apply != nullptr ? reg.fns.apply(&req) : 0;
}

}  // namespace

pass_result run_pass(const std::vector<const mox_registration *> &regs, std::string_view items, uint32_t count,
                     bool verify, parse_log *record, parse_log *replay, bool last_read)
{
    pass_result out;
    auto req = std::make_unique<kestore_mox_req_t>();
    memset(req.get(), 0, sizeof(*req));
    path_values_init(req->path);
    kestore_tuple_t old_value{}, new_value{};
    sr_store_item_reader reader;
    sr_store_batch_item item;
    auto parser = std::make_unique<item_parser>();
    item_parser::replayer replayer(replay);
    if (record != nullptr)
        record->clear();
    // The parser resumes from the path it parsed last: that is the
    // previous item's only when it parsed that item.
    bool parsed_previous = false;
    sr_reader r((const uint8_t *)items.data(), items.size());
    // Bytes of the items read when their memory was last given back, and
    // chunks of the parses given back.
    size_t items_released = 0, parses_released = 0;
    for (uint32_t n = 1; n <= count; n++) {
        if (last_read) {
            size_t read = items.size() - r.remaining();
            if (read - items_released >= RELEASE_STEP) {
                sr_buffer_release(items.data(), items.data() + read);
                items_released = read;
            }
            if (replay != nullptr && replayer.chunk() > parses_released) {
                replay->release_before(replayer.chunk());
                parses_released = replayer.chunk();
            }
        }
        if (reader.batch_item(r, item) != sr_store_read_result::ok) {
            out.malformed = true;
            return out;
        }
        ekkono rc = KESTORE_ERR_PROTOCOL;
        const mox_registration *reg = item.reg_id < regs.size() ? regs[item.reg_id] : nullptr;
        bool parsed = false;
        if (reg != nullptr && reg->tree != nullptr) {
            old_value = kestore_tuple_t{(const uint8_t *)item.old_value.data(), (uint32_t)item.old_value.size()};
            new_value = kestore_tuple_t{(const uint8_t *)item.new_value.data(), (uint32_t)item.new_value.size()};
            req->tree = reg->tree;
            // The path is the reader's, which ends it with a NUL.
            req->event = kestore_mox_event_t{item.has_old ? &old_value : nullptr,
                                             item.has_new ? &new_value : nullptr, count, n, item.path.data()};
            if (!replayer.next(*parser, *reg->tree, n, req->path, req->term, rc))
                rc = parser->parse(*reg->tree, item.path, parsed_previous ? item.shared : 0, req->path, req->term,
                                   record, n);
            parsed = true;
            if (rc == 0)
                rc = run_item(*reg, *req, verify);
        }
        parsed_previous = parsed;
        if (rc != 0) {
            if (out.failures++ == 0) {
                out.first_item = n;
                out.first_code = rc;
            }
        }
    }
    if (!r.at_end())
        out.malformed = true;
    // Nothing reads the batch or its parses after its last pass: what is
    // left of them goes back now, before the work the pass queued runs.
    if (last_read) {
        sr_buffer_release(items.data(), items.data() + items.size());
        if (replay != nullptr)
            replay->clear();
    }
    return out;
}

}  // namespace kestore
