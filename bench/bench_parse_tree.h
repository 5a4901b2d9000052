// A parser tree made from a path template, for the store's benchmarks: a
// literal per plain component, a key per "%s" (text), "%a" (address) or
// "%n" (number), a pair of keys for "%s,%s"; the last node holds the
// terminal `terms`.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "kestore.h"

struct bench_parse_tree {
    std::deque<std::string> literals;
    std::vector<zorb_parse_node_td> nodes;
    zorb_data_td data{};

    bench_parse_tree(const char *layout, const zorb_term_td *terms)
    {
        nodes.push_back({nullptr, 0, ZORB_KIND_ROOT, -1, -1, -1, 0, 1});
        std::string text(layout);
        size_t pos = 0;
        for (;;) {
            size_t slash = text.find('/', pos);
            std::string comp = text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
            nodes.back().child = (int32_t)nodes.size();
            if (comp == "%s,%s") {
                nodes.push_back({nullptr, 0, ZORB_KIND_STRING, (int32_t)nodes.size() + 1, -1, -1, 0, ZORB_FLAG_PAIR});
                nodes.push_back({nullptr, 0, ZORB_KIND_STRING, -1, -1, -1, 0, 1});
            } else if (comp == "%s" || comp == "%a" || comp == "%n") {
                int32_t kind = comp == "%s" ? ZORB_KIND_STRING : comp == "%a" ? ZORB_KIND_ADDRESS : ZORB_KIND_NUMBER;
                nodes.push_back({nullptr, 0, kind, -1, -1, -1, 0, 1});
            } else {
                literals.push_back(comp);
                nodes.push_back({literals.back().c_str(), 0, ZORB_KIND_LITERAL, -1, -1, -1, 0, 1});
            }
            if (slash == std::string::npos)
                break;
            pos = slash + 1;
        }
        nodes.back().term = 0;
        nodes.back().flag = 0;
        data = zorb_data_td{nodes.data(), terms, 1};
    }
};
