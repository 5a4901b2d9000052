// Label database client library: the process side of the platform's label
// database.
//
// A process binds (one connection, whose descriptor its event connection
// watches), registers its application with a recovery time, and then sends
// requests: each request holds allocation, release and control items, is
// sent synchronously and is answered by a reply with one item per request
// item, in order. An allocation names a label (granted when it is free or
// already the application's) or LBLM_C_LABEL_ANY, and carries an 80-byte
// context that comes back unchanged in its reply item.
//
// When the connection goes, the application's labels stay reserved for its
// recovery time; the application gets them back by asking for them again,
// and the control item LBLM_C_CTRL_RECOVERY_COMPLETE (or the end of the
// recovery time) frees those it did not ask for.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LBLM_C_ERR_INVALID_ARG ((ekkono)0xa2d38004u)  // a missing request, reply or place for a result
#define LBLM_C_ERR_NOT_BOUND ((ekkono)0xa2d38005u)    // no connection to the label database
#define LBLM_C_ERR_NO_MORE ((ekkono)0xa2d38006u)      // every reply item was taken

enum {
    LBLM_C_LABEL_ANY = 0x100000,     // an allocation for any free label
    LBLM_C_LABEL_CTX_SIZE = 80,
    LBLM_C_APP_NAME_MAX = 64,
};

// Reply item types.
enum { LBLM_C_ITEM_ALLOC = 3, LBLM_C_ITEM_FREE = 4, LBLM_C_ITEM_CTRL = 8 };
// Control codes.
enum { LBLM_C_CTRL_RECOVERY_COMPLETE = 1 };

typedef struct lblm_c_app_params {
    uint32_t flags;
    uint32_t recovery_time;  // seconds
} lblm_c_app_params_t;

// A reply item as lblm_c_reply_item_next hands it out; it lives as long as
// its reply.
typedef struct lblm_c_reply_item {
    uint32_t type;                           // 0
    uint32_t index;                          // 4: its request item's position
    uint8_t reserved[16];                    // 8
    uint32_t result;                         // 24
    uint32_t reserved2;                      // 28
    uint32_t label;                          // 32: allocations
    uint32_t reserved3;                      // 36
    uint8_t ctx[LBLM_C_LABEL_CTX_SIZE];      // 40: allocations, as sent
} lblm_c_reply_item_t;

typedef struct lblm_c_req lblm_c_req_t;
typedef struct lblm_c_reply lblm_c_reply_t;

ekkono lblm_c_init(event_manager_t *evm);
// Connects to the label database; 0 with *fd the connection's descriptor
// (a binding the process held is dropped first).
ekkono lblm_c_bind(int *fd);
ekkono lblm_c_app_reg2(uint32_t flags, uint32_t app_type, const char *app_name, const lblm_c_app_params_t *params);
ekkono lblm_c_unbind(void);

ekkono lblm_c_req_init(uint32_t flags, lblm_c_req_t **req);
ekkono lblm_c_req_add_lbl_alloc(lblm_c_req_t *req, uint32_t flags, uint32_t label_type, uint32_t label,
                                const void *ctx);
ekkono lblm_c_req_add_lbl_free(lblm_c_req_t *req, uint32_t flags, uint32_t label_type, uint32_t label);
ekkono lblm_c_req_add_ctrl(lblm_c_req_t *req, uint32_t flags, uint32_t code);
// Sends the request and waits for its reply (one item per request item).
ekkono lblm_c_req_send(lblm_c_req_t *req, lblm_c_reply_t **reply);
void lblm_c_req_free(lblm_c_req_t *req);

ekkono lblm_c_reply_item_get_cnt(lblm_c_reply_t *reply, uint32_t *count);
// The next item of the reply, in request order.
ekkono lblm_c_reply_item_next(lblm_c_reply_t *reply, uint32_t *type, void **item);
void lblm_c_reply_free(lblm_c_reply_t *reply);

#ifdef __cplusplus
}
#endif
