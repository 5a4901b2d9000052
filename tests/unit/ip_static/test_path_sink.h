// The path sink of a test: the RIB client's, with the entries the test
// replaces (set them on `table`); in place while the object lives.
#pragma once
#include "ip_static_path_sink.h"
#include "ip_static_rib.h"

struct TestPathSink {
    ip_static_path_sink_td table = ip_static_rib_path_sink;
    TestPathSink() { ip_static_path_sink = &table; }
    ~TestPathSink() { ip_static_path_sink = &ip_static_rib_path_sink; }
    TestPathSink(const TestPathSink &) = delete;
    TestPathSink &operator=(const TestPathSink &) = delete;
};
