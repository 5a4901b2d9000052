// Address lists: the interface manager's list of an interface's addresses,
// as it hands them to its clients.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct adrp_al adrp_al_t;

// Releases a list the interface manager handed out.
void adrp_al_c_free(adrp_al_t *list);

#ifdef __cplusplus
}
#endif
