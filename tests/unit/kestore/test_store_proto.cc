// The store's messages where they are more than their field lists: a reply
// of a text alone, and a list written in place.
#include <gtest/gtest.h>

#include "sr_store_proto.h"

namespace {

// A refusal by the framework carries a text alone; a commit's reply reads
// it with the other fields empty.
TEST(StoreProto, ACommitReplyOfATextAloneReadsAsARefusal)
{
    sr_writer w;
    w.str("commit failed on demand");
    sr_reader r(w.payload(), w.payload_size());
    sr_store_commit_reply got;
    ASSERT_TRUE(sr_read(r, got));
    EXPECT_EQ(got.text, "commit failed on demand");
    EXPECT_EQ(got.item, 0u);
    EXPECT_EQ(got.verifier, "");
}

// Items written in place after the fetch reply's head: the length covers
// exactly what followed.
TEST(StoreProto, AFetchReplyWrittenInPlaceReadsLikeOneWrittenWhole)
{
    sr_writer w;
    size_t mark = sr_store_fetch_reply::begin(w, 2);
    w.raw("abcdef", 6);
    sr_store_fetch_reply::end(w, mark);
    sr_reader r(w.payload(), w.payload_size());
    sr_store_fetch_reply got;
    ASSERT_TRUE(sr_read(r, got));
    EXPECT_EQ(got.count, 2u);
    EXPECT_EQ(got.items, "abcdef");
    EXPECT_TRUE(r.at_end());
}

}  // namespace
