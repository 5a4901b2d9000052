// Descriptor library of the event-history records, libevt_hist, set
// "evt_hist", version 1.1: the records the platform's event histories are
// served in, which every record set that embeds them refers to by this file.
#include "evt_hist_bags_schema.h"

using namespace evt_hist_schema;

BAG_EXPORT_FILENAME("evt_hist")
BAG_EXPORT_SET(evt_hist, entry.name, info.name, cfg_entry.name, class_info.name, counter.name)

BAG_EXPORT_RECORD(evt_hist_entry, entry, 1, 1, 1_1)
BAG_EXPORT_RECORD(evt_hist_info, info, 1, 1, 1_1)
BAG_EXPORT_RECORD(evt_cfg_entry, cfg_entry, 1, 1, 1_1)
BAG_EXPORT_RECORD(evt_class_info, class_info, 1, 1, 1_1)
BAG_EXPORT_RECORD(ic_bag_cnt, counter, 1, 1, 1_1)
