// platformd: hosts the emulated platform services.
#include <stdio.h>

int main()
{
    fprintf(stderr, "platformd: no services yet\n");
    return 1;
}
