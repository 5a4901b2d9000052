// platformctl: the operator's and the tests' handle on the platform.
#include <stdio.h>

int main()
{
    fprintf(stderr, "platformctl: no verbs yet\n");
    return 1;
}
