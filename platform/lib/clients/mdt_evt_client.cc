// Telemetry event producer (see mdt_evt.h).
//
// One producer per process: its connection, its templates with their numbers
// of placeholders, and the batch being gathered, already written as the
// publish message's events. The batch leaves from a pulse on the process's
// event manager, so that every event published while one event of the loop
// is handled (a whole configuration batch, say) goes in one message.
#include "mdt_evt.h"

#include <string>
#include <string_view>
#include <vector>

#include "event_manager.h"
#include "sr_telemetry_proto.h"
#include "sr_transport.h"

namespace {

// Collects published events into one message and sends it to the telemetry service over a single
// connection, with all state held in g_producer. Init registers the templates and, once accepted,
// fills that state; publish checks an event against it and appends the event to the batch; flush
// completes the batch and sends it; end closes the connection and empties the state. A batch
// leaves on the posted pulse, on reaching MDT_EVT_BATCH_BYTES, on an explicit flush, or straight
// after an event when no pulse can be used. Publishing needs a successful init first.
struct mdt_producer {
    std::shared_ptr<sr_connection> conn;
    std::string name;
    std::vector<std::string> templates;
    std::vector<uint32_t> placeholders;
    sr_writer batch;
    size_t count_mark = 0;
    uint32_t queued = 0;
    event_manager_t *evm = nullptr;
    int pulse = -1;
    bool pulse_posted = false;
};

mdt_producer g_producer;

uint32_t count_placeholders(std::string_view text)
{
    uint32_t n = 0;
    // The search resumes after the whole match, so matches never overlap: two placeholders with
    // text around them count as 2.
    for (size_t at = text.find(SR_TELEMETRY_PLACEHOLDER); at != std::string_view::npos;
         at = text.find(SR_TELEMETRY_PLACEHOLDER, at + SR_TELEMETRY_PLACEHOLDER.size()))
        n++;
    return n;
}

bool same_producer(const char *const *templates, uint32_t count, const char *name)
{
    if (g_producer.name != name || g_producer.templates.size() != count)
        return false;
    // Templates are compared by content and in order, because an event names its template by
    // position.
    for (uint32_t i = 0; i < count; i++)
        if (g_producer.templates[i] != templates[i])
            return false;
    return true;
}

void drop_batch()
{
    g_producer.batch.clear();
    g_producer.queued = 0;
}

void forget_evm(event_manager_t *, void *)
{
    // Events already queued stay in the batch. With evm null, the next publish sends them along
    // with its own event.
    g_producer.evm = nullptr;
    g_producer.pulse = -1;
    g_producer.pulse_posted = false;
}

void pulse_handler(event_manager_t *, int, int, void *)
{
    // Cleared before the flush so that the next publish posts a new pulse. The flush result has no
    // caller to go to, but a failed send ends the producer and later publishes return
    // SR_ERR_NOT_REGISTERED.
    g_producer.pulse_posted = false;
    (void)mdt_evt_producer_flush();
}

// The pulse on the process's current event manager, attached once per manager.
void attach_pulse()
{
    event_manager_t *evm = event_manager_default();
    if (evm == g_producer.evm)
        return;
    // A destroyed manager has already reset evm through forget_evm, so this detaches only from a
    // manager that has not reported its end.
    if (g_producer.evm != nullptr) {
        (void)event_async_detach(g_producer.evm, g_producer.pulse);
        (void)event_manager_remove_destroy_hook(g_producer.evm, forget_evm, nullptr);
    }
    forget_evm(nullptr, nullptr);
    if (evm == nullptr)
        return;
    int pulse = event_async_attach(evm, 0, pulse_handler, nullptr);
    // Without a pulse evm stays null, which makes publish send each event at once. The next init
    // tries to attach again.
    if (pulse < 0)
        return;
    g_producer.evm = evm;
    g_producer.pulse = pulse;
    (void)event_manager_add_destroy_hook(evm, forget_evm, nullptr);
}

// The loop watches the connection, so that a producer whose platformd went
// is ended at once and the next start registers it anew.
void watch_connection()
{
    if (g_producer.evm != nullptr && g_producer.conn != nullptr)
        (void)g_producer.conn->attach(g_producer.evm);
}

ekkono register_producer(const char *const *templates, uint32_t count, const char *name, uint32_t flags)
{
    ekkono rc = 0;
    std::shared_ptr<sr_connection> conn = sr_connection::open(SR_SVC_TELEMETRY, &rc);
    if (conn == nullptr)
        return rc;
    sr_telemetry_register_msg m{name, flags, {}};
    for (uint32_t i = 0; i < count; i++)
        m.templates.emplace_back(templates[i]);
    sr_writer w;
    sr_write(w, m);
    sr_reply reply;
    rc = conn->request(SR_TELEMETRY_OP_REGISTER, w, &reply);
    if (rc != 0)
        return rc;
    // The callback holds a raw pointer because a shared_ptr stored inside the connection would
    // keep it alive for ever. The comparison stops a connection that was already replaced or given
    // up from ending the current producer.
    sr_connection *raw = conn.get();
    conn->on_down([raw] {
        if (g_producer.conn.get() == raw)
            mdt_evt_producer_end();
    });
    g_producer.conn = std::move(conn);
    return 0;
}

bool keys_fit(uint32_t template_number, const mdt_evt_keys_t *keys)
{
    // The caller must have checked template_number first: number 2 reads placeholders[1], and 0
    // would index out of range. The number of keys must equal the number of placeholders exactly.
    if (keys == nullptr || keys->count > MDT_EVT_KEYS_MAX ||
        keys->count != g_producer.placeholders[template_number - 1])
        return false;
    for (uint32_t i = 0; i < keys->count; i++)
        if (keys->key[i].type != MDT_EVT_KEY_TEXT || keys->key[i].value == nullptr)
            return false;
    return true;
}

void queue_event(uint32_t template_number, const mdt_evt_keys_t *keys, uint32_t operation)
{
    sr_telemetry_event e{template_number, operation, {}};
    e.keys.reserve(keys->count);
    for (uint32_t i = 0; i < keys->count; i++)
        e.keys.emplace_back((const char *)keys->key[i].value);
    // The first event opens the message. The number of events is not known yet, so the mark is
    // kept for finish, which gets it together with the final count.
    if (g_producer.queued == 0) {
        g_producer.batch.clear();
        g_producer.count_mark = sr_telemetry_publish_msg::begin(g_producer.batch);
    }
    sr_write(g_producer.batch, e);
    g_producer.queued++;
}

}  // namespace

