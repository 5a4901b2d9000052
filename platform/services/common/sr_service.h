// The service framework: what every emulated service is made of.
//
// A service is a class with an id (sr_service_ids.h) and a name. It declares
// its operations in its constructor, each with a name and a handler; the
// operations below SR_OP_CONTROL_BASE are its client face (what client
// libraries call), those from SR_OP_CONTROL_BASE on are its control face
// over the socket (platformctl). In-process fixtures call the control face
// as plain methods of the class instead.
//
// The framework gives every service a fault face for free: any operation can
// be told to fail once, N times or always with a given code; a failing
// operation is answered with the code and its handler is not run.
//
// Handlers run on platformd's one thread. A handler gets its request's
// message read (add_operation with a handler taking the message; a
// malformed one is answered SR_ERR_PROTOCOL and the framework closes the
// connection), acts, sends the notifications the request causes
// (sr_server::notify writes them to the sockets at once) and returns the
// result; the framework then writes the reply: the result code and the
// fields the handler put into `reply`. A handler that cannot answer yet
// returns SR_REPLY_DEFERRED and answers later with sr_server::reply().
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sr_transport.h"

class sr_server;

// Returned by a handler that will answer later.
constexpr ekkono SR_REPLY_DEFERRED = 0xFFFFFFFFu;

// One client connection as the services see it.
struct sr_peer {
    uint64_t id;       // never reused while platformd runs
    uint16_t service;  // the service named in the hello
    std::string name;  // process name from the hello
    uint32_t pid;      // from the socket's credentials
    uint32_t uid;
};

struct sr_request {
    sr_server &server;
    const sr_peer &peer;
    uint16_t service;
    uint16_t operation;
    uint32_t request_id;  // 0: a one-way message, nobody waits for a reply
    sr_reader in;
};

using sr_op_handler = std::function<ekkono(sr_request &req, sr_writer &reply)>;

struct sr_operation {
    uint16_t id;
    std::string name;
    sr_op_handler handler;
};

// The handler of an operation whose request is one message: it reads the
// message (a malformed one is answered SR_ERR_PROTOCOL, and the framework
// closes the connection), then calls `fn` with it. A handler that takes a
// writer puts its reply's fields there itself (or fails with sr_fail); one
// that takes a reply message fills it, and it is written when the handler
// returns 0. Bytes after the message (a parse tree, a commit's items) stay
// in req.in for the handler.
template <class S, class Msg, class Out>
sr_op_handler sr_message_handler(S *self, ekkono (S::*fn)(sr_request &, const Msg &, Out &))
{
    return [self, fn](sr_request &req, sr_writer &reply) -> ekkono {
        Msg m;
        if (!sr_read(req.in, m))
            return SR_ERR_PROTOCOL;
        if constexpr (std::is_same_v<Out, sr_writer>) {
            return (self->*fn)(req, m, reply);
        } else {
            Out out{};
            ekkono rc = (self->*fn)(req, m, out);
            if (rc == 0)
                sr_write(reply, out);
            return rc;
        }
    };
}

// Fail a named operation on demand.
class sr_fault_face {
public:
    enum : int32_t { ALWAYS = -1 };
    // count: times to fail (ALWAYS for every call, 0 disarms).
    void arm(uint16_t operation, int32_t count, ekkono code);
    void disarm(uint16_t operation) { armed_.erase(operation); }
    void clear() { armed_.clear(); }
    // The code to fail this call with, or 0 to run it.
    ekkono take(uint16_t operation);
    bool armed(uint16_t operation) const { return armed_.count(operation) != 0; }

private:
    struct fault {
        int32_t remaining;
        ekkono code;
    };
    std::map<uint16_t, fault> armed_;
};

class sr_service {
public:
    sr_service(uint16_t id, const char *name) : id_(id), name_(name) {}
    virtual ~sr_service() = default;
    sr_service(const sr_service &) = delete;
    sr_service &operator=(const sr_service &) = delete;

    uint16_t id() const { return id_; }
    const std::string &name() const { return name_; }

    // Called once by sr_server::listen(), before any client connects: a
    // service loads what it keeps across restarts. A code, with the reason
    // in *why, keeps platformd from starting.
    virtual ekkono start(std::string *) { return 0; }

    // A connection whose hello named this service came and went.
    virtual void client_connected(const sr_peer &) {}
    virtual void client_disconnected(const sr_peer &) {}

    const sr_operation *find_operation(uint16_t op) const;
    const sr_operation *find_operation(std::string_view name) const;
    const std::vector<sr_operation> &operations() const { return ops_; }
    sr_fault_face &faults() { return faults_; }

    // Set when the server takes the service.
    void set_server(sr_server *server) { server_ = server; }
    sr_server &server() { return *server_; }

protected:
    void add_operation(uint16_t op, const char *name, sr_op_handler handler);
    // An operation whose request is one message (see sr_message_handler):
    //
    //     add_operation(SR_FOO_OP_BIND, "bind", &foo_service::op_bind);
    //     ekkono op_bind(sr_request &req, const sr_foo_bind_msg &m, sr_writer &reply);
    template <class S, class Msg, class Out>
    void add_operation(uint16_t op, const char *name, ekkono (S::*fn)(sr_request &, const Msg &, Out &))
    {
        add_operation(op, name, sr_message_handler(static_cast<S *>(this), fn));
    }
    // An operation that reads its request itself (or has none).
    template <class S> void add_operation(uint16_t op, const char *name, ekkono (S::*fn)(sr_request &, sr_writer &))
    {
        S *self = static_cast<S *>(this);
        add_operation(op, name, [self, fn](sr_request &req, sr_writer &reply) { return (self->*fn)(req, reply); });
    }

private:
    uint16_t id_;
    std::string name_;
    std::vector<sr_operation> ops_;
    sr_fault_face faults_;
    sr_server *server_ = nullptr;
};

// Replaces what a handler wrote into its reply with a text saying why it
// failed; returns the code, for `return sr_fail(reply, code, ...)`.
ekkono sr_fail(sr_writer &reply, ekkono code, const char *format, ...) __attribute__((format(printf, 3, 4)));
