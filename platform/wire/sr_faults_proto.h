// Messages of the fault-injection service (SR_SVC_FAULTS): the fault points
// processes register, and the arming platformctl sends them.
//
// Each message is one struct naming its fields once (sr_codec.h), written
// and read with sr_write and sr_read (false on a malformed payload; strings
// read are views into the payload) by the service, the process side and
// platformctl alike.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face.
    SR_FAULTS_OP_REGISTER = 1,  // sr_faults_register_msg

    // Notification, sr_faults_arm_notice: armed false disarms the point.
    SR_FAULTS_NOTIFY_ARM = 0x101,

    // Control face. A process is named by its pid or its name (as given, or
    // its last path component), or by a registration name; the point by its
    // name or its decimal index.
    SR_FAULTS_OP_ARM = SR_OP_CONTROL_BASE + 1,  // sr_faults_arm_msg -> sr_faults_arm_reply
};

// A process's point table under its registration name.
struct sr_faults_register_msg {
    std::string_view name;
    std::vector<std::string_view> points;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.points); }
    bool operator==(const sr_faults_register_msg &) const = default;
};

struct sr_faults_arm_notice {
    std::string_view registration;
    uint32_t index = 0;
    bool armed = false;
    uint16_t count = 0;
    uint32_t mode = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.registration, m.index, m.armed, m.count, m.mode);
    }
    bool operator==(const sr_faults_arm_notice &) const = default;
};

struct sr_faults_arm_msg {
    std::string_view process;
    std::string_view point;
    bool armed = false;
    uint16_t count = 0;
    uint32_t mode = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.process, m.point, m.armed, m.count, m.mode);
    }
    bool operator==(const sr_faults_arm_msg &) const = default;
};

// Which point was armed.
struct sr_faults_arm_reply {
    std::string_view registration;
    uint32_t index = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.registration, m.index); }
    bool operator==(const sr_faults_arm_reply &) const = default;
};