ekkono mdt_evt_producer_init(const char *const *templates, uint32_t count, const char *name, uint32_t flags)
{
    if (templates == nullptr || count == 0 || name == nullptr || name[0] == '\0')
        return SR_ERR_BAD_ARGUMENT;
    for (uint32_t i = 0; i < count; i++)
        if (templates[i] == nullptr)
            return SR_ERR_BAD_ARGUMENT;
    // While the connection is open a repeated init only moves the pulse to the current manager.
    // Other templates or another name are refused until the producer is ended.
    if (g_producer.conn != nullptr && g_producer.conn->is_open()) {
        attach_pulse();
        watch_connection();
        return same_producer(templates, count, name) ? 0 : SR_ERR_BAD_ARGUMENT;
    }
    // Clears what a closed connection left behind, unsent events included, so that the vectors
    // filled below start empty and stay parallel.
    mdt_evt_producer_end();
    ekkono rc = register_producer(templates, count, name, flags);
    if (rc != 0)
        return rc;
    g_producer.name = name;
    for (uint32_t i = 0; i < count; i++) {
        g_producer.templates.emplace_back(templates[i]);
        g_producer.placeholders.push_back(count_placeholders(templates[i]));
    }
    attach_pulse();
    watch_connection();
    return 0;
}

ekkono mdt_evt_producer_publish(uint32_t template_number, const char *key_format, const char *key_text,
                                const mdt_evt_keys_t *keys, uint32_t operation, uint32_t reserved1,
                                uint32_t reserved2, uint32_t reserved3)
{
    if (g_producer.conn == nullptr)
        return SR_ERR_NOT_REGISTERED;
    // Template numbers start at 1. The range test stands before keys_fit, which indexes with the
    // number.
    if (template_number == 0 || template_number > g_producer.templates.size() || key_format == nullptr ||
        key_text == nullptr || !keys_fit(template_number, keys) || operation > MDT_EVT_OP_DELETE ||
        reserved1 != 0 || reserved2 != 0 || reserved3 != 0)
        return SR_ERR_BAD_ARGUMENT;
    queue_event(template_number, keys, operation);
    // The size is tested after the event is appended, so a batch may pass the limit by part of one
    // event.
    if (g_producer.batch.payload_size() >= MDT_EVT_BATCH_BYTES || g_producer.evm == nullptr)
        return mdt_evt_producer_flush();
    // One pulse serves the whole batch: of three events published in one handler, the first posts
    // it and the others only append. A return of 0 here means queued, not sent.
    if (!g_producer.pulse_posted && event_send_async(g_producer.evm, g_producer.pulse, 0) == 0)
        g_producer.pulse_posted = true;
    else if (!g_producer.pulse_posted)
        return mdt_evt_producer_flush();
    return 0;
}

ekkono mdt_evt_producer_flush(void)
{
    // A pulse still pending after an early flush ends here, unless newer events were queued
    // meanwhile.
    if (g_producer.queued == 0)
        return 0;
    if (g_producer.conn == nullptr) {
        drop_batch();
        return SR_ERR_NOT_REGISTERED;
    }
    sr_telemetry_publish_msg::finish(g_producer.batch, g_producer.count_mark, g_producer.queued);
    // A failed send ends the producer from inside it: keep the connection.
    std::shared_ptr<sr_connection> conn = g_producer.conn;
    ekkono rc = conn->send(SR_TELEMETRY_OP_PUBLISH, g_producer.batch);
    // The events are dropped whether or not the send worked; nothing is sent again.
    drop_batch();
    if (rc != 0)
        mdt_evt_producer_end();
    return rc;
}

void mdt_evt_producer_end(void)
{
    // Moved out first, so that g_producer.conn is already null if closing runs the on_down
    // callback, which then does nothing. The pulse stays attached for a later init on the same
    // manager.
    std::shared_ptr<sr_connection> conn = std::move(g_producer.conn);
    if (conn != nullptr)
        conn->close();
    g_producer.name.clear();
    g_producer.templates.clear();
    g_producer.placeholders.clear();
    drop_batch();
}
