// srshow6 / srshow4: the show program of a route process.
#include "ip_static_show.h"

int main(int argc, char **argv)
{
    // Every code, whatever its low byte, is a failure of the program.
    return ip_static_show_main(argc, argv) == 0 ? 0 : 1;
}
