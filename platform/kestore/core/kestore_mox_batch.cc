// A verifier's pass over one configuration batch. See kestore_mox_batch.h.
#include "kestore_mox_batch.h"

#include <string.h>

#include <memory>
#include <string>

#include "kestore_path.h"
#include "kestore_tuple.h"
#include "sr_transport.h"

namespace kestore {

namespace {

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
                     bool verify)
{
    pass_result out;
    auto req = std::make_unique<kestore_mox_req_t>();
    memset(req.get(), 0, sizeof(*req));
    path_values_init(req->path);
    kestore_tuple_t old_value{}, new_value{};
    shared_path_reader paths;
    auto parser = std::make_unique<item_parser>();
    sr_reader r((const uint8_t *)items.data(), items.size());
    for (uint32_t n = 1; n <= count; n++) {
        uint32_t reg_id = r.u32();
        std::string_view path;
        bool path_ok = paths.read(r, path);
        bool has_old = r.u8() != 0;
        std::string_view old_bytes = r.str();
        bool has_new = r.u8() != 0;
        std::string_view new_bytes = r.str();
        if (!r.ok() || !path_ok) {
            out.malformed = true;
            return out;
        }
        ekkono rc = KESTORE_ERR_PROTOCOL;
        const mox_registration *reg = reg_id < regs.size() ? regs[reg_id] : nullptr;
        if (reg != nullptr && reg->tree != nullptr) {
            old_value = kestore_tuple_t{(const uint8_t *)old_bytes.data(), (uint32_t)old_bytes.size()};
            new_value = kestore_tuple_t{(const uint8_t *)new_bytes.data(), (uint32_t)new_bytes.size()};
            req->tree = reg->tree;
            req->event = kestore_mox_event_t{has_old ? &old_value : nullptr, has_new ? &new_value : nullptr, count, n,
                                             path.data()};
            rc = parser->parse(*reg->tree, path, req->path, req->term);
            if (rc == 0)
                rc = run_item(*reg, *req, verify);
        }
        if (rc != 0) {
            if (out.failures++ == 0) {
                out.first_item = n;
                out.first_code = rc;
            }
        }
    }
    if (!r.at_end())
        out.malformed = true;
    return out;
}

}  // namespace kestore
