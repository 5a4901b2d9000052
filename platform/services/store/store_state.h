// The committed configuration on disk, so that it outlives platformd.
//
// One file, $SR_RUNDIR/state/config, holds the running configuration as the
// store keeps it in memory: a header, one record per item saying where its
// path and tuple lie, then the table's byte store as it stands (holes
// included). Writing it is then a few large writes and no formatting per
// item, which keeps it cheap on the commit path. Each commit writes a
// temporary file, syncs it and renames it over the old one (then syncs the
// folder), so a crash leaves either the old configuration or the new one.
//
// Loading checks everything before the table takes anything: a file that
// is cut short, whose checksum or lengths do not hold, or that holds an item
// that is not configuration is refused whole with a reason; platformd then
// does not start, and the operator can move the file away.
//
// Layout (integers little-endian):
//   header  {8 bytes "SRSTCFG\n", u32 version 1, u32 item count,
//            u64 byte store length, u64 checksum of what follows}
//   items   count x {u64 path offset, u64 tuple offset, u32 path length,
//                    u32 tuple length}   (offsets into the byte store)
//   bytes   the byte store
#pragma once
#include <stdint.h>

#include <string>

#include "sr_transport.h"
#include "store/store_table.h"

class store_state_file {
public:
    explicit store_state_file(std::string path) : path_(std::move(path)) {}
    const std::string &path() const { return path_; }

    // 0, or a code with the reason in *why.
    ekkono save(const store_table &table, std::string *why) const;
    // Fills an empty table from the file; a missing file loads nothing.
    // 0, or a code with what is wrong in *why (the table is left empty).
    ekkono load(store_table &table, std::string *why) const;

private:
    std::string path_;
};
