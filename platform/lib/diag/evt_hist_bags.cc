// Descriptor objects of the event-history records and their registration.
#include "evt_hist_bags.h"

#include "evt_hist_bags_schema.h"

// Builds one descriptor object per event-history record with a shared macro and hands their
// addresses to the record library in a single registration call.
#define EVT_HIST_BAG_LIBRARY "libevt_hist.dll"

BAG_DEFINE_DESCRIPTOR(evt_hist_entry_bag, evt_hist_schema::entry, 1, 1, EVT_HIST_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(evt_hist_info_bag, evt_hist_schema::info, 1, 1, EVT_HIST_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(evt_cfg_entry_bag, evt_hist_schema::cfg_entry, 1, 1, EVT_HIST_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(evt_class_info_bag, evt_hist_schema::class_info, 1, 1, EVT_HIST_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(ic_bag_cnt_bag, evt_hist_schema::counter, 1, 1, EVT_HIST_BAG_LIBRARY)

ekkono bag_register_all_evt_hist_bags(void)
{
    // A record added above is registered only if its address is listed here too.
    static const bag_descriptor_td *const set[] = {
        &evt_hist_entry_bag, &evt_hist_info_bag, &evt_cfg_entry_bag, &evt_class_info_bag, &ic_bag_cnt_bag,
    };
    // The result goes back to the caller unchanged.
    return bag_schema::register_set(set);
}
