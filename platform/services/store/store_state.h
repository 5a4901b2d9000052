// The committed configuration on disk, so that it outlives platformd.
//
// One file, $SR_RUNDIR/state/config: a snapshot of the running
// configuration, then a journal of the batches committed since.
//
// The snapshot is the configuration as the store keeps it in memory: a
// header, one record per item saying where its path and tuple lie, then the
// table's byte store as it stands (holes included), so writing it is a few
// large writes and no formatting per item. It is written whole to a
// temporary file, synced and renamed over the old one (then the folder is
// synced), so a crash leaves either the old file or the new one.
//
// A commit appends one record holding its batch (each path as the part it
// does not share with the path before it) and syncs the file, which costs
// what the batch holds rather than what the configuration holds. A big
// batch's record may be written while the batch is verified, its header
// blank until the batch is accepted: until then a load drops it as an
// append cut short. When the journal would outgrow twice the snapshot of
// the configuration as it stands, the commit writes a new snapshot
// instead, and the journal starts again empty; so do the first commit
// when there is no file yet, and the first commit after an append failed
// (the journal lacks a batch). A batch big enough to be written ahead
// writes the table before it whole then instead, and is appended.
//
// A commit's deletions are kept with their old values: until every
// verifier is known to have applied them, they are the store's "unapplied
// deletions" (store_config), which a verifier that registers again is given
// to apply, and which must outlive platformd as well. Loading takes them
// from the journal's records; a record of no items says that every verifier
// applied what came before it; a snapshot written while some are unapplied
// is followed in its file by one record that names them.
//
// Loading checks the snapshot whole before the table takes anything, then
// replays the journal's records in order. Only the last append can be cut
// short (each one is synced before the next begins): a last record that is
// incomplete (its header, or the body its header announces, is not all
// there) is dropped, said in the note, and cut off the file so the next
// append follows the last good record. A last record that is all there but
// fails its checksum is damaged, not cut short: the file as it was is kept
// beside it (config.damaged-<time>), the note says so and where, and the
// record is dropped and cut off the same way. Anything else that does not
// hold (a snapshot cut short or failing its checksum, a damaged record
// followed by a sound one, an item that is not configuration) refuses the
// file whole with a reason; platformd then does not start, and the
// operator can move the file away.
//
// Layout (integers little-endian):
//   header  {8 bytes "SRSTCFG\n", u32 version (3; 2 keeps no old values
//            with its deletions; 1 has no journal), u32 item count, u64
//            byte store length, u64 checksum of what follows up to the
//            journal}
//   items   count x {u64 path offset, u64 tuple offset, u32 path length,
//                    u32 tuple length}   (offsets into the byte store)
//   bytes   the byte store
//   journal records, each {u32 "SRJB", u32 item count, u64 body length,
//            u64 checksum of the count, the length and the body}, then the
//            body: per item {u8 kind, u16 bytes shared with the previous
//            item's path, u16 length of the rest, u32 tuple length (all
//            kinds but 1), the rest of the path, the tuple}; kind 0 set,
//            1 delete (version 2), 2 delete with its old value, 3 an
//            unapplied deletion (old value; the configuration is not
//            touched)
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>

#include "sr_transport.h"
#include "store/store_table.h"

// One committed batch as a journal record, built item by item.
class store_state_batch {
public:
    void clear();
    // Room for `items` more items whose paths and tuples take `bytes`.
    void reserve(size_t items, size_t bytes);
    // `shared`: leading bytes the path has in common with the path added
    // before, when the caller knows (SIZE_MAX otherwise).
    void set(std::string_view path, std::string_view tuple, size_t shared = SIZE_MAX)
    {
        add(KIND_SET, path, tuple, shared);
    }
    // A deletion, with the value the item had.
    void erase(std::string_view path, std::string_view old_tuple, size_t shared = SIZE_MAX)
    {
        add(KIND_DELETE, path, old_tuple, shared);
    }
    // An unapplied deletion that the configuration does not hold any more.
    void unapplied(std::string_view path, std::string_view old_tuple) { add(KIND_UNAPPLIED, path, old_tuple, SIZE_MAX); }
    enum : uint8_t { KIND_SET = 0, KIND_DELETE_BARE = 1, KIND_DELETE = 2, KIND_UNAPPLIED = 3 };
    uint32_t count() const { return count_; }
    // The whole record, header included.
    const std::string &bytes();

private:
    void add(uint8_t kind, std::string_view path, std::string_view tuple, size_t shared);
    std::string bytes_;
    std::string_view prev_;
    uint32_t count_ = 0;
    bool sealed_ = false;
};

