// Records of the platform's event history, as served in operational data:
// a per-object history (`evt_hist_info`) with its entries
// (`evt_hist_entry`), and the class description records (`evt_cfg_entry`,
// `evt_class_info`) and interval counter (`ic_bag_cnt`) that are described
// but never filled. Version 1.1, descriptor library "libevt_hist.dll".
//
// Route-process records embed `evt_hist_info` as their `evt_hist` field.
#pragma once
#include <stdint.h>

#include "bag.h"
#include "evt_hist.h"

// evt_hist_entry and evt_hist_info are the event history's own (evt_hist.h).

typedef struct evt_cfg_entry {
    const char *evt_name;
    uint8_t evt_type;
    uint32_t evt_sticky;
} evt_cfg_entry;

typedef struct evt_class_info {
    const char *evt_class_name;
    uint8_t num_data_wds_per_event;
    uint8_t num_events_per_obj;
    uint32_t evt_hist_offset;
    BAG_ARRAY(evt_cfg_entry, evt_cfg);
} evt_class_info;

typedef struct ic_bag_cnt {
    uint64_t abs_time_start;
    uint64_t abs_time_end;
    uint64_t total_cnt;
    uint32_t int_cnt;
} ic_bag_cnt;

#ifdef __cplusplus
extern "C" {
#endif

extern const bag_descriptor_td evt_hist_entry_bag;
extern const bag_descriptor_td evt_hist_info_bag;
extern const bag_descriptor_td evt_cfg_entry_bag;
extern const bag_descriptor_td evt_class_info_bag;
extern const bag_descriptor_td ic_bag_cnt_bag;

const bag_descriptor_td *evt_hist_entry_bag_getfn(void);
const bag_descriptor_td *evt_hist_info_bag_getfn(void);
const bag_descriptor_td *evt_cfg_entry_bag_getfn(void);
const bag_descriptor_td *evt_class_info_bag_getfn(void);
const bag_descriptor_td *ic_bag_cnt_bag_getfn(void);

// Registers the five records in the order above as one set.
ekkono bag_register_all_evt_hist_bags(void);

#ifdef __cplusplus
}
#endif
