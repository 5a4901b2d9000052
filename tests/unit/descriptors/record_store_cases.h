// The records that the store round trip serves and reads back: every record
// of the build, each filled from its own seed, so that the serving test and
// the reading process build the very same values.
#pragma once
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bag_model.h"
#include "records.h"

namespace record_store {

struct filled {
    const record_case *c;
    std::unique_ptr<uint8_t, decltype(&free)> record;
};

inline std::vector<filled> fill_all(bag_model::arena &arena)
{
    std::vector<filled> out;
    uint64_t seed = 101;
    for (const record_case &c : all_records()) {
        filled f{&c, {static_cast<uint8_t *>(calloc(1, c.model->size)), &free}};
        bag_model::filler(seed++, arena).fields(*c.model, f.record.get());
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace record_store