class store_state_file {
public:
    explicit store_state_file(std::string path) : path_(std::move(path)) {}
    ~store_state_file();
    store_state_file(const store_state_file &) = delete;
    store_state_file &operator=(const store_state_file &) = delete;
    const std::string &path() const { return path_; }
    // The unapplied deletions (path, old value): written after a snapshot,
    // filled by load(). Set once, before anything else.
    void keep_unapplied(store_table *unapplied) { unapplied_ = unapplied; }
    // Notes that every verifier applied every batch kept so far: a record
    // of no items, written with the next batch's sync.
    void all_applied();

    // Writes the table whole as a new snapshot; the journal starts empty.
    // 0, or a code with the reason in *why.
    ekkono save(const store_table &table, std::string *why);
    // Keeps a batch the table took: appends its record, or writes the
    // table whole (see above). 0, or a code with the reason in *why.
    ekkono commit(const store_table &table, store_state_batch &batch, std::string *why);
    // The same in two steps, so that the disk works while the caller does:
    // begin_commit() writes and starts the writes to disk, end_commit()
    // waits until they are there (a snapshot then takes the file's place).
    // Nothing else may be called on the file in between. A batch whose
    // end_commit() failed is not in the file: the next commit writes the
    // table whole.
    ekkono begin_commit(const store_table &table, store_state_batch &batch, std::string *why);
    ekkono end_commit(std::string *why);
    // A batch not accepted yet, written ahead so that the disk works while
    // its verifiers do: its record goes where the next append goes, with
    // the header left blank (a load takes it for an append cut short), and
    // its writeback starts. begin_commit() of the same batch then writes
    // only the header; drop_ahead() cuts it off again (a refused batch).
    // Only when the batch is likely to be appended (`table` is the one
    // before the batch); a file missing or lacking what the table holds
    // gets the table whole first. Nothing else may be called on the file
    // until one of those two.
    void write_ahead(const store_table &table, store_state_batch &batch);
    void drop_ahead();
    // Fills an empty table (and the unapplied deletions) from the file; a
    // missing file loads nothing.
    // 0, or a code with what is wrong in *why (the table is left empty).
    // *note says what was dropped from a journal cut short ("" nothing).
    ekkono load(store_table &table, std::string *why, std::string *note = nullptr);

    // What the journal holds, in bytes, and what a snapshot of the table
    // would.
    uint64_t journal_bytes() const { return journal_bytes_; }
    static uint64_t snapshot_bytes(const store_table &table);

private:
    ekkono begin_save(const store_table &table, std::string *why);
    ekkono append(const std::string &record, std::string *why);
    bool journal_takes(const store_table &table, size_t record_bytes, uint64_t grown) const;
    void close_journal();

    // What begin_commit() wrote that is not known to be on disk yet.
    enum class pending { NONE, APPEND, SNAPSHOT };
    pending pending_ = pending::NONE;
    uint64_t pending_from_ = 0;  // APPEND: where the record begins
    uint64_t pending_size_ = 0;  // its length; SNAPSHOT: the new file's
    uint64_t pending_journal_ = 0;  // SNAPSHOT: the record after it
    int pending_fd_ = -1;        // SNAPSHOT: the new file, not yet in place
    // A record written ahead at size_ (see write_ahead): its header as it
    // will be, empty when there is none.
    std::string ahead_header_;

    std::string path_;
    store_table *unapplied_ = nullptr;
    int fd_ = -1;                // open for appending, once appended to
    bool present_ = false;       // the file holds a snapshot
    bool rewrite_ = false;       // an append failed: the next commit writes the table whole
    uint64_t size_ = 0;          // the file's length, up to its last good record
    uint64_t journal_bytes_ = 0;
};
