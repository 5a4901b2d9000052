// Per-object event histories.
//
// The library keeps the classes (name, event table, offset, events per
// object) for the life of the process; the objects keep their own areas. An
// area is a small ring: an event goes into slot `next`, which then moves on,
// and `count` grows until the class's limit, after which the oldest event is
// the one overwritten. Time stamps are taken with the fast stamp and turned
// into wall-clock text only when a history is served.
#include "evt_hist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "clk.h"
#include "sr_clock.h"

struct evt_hist_class {
    std::string name;
    std::vector<evt_hist_event_cfg_t> events;
    std::vector<std::string> event_names;
    uint32_t offset;
    uint8_t per_object;
};

namespace {

// Classes are created at start-up and never go away.
std::mutex g_classes_lock;
std::vector<std::unique_ptr<evt_hist_class>> g_classes;

evt_hist_area_t *area_of(const evt_hist_class *cls, const void *object)
{
    return reinterpret_cast<evt_hist_area_t *>((char *)const_cast<void *>(object) + cls->offset);
}

const evt_hist_event_cfg_t *event_cfg(const evt_hist_class *cls, uint32_t event)
{
    for (const evt_hist_event_cfg_t &e : cls->events)
        if (e.evt_type == event)
            return &e;
    return nullptr;
}

// Wall clock minus the fast stamp, taken once per served history so that
// its entries keep their distances.
uint64_t wall_offset_now()
{
    struct timespec ts;
    if (sr_clock_realtime(&ts) != 0)
        return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec - clk_get_stamp_fast();
}

char *stamp_text(uint64_t wall)
{
    time_t secs = (time_t)(wall / 1000000000ull);
    struct tm tm;
    char buf[48];
    if (localtime_r(&secs, &tm) == nullptr || strftime(buf, sizeof(buf), "%b %d %H:%M:%S", &tm) == 0)
        snprintf(buf, sizeof(buf), "%llu", (unsigned long long)secs);
    size_t len = strlen(buf);
    snprintf(buf + len, sizeof(buf) - len, ".%03u", (unsigned)((wall % 1000000000ull) / 1000000));
    return strdup(buf);
}

ekkono fill_entry(const evt_hist_class *cls, const evt_hist_area_t *area, unsigned pos, uint64_t offset,
                  evt_hist_entry *entry)
{
    const evt_hist_event_cfg_t *cfg = event_cfg(cls, area->event[pos]);
    entry->evt_type = area->event[pos];
    entry->evt_sticky = (cfg != nullptr && cfg->evt_sticky != 0) ? 1 : 0;
    entry->evt_many = 0;
    entry->evt_name = strdup(cfg != nullptr ? cfg->evt_name : "");
    entry->evt_timestamp = stamp_text(area->stamp[pos] + offset);
    if (entry->evt_name == nullptr || entry->evt_timestamp == nullptr)
        return EVT_HIST_ERR_NOMEM;
    return 0;
}

}  // namespace

ekkono evt_hist_class_cfg_st_init(evt_hist_class_cfg_st *config, uint8_t data_words_per_event,
                                  uint8_t events_per_object)
{
    if (config == nullptr)
        return EVT_HIST_ERR_INVALID;
    config->evt_hist_offset = 0;
    config->num_data_wds_per_event = data_words_per_event;
    config->num_events_per_obj = events_per_object;
    return 0;
}

ekkono evt_hist_class_create(const char *name, const evt_hist_event_cfg_t *events,
                             const evt_hist_class_cfg_st *config, evt_hist_class_t **cls)
{
    if (cls != nullptr)
        *cls = nullptr;
    if (name == nullptr || events == nullptr || config == nullptr || cls == nullptr ||
        config->num_data_wds_per_event != 0 || config->num_events_per_obj == 0 ||
        config->num_events_per_obj > EVT_HIST_MAX_EVENTS)
        return EVT_HIST_ERR_INVALID;

    auto c = std::unique_ptr<evt_hist_class>(new (std::nothrow) evt_hist_class);
    if (c == nullptr)
        return EVT_HIST_ERR_NOMEM;
    c->name = name;
    c->offset = config->evt_hist_offset;
    c->per_object = config->num_events_per_obj;
    for (const evt_hist_event_cfg_t *e = events; e->evt_type != 0; e++) {
        if (e->evt_type > 255)
            return EVT_HIST_ERR_INVALID;
        c->event_names.emplace_back(e->evt_name != nullptr ? e->evt_name : "");
    }
    // Rows point at the class's own copies of the names.
    size_t i = 0;
    for (const evt_hist_event_cfg_t *e = events; e->evt_type != 0; e++, i++)
        c->events.push_back({e->evt_type, c->event_names[i].c_str(), e->evt_sticky});

    std::lock_guard<std::mutex> lock(g_classes_lock);
    g_classes.push_back(std::move(c));
    *cls = g_classes.back().get();
    return 0;
}

void ip_lib_evt_hist_add(evt_hist_class_t *cls, evt_hist_area_t *object, uint32_t event)
{
    if (cls == nullptr || object == nullptr || event_cfg(cls, event) == nullptr)
        return;
    evt_hist_area_t *area = area_of(cls, object);
    unsigned pos = area->next % cls->per_object;
    area->stamp[pos] = clk_get_stamp_fast();
    area->event[pos] = (uint8_t)event;
    area->next = (uint8_t)((pos + 1) % cls->per_object);
    if (area->count < cls->per_object)
        area->count++;
}

ekkono evt_hist_fill_evt_hist_info(evt_hist_class_t *cls, const evt_hist_area_t *object, evt_hist_info *record)
{
    if (record == nullptr)
        return EVT_HIST_ERR_INVALID;
    memset(record, 0, sizeof(*record));
    if (cls == nullptr || object == nullptr)
        return EVT_HIST_ERR_INVALID;
    const evt_hist_area_t *area = area_of(cls, object);

    record->evt_class_name = strdup(cls->name.c_str());
    if (record->evt_class_name == nullptr)
        return EVT_HIST_ERR_NOMEM;
    unsigned count = area->count < cls->per_object ? area->count : cls->per_object;
    if (count == 0)
        return 0;
    record->evt_entry.evt_entry_val = static_cast<evt_hist_entry *>(calloc(count, sizeof(evt_hist_entry)));
    if (record->evt_entry.evt_entry_val == nullptr) {
        evt_hist_free_evt_hist_info_elements(record);
        return EVT_HIST_ERR_NOMEM;
    }
    record->evt_entry.evt_entry_len = count;
    // Oldest first: when the ring is full the oldest sits where the next goes.
    unsigned first = count < cls->per_object ? 0 : area->next % cls->per_object;
    uint64_t offset = wall_offset_now();
    for (unsigned i = 0; i < count; i++) {
        ekkono rc = fill_entry(cls, area, (first + i) % cls->per_object, offset, &record->evt_entry.evt_entry_val[i]);
        if (rc != 0) {
            evt_hist_free_evt_hist_info_elements(record);
            return rc;
        }
    }
    return 0;
}

void evt_hist_free_evt_hist_info_elements(evt_hist_info *record)
{
    if (record == nullptr)
        return;
    for (uint32_t i = 0; i < record->evt_entry.evt_entry_len; i++) {
        evt_hist_entry *e = &record->evt_entry.evt_entry_val[i];
        free(e->evt_timestamp);
        free(e->evt_name);
        free(e->evt_data.evt_data_val);
    }
    free(record->evt_entry.evt_entry_val);
    free(record->evt_class_name);
    memset(record, 0, sizeof(*record));
}
