// Decodes one record in a process of its own: the record name is the
// argument, the encoded bytes come on standard input. Prints the decoded
// record (bag_print) on standard output; exit 0 when it decoded and encodes
// back to the very same bytes, 1 when it did not decode, 2 for an unknown
// record, 3 when the bytes differ.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "evt_hist_bags.h"
#include "ip_static_bags.h"
#include "ip_static_ocni_bags.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    bag_register_all_ip_static_bags();
    bag_register_all_ocni_local_routing_oper_bags();
#ifdef IP_STATIC_IPV4
    bag_register_all_ocni_ipv4_tables_oper_bags();
#else
    bag_register_all_ocni_ipv6_tables_oper_bags();
#endif
    bag_register_all_evt_hist_bags();
    const bag_descriptor_td *descriptor = bag_registered(argv[1]);
    if (descriptor == nullptr)
        return 2;

    std::vector<uint8_t> input;
    uint8_t chunk[4096];
    ssize_t n;
    while ((n = read(0, chunk, sizeof(chunk))) > 0)
        input.insert(input.end(), chunk, chunk + n);

    std::unique_ptr<void, decltype(&free)> record(calloc(1, descriptor->layout[0].size), &free);
    ekkono rc = bag_decode(input.data(), uint32_t(input.size()), record.get(), descriptor);
    if (rc != 0) {
        printf("bag_decode failed: 0x%X\n", rc);
        return 1;
    }
    bag_print(stdout, record.get(), descriptor);
    uint8_t *again = nullptr;
    uint32_t length = 0;
    rc = bag_encode(&again, &length, record.get(), descriptor);
    bool same = rc == 0 && length == input.size() && std::equal(input.begin(), input.end(), again);
    free(again);
    bag_free_indirections(record.get(), descriptor);
    return same ? 0 : 3;
}
