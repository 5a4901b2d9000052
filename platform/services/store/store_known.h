// The path patterns each verifier ever registered, kept on disk beside the
// configuration, so that the store knows, also before the processes come
// back after a restart of platformd, which process checks an item: an item
// that no known pattern covers is no process's configuration, and one whose
// process is not running cannot be checked; both are refused.
//
// A verifier is known by its process name (the last component of the name
// its connection gave, so that a process started by path and by name is the
// same one) and the root it bound to. Nothing is ever forgotten: a process
// that no longer exists is forgotten by moving the file away while
// platformd does not run.
//
// One file, $SR_RUNDIR/state/verifiers, written whole to a temporary file,
// synced and renamed over the old one whenever a pattern is new:
//   {8 bytes "SRSTVER\n", u32 version (1), u32 count, then count x {u32
//    length + bytes of the process name, of the root, of the pattern}, u64
//    checksum of everything before it}
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sr_transport.h"

class store_known_patterns {
public:
    explicit store_known_patterns(std::string path) : path_(std::move(path)) {}
    const std::string &path() const { return path_; }

    // Reads the file; a missing file knows nothing. 0, or a code with what
    // is wrong in *why.
    ekkono load(std::string *why);
    // Adds a pattern and writes the file when it is new; true when it was.
    // A file that cannot be written is said in *why (the pattern is known
    // all the same until platformd stops).
    bool add(std::string_view process, std::string_view root, std::string_view pattern, std::string *why);

    // (process name, root) -> patterns, in the order they were first seen.
    using groups = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;
    const groups &all() const { return groups_; }

    // The name a verifier is known by: the last path component of its
    // connection's name.
    static std::string_view process_name(std::string_view peer_name);

private:
    ekkono save(std::string *why) const;

    std::string path_;
    groups groups_;
};
