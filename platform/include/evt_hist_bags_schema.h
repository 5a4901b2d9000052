// Schemas of the event-history records (type numbers 1 to 5, shared by every
// record set that embeds them).
#pragma once
#include "bag_schema.h"
#include "evt_hist_bags.h"

namespace evt_hist_schema {

using namespace bag_schema;

// Each row names a member of evt_hist_entry, so a member renamed or retyped in evt_hist.h has to
// change here too. The two flags are 32-bit members that hold a truth value, while evt_type is a
// single byte.
inline constexpr field entry_fields[] = {
    BAG_TEXT(evt_hist_entry, evt_timestamp, "The timestamp of the event"),
    BAG_TEXT(evt_hist_entry, evt_name, "Event name"),
    BAG_U8(evt_hist_entry, evt_type, "Event type"),
    BAG_BOOL(evt_hist_entry, evt_many, "Multiple instance flag"),
    BAG_BOOL(evt_hist_entry, evt_sticky, "Sticky flag"),
    BAG_ARR(evt_hist_entry, evt_data, scalar_u32, "Optional data"),
};
// Has to stand before info_fields, which names it as the element type of its array.
inline constexpr type entry = BAG_STRUCT(1, "evt_hist_entry", evt_hist_entry, "Event history Entry", entry_fields);

// With at most 16 events kept per object, a filled evt_entry array holds 0 to 16 elements.
inline constexpr field info_fields[] = {
    BAG_TEXT(evt_hist_info, evt_class_name, "Class name string"),
    BAG_ARR(evt_hist_info, evt_entry, entry, "Array of event entries"),
};
inline constexpr type info = BAG_STRUCT(2, "evt_hist_info", evt_hist_info, "Per object event history", info_fields);

inline constexpr field cfg_entry_fields[] = {
    BAG_TEXT(evt_cfg_entry, evt_name, "Event name"),
    BAG_U8(evt_cfg_entry, evt_type, "Event type"),
    BAG_BOOL(evt_cfg_entry, evt_sticky, "Sticky flag"),
};
// Describes one element of evt_cfg below, so it too must be declared before the table that uses
// it.
inline constexpr type cfg_entry =
    BAG_STRUCT(3, "evt_cfg_entry", evt_cfg_entry, "per event configuration", cfg_entry_fields);

// Rows follow the member order of evt_class_info, not that of evt_hist_class_cfg_st, where the
// offset comes first.
inline constexpr field class_info_fields[] = {
    BAG_TEXT(evt_class_info, evt_class_name, "Class name string"),
    BAG_U8(evt_class_info, num_data_wds_per_event, "number of 32bit data words per event"),
    BAG_U8(evt_class_info, num_events_per_obj, "number of events per object"),
    BAG_U32(evt_class_info, evt_hist_offset, "offset to evt_hist within object"),
    BAG_ARR(evt_class_info, evt_cfg, cfg_entry, "array of event config entries"),
};
inline constexpr type class_info =
    BAG_STRUCT(4, "evt_class_info", evt_class_info, "event class information", class_info_fields);

// int_cnt is 32 bits wide beside a 64-bit total, so an interval can show at most 4294967295.
inline constexpr field ic_bag_cnt_fields[] = {
    BAG_U64(ic_bag_cnt, abs_time_start, "Absolute time of interval start"),
    BAG_U64(ic_bag_cnt, abs_time_end, "Absolute time of interval end"),
    BAG_U64(ic_bag_cnt, total_cnt, "Total count for this counter since initialization"),
    BAG_U32(ic_bag_cnt, int_cnt, "count for this interval"),
};
inline constexpr type counter = BAG_STRUCT(5, "ic_bag_cnt", ic_bag_cnt, "Interval Counter", ic_bag_cnt_fields);

}  // namespace evt_hist_schema
