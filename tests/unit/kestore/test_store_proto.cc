// The store's messages: each codec reads back what it wrote, and refuses a
// payload cut short.
#include <gtest/gtest.h>

#include <deque>

#include "sr_store_proto.h"

namespace {

// Payloads written so far: what a message reads back points into them.
std::deque<sr_writer> payloads;

// Writes `m`, reads it into a fresh message, and checks that every cut of
// the payload short of its end is refused, but for a cut at `taken`.
template <class M> M round_trip(const M &m, size_t taken = SIZE_MAX)
{
    sr_writer &w = payloads.emplace_back();
    m.write(w);
    M back{};
    sr_reader r(w.payload(), w.payload_size());
    EXPECT_TRUE(back.read(r));
    EXPECT_TRUE(r.at_end());
    for (size_t cut = 0; cut < w.payload_size(); cut++) {
        M partial{};
        sr_reader short_r(w.payload(), cut);
        if (partial.read(short_r) && cut != taken)
            ADD_FAILURE() << "a payload cut to " << cut << " of " << w.payload_size() << " bytes was taken";
    }
    return back;
}

TEST(StoreProto, EveryMessageReadsBackWhatItWrote)
{
    auto bind = round_trip(sr_store_bind{1, "/cfg/gl/static/"});
    EXPECT_EQ(bind.mode, 1u);
    EXPECT_EQ(bind.root, "/cfg/gl/static/");

    auto reg = round_trip(sr_store_reg_verify{3, "router/max/ipv6", 7, -1, 20});
    EXPECT_EQ(reg.reg_id, 3u);
    EXPECT_EQ(reg.pattern, "router/max/ipv6");
    EXPECT_EQ(reg.kind, 7);
    EXPECT_EQ(reg.flag, -1);
    EXPECT_EQ(reg.depth, 20);

    auto dpx = round_trip(sr_store_reg_dpx{4, "sub/", 9});
    EXPECT_EQ(dpx.reg_id, 4u);
    EXPECT_EQ(dpx.path, "sub/");
    EXPECT_EQ(dpx.flags, 9u);
    EXPECT_EQ(round_trip(sr_store_reg_ref{5}).reg_id, 5u);

    auto rd = round_trip(sr_store_read_req{2, "table/0", "a*", 1, 500, 4096});
    EXPECT_EQ(rd.op, 2u);
    EXPECT_EQ(rd.path, "table/0");
    EXPECT_EQ(rd.filter, "a*");
    EXPECT_EQ(rd.flags, 1u);
    EXPECT_EQ(rd.timeout_ms, 500u);
    EXPECT_EQ(rd.max_reply, 4096u);

    auto item = round_trip(sr_store_read_reply::item(7, "rec"));
    EXPECT_EQ(item.form, SR_STORE_FORM_ITEM);
    EXPECT_EQ(item.kind, 7);
    EXPECT_EQ(item.data, "rec");
    auto list = round_trip(sr_store_read_reply::list(2, "entries"));
    EXPECT_EQ(list.form, SR_STORE_FORM_LIST);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries, "entries");

    auto head = round_trip(sr_store_commit_head{300, 140000});
    EXPECT_EQ(head.timeout_ms, 300u);
    EXPECT_EQ(head.count, 140000u);

    // Its text alone reads too (see below).
    auto done = round_trip(sr_store_commit_reply{"why", 2, 1, "/cfg/a", "proc[12]"}, 4 + 3);
    EXPECT_EQ(done.text, "why");
    EXPECT_EQ(done.item, 2u);
    EXPECT_EQ(done.apply_failures, 1u);
    EXPECT_EQ(done.path, "/cfg/a");
    EXPECT_EQ(done.verifier, "proc[12]");

    EXPECT_EQ(round_trip(sr_store_batch_ref{8}).batch, 8u);
    auto note = round_trip(sr_store_batch_note{8, 3});
    EXPECT_EQ(note.batch, 8u);
    EXPECT_EQ(note.count, 3u);
    auto fetched = round_trip(sr_store_fetch_reply{3, "items"});
    EXPECT_EQ(fetched.count, 3u);
    EXPECT_EQ(fetched.items, "items");

    auto vd = round_trip(sr_store_verify_done{8, 2, 0x40829a00u});
    EXPECT_EQ(vd.batch, 8u);
    EXPECT_EQ(vd.item, 2u);
    EXPECT_EQ(vd.code, 0x40829a00u);
    auto ad = round_trip(sr_store_apply_done{8, 2, 5, 0x40829e00u});
    EXPECT_EQ(ad.batch, 8u);
    EXPECT_EQ(ad.failures, 2u);
    EXPECT_EQ(ad.first, 5u);
    EXPECT_EQ(ad.code, 0x40829e00u);

    auto req = round_trip(sr_store_dpx_request{11, 1, 3, "vrf/red/", "x*", 0});
    EXPECT_EQ(req.token, 11u);
    EXPECT_EQ(req.reg_id, 1u);
    EXPECT_EQ(req.op, 3u);
    EXPECT_EQ(req.path, "vrf/red/");
    EXPECT_EQ(req.filter, "x*");
    auto rh = round_trip(sr_store_dpx_reply_head{11, 0x40829400u});
    EXPECT_EQ(rh.token, 11u);
    EXPECT_EQ(rh.code, 0x40829400u);

    auto cq = round_trip(sr_store_config_req{"/cfg/gl", "/cfg/gl/a"});
    EXPECT_EQ(cq.below, "/cfg/gl");
    EXPECT_EQ(cq.after, "/cfg/gl/a");
    sr_store_config_reply cr;
    cr.items = {{"/cfg/a", "t1"}, {"/cfg/b", ""}};
    cr.more = true;
    auto crb = round_trip(cr);
    EXPECT_EQ(crb.items, cr.items);
    EXPECT_TRUE(crb.more);
}

// A refusal by the framework carries a text alone; a commit's reply reads
// it with the other fields empty.
TEST(StoreProto, ACommitReplyOfATextAloneReadsAsARefusal)
{
    sr_writer w;
    w.str("commit failed on demand");
    sr_reader r(w.payload(), w.payload_size());
    sr_store_commit_reply got;
    ASSERT_TRUE(got.read(r));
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
    ASSERT_TRUE(got.read(r));
    EXPECT_EQ(got.count, 2u);
    EXPECT_EQ(got.items, "abcdef");
    EXPECT_TRUE(r.at_end());
}

}  // namespace
