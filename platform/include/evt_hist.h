// Per-object event histories.
//
// A class names one kind of object and its events (an event table of
// {number, name, sticky} rows ending with an all-zero row). Each object of the
// kind embeds one evt_hist_area_t, zeroed when the object is made; the area
// keeps the object's last events (up to 16) with their fast time stamps, the
// oldest overwritten first. For serving, a history is copied out into an
// evt_hist_info record (the class name and one evt_hist_entry per event,
// oldest first, time stamps as wall-clock text) that the record library
// encodes; the copy is released with evt_hist_free_evt_hist_info_elements.
//
// Objects hand the library the address of their area; the class's offset
// (the configuration's first word) is added to that address, so it is 0
// when callers pass the area itself.
#pragma once
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVT_HIST_GROUP 1041u
#define EVT_HIST_ERR_INVALID EKKO_CODE(EVT_HIST_GROUP, 1)
#define EVT_HIST_ERR_NOMEM EKKO_CODE(EVT_HIST_GROUP, 2)

// Events one object keeps at most.
#define EVT_HIST_MAX_EVENTS 16u

// The history area an object embeds; all zero is an empty history.
typedef struct evt_hist_area_t {
    uint64_t stamp[EVT_HIST_MAX_EVENTS];  // fast time stamp of each event
    uint8_t event[EVT_HIST_MAX_EVENTS];   // event number of each event
    uint8_t next;                         // where the next event goes
    uint8_t count;                        // events held
} evt_hist_area_t;

// Class configuration.
typedef struct evt_hist_class_cfg_st {
    uint32_t evt_hist_offset;         // the area's place relative to the address passed
    uint8_t num_data_wds_per_event;   // 32-bit data words kept per event (only 0 is supported)
    uint8_t num_events_per_obj;       // 1 to EVT_HIST_MAX_EVENTS
} evt_hist_class_cfg_st;

// One row of a class's event table.
typedef struct evt_hist_event_cfg_t {
    uint64_t evt_type;     // event number, 1 to 255; 0 ends the table
    const char *evt_name;
    uint64_t evt_sticky;   // nonzero: the event is flagged sticky
} evt_hist_event_cfg_t;

typedef struct evt_hist_class evt_hist_class_t;

// An event as served: the fields of the platform's "evt_hist_entry" record.
typedef struct evt_hist_entry {
    char *evt_timestamp;  // wall-clock time as "Mon dd hh:mm:ss.mmm"
    char *evt_name;
    uint8_t evt_type;
    uint32_t evt_many;    // boolean; always 0
    uint32_t evt_sticky;  // boolean
    struct {
        uint32_t evt_data_len;
        uint32_t *evt_data_val;
    } evt_data;           // optional data words; always empty
} evt_hist_entry;

// An object's history as served: the fields of "evt_hist_info".
typedef struct evt_hist_info {
    char *evt_class_name;
    struct {
        uint32_t evt_entry_len;
        evt_hist_entry *evt_entry_val;
    } evt_entry;
} evt_hist_info;

ekkono evt_hist_class_cfg_st_init(evt_hist_class_cfg_st *config, uint8_t data_words_per_event,
                                  uint8_t events_per_object);
// Creates a class; the library copies the name and the event table. Classes
// live as long as the process.
ekkono evt_hist_class_create(const char *name, const evt_hist_event_cfg_t *events,
                             const evt_hist_class_cfg_st *config, evt_hist_class_t **cls);
// Records an event in an object's history; an event the class does not know,
// a null class or a null area records nothing.
void ip_lib_evt_hist_add(evt_hist_class_t *cls, evt_hist_area_t *area, uint32_t event);
// Copies an object's history into *record (zeroed first).
ekkono evt_hist_fill_evt_hist_info(evt_hist_class_t *cls, const evt_hist_area_t *area, evt_hist_info *record);
// Releases what a fill allocated and zeroes the record.
void evt_hist_free_evt_hist_info_elements(evt_hist_info *record);

#ifdef __cplusplus
}
#endif
