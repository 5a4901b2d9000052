// Address lists of the interface manager.
#include "adrp.h"

#include <stdlib.h>

// Stub: releases the list's one block; the interface-manager client's
// address lists will fill this.
void adrp_al_c_free(adrp_al_t *list)
{
    free(list);
}
