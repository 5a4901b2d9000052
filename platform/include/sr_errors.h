// Result codes of the platform layer: what a platform interface answers
// when the platform itself, not the facility asked, refused or failed (no
// platformd, a lost connection, a malformed message, a name nobody knows).
// They form one group of the error registry, so every process turns them
// into text.
#pragma once
#include "ekko.h"

#define SR_PLATFORM_GROUP 1024u
#define SR_PLATFORM_ERR(row) EKKO_CODE(SR_PLATFORM_GROUP, row)
inline constexpr ekkono SR_ERR_NO_PLATFORMD = SR_PLATFORM_ERR(1);  // no platformd answers on the socket
inline constexpr ekkono SR_ERR_TIMEOUT = SR_PLATFORM_ERR(2);  // no reply within the request timeout
inline constexpr ekkono SR_ERR_CONN_CLOSED = SR_PLATFORM_ERR(3);  // the connection went down
inline constexpr ekkono SR_ERR_PROTOCOL = SR_PLATFORM_ERR(4);  // malformed frame or payload
inline constexpr ekkono SR_ERR_UNKNOWN_SERVICE = SR_PLATFORM_ERR(5);
inline constexpr ekkono SR_ERR_UNKNOWN_OPERATION = SR_PLATFORM_ERR(6);
inline constexpr ekkono SR_ERR_BAD_ARGUMENT = SR_PLATFORM_ERR(7);
inline constexpr ekkono SR_ERR_NOT_FOUND = SR_PLATFORM_ERR(8);  // no such process, setting, object
inline constexpr ekkono SR_ERR_AMBIGUOUS = SR_PLATFORM_ERR(9);  // a name that matches several processes
inline constexpr ekkono SR_ERR_NOT_REGISTERED = SR_PLATFORM_ERR(10);  // the process did not register for that
inline constexpr ekkono SR_ERR_INJECTED = SR_PLATFORM_ERR(11);  // default code of the fault face
inline constexpr ekkono SR_ERR_PERMISSION = SR_PLATFORM_ERR(12);  // peer credentials or run directory refused
inline constexpr ekkono SR_ERR_NO_MEMORY = SR_PLATFORM_ERR(13);
inline constexpr ekkono SR_ERR_BUSY = SR_PLATFORM_ERR(14);  // another platformd serves the run directory
inline constexpr ekkono SR_ERR_TOO_BIG = SR_PLATFORM_ERR(15);  // a message above SR_FRAME_MAX_LENGTH
inline constexpr ekkono SR_ERR_BAD_NAME = SR_PLATFORM_ERR(16);  // a hello's process name empty or too long

// Text of a platform-layer code, or null for codes of other groups.
const char *sr_platform_strerror(ekkono code);
// Text of any code: the platform layer's own, else the error registry's.
const char *sr_strerror(ekkono code);
