// The track attribute: "is" tests whether a tracked object, named in the
// policy, is up or down. The policy engine's object-tracking service holds
// the state: the update function registers the name with it (once per name,
// every further request only joins the name), and the comparison asks the
// engine to compute the answer.
//
// An "is" statement without parameters has no context; its free and its
// comparison expect none.
#include <stdio.h>
#include <stdlib.h>

#include "oraa_prefix.h"

namespace {

// Goes into track_family as its source; together with the __LINE__ of an op_spec row it identifies
// the registering row in a registration error.
constexpr const char *source = "policy/ora_shared/lib/src/oraa_track";
constexpr const char *attr_name = "track";
// Differs from oraa::text_no_params by a second space after the colon. The unqualified uses in
// this file pick this one, so the two texts can't be swapped without changing the output.
constexpr const char *text_no_params = "Internal error:  no parameters";
// The number is written into the text by hand, while the verifier compares with
// ORAA_TRACK_NAME_MAX; a new limit has to be entered in both places.
constexpr const char *text_name_length = "length of track name should be equal or less than 32";
constexpr const char *text_wrong_state = "Internal error:  wrong track status parameter";
constexpr const char *text_malformed = "malformed track parameters";
constexpr const char *text_print = "track async (%";
constexpr const char *state_up = "up";
constexpr const char *state_down = "down";
constexpr int is_params = 3;  // the first marker, the name, the state
constexpr size_t print_size = 128;

// Declares one to three arguments, whereas the verifier takes exactly is_params strings, counting
// the marker in params[0].
constexpr oraa::arg_spec one_to_three[] = {{oraa::arg_kind::between_1_and_3, ""}};

using is_ctx = shared_oraa_track_is_ctx_td;

// Exact, case-sensitive match: "up" gives PENG_OT_STATE_UP, "Up" gives PENG_OT_STATE_NONE. The
// verifier treats NONE as a refusal, and the update function takes it as a reason to keep the
// state already in the context.
uint8_t wanted_state(const char *text)
{
    if (strcmp(text, state_up) == 0)
        return PENG_OT_STATE_UP;
    if (strcmp(text, state_down) == 0)
        return PENG_OT_STATE_DOWN;
    return PENG_OT_STATE_NONE;
}

}  // namespace

// The record is never read; its presence alone picks the text. The result is a heap string.
extern "C" char *shared_oraa_track_base_print(void *, const void *record, void *)
{
    return strdup(record == nullptr ? "<<no track>>" : "<<track-id>>");
}

extern "C" ekkono shared_oraa_track_base_cmp(const void *a, const void *b, void *, uint32_t *equal)
{
    if (a == nullptr || b == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    *equal = 1;
    return 0;
}

// Each refusal uses the comma operator: it first offers a text, which lands only in a still empty
// place, and then returns the code. The count of zero is tested first, so that it gets its own
// text instead of the malformed one.
extern "C" ekkono shared_oraa_track_is_veri(int count, char **params, void *, char **errtext)
{
    if (count == 0)
        return oraa::offer_text(errtext, text_no_params), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (count != is_params || params == nullptr || params[0] == nullptr || params[1] == nullptr ||
        params[2] == nullptr)
        return oraa::offer_text(errtext, text_malformed), ORAA_CODE(ORAA_ROW_BAD_STRING);
    // The null tests above must come first, because strlen and strcmp read these strings.
    if (strlen(params[1]) > ORAA_TRACK_NAME_MAX)
        return oraa::offer_text(errtext, text_name_length), ORAA_CODE(ORAA_ROW_BAD_STRING);
    if (wanted_state(params[2]) == PENG_OT_STATE_NONE)
        return oraa::offer_text(errtext, text_wrong_state), ORAA_CODE(ORAA_ROW_BAD_STRING);
    return 0;
}

// A statement without parameters gets an instance with a NULL context and needs no built vector.
// With parameters, a context is allocated here and handed to the instance.
extern "C" ekkono shared_oraa_track_is_cons(int count, char **params, void **built, void *data,
                                            rpat_instance_t **instance)
{
    *instance = nullptr;
    // The descriptor must be present, but it is neither read nor stored; the instance's context is
    // ctx.
    if (data == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count != 0 && built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    // calloc leaves name NULL. The run function relies on that to recognise a context that no
    // update has filled yet, and the update function can free the old name unconditionally.
    is_ctx *ctx = nullptr;
    if (count != 0 && (ctx = static_cast<is_ctx *>(calloc(1, sizeof(is_ctx)))) == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    ekkono rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance,
                                    [](rpat_instance_t *i) {
                                        // Each further callback is added only while r is 0, so the
                                        // first failure is the one returned, and make_instance
                                        // then releases the instance.
                                        ekkono r = rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_track_is_run);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_update(i, shared_oraa_track_is_update);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print(i, shared_oraa_track_is_print);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print_ctx(i, text_print);
                                        return r;
                                    });
    // On failure the context is still owned here. Its name is NULL at this point, so freeing the
    // struct is enough; after success shared_oraa_track_is_free does the release.
    if (rc != 0)
        free(ctx);
    return rc;
}

extern "C" ekkono shared_oraa_track_is_free(void *context)
{
    auto ctx = static_cast<is_ctx *>(context);
    if (ctx != nullptr)
        free(ctx->name);
    free(ctx);
    return 0;
}

// Fills the context that the run function reads: the name from params[1] and the wanted state from
// params[2]. Both are set before the engine is searched, so a failed search still returns 0 with a
// usable context.
extern "C" ekkono shared_oraa_track_is_update(void *request, void *context, int count, char **params)
{
    auto ctx = static_cast<is_ctx *>(context);
    if (params == nullptr || count < is_params || params[1] == nullptr || params[2] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (request == nullptr || ctx == nullptr)
        return ORAA_PLAIN_NO_ANSWER;
    // The copy is made before the old name is freed, so running out of memory leaves the context
    // with its previous name.
    char *name = strdup(params[1]);
    if (name == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    free(ctx->name);
    ctx->name = name;
    pengi_aysnc_ot_update_track_names(request, count, params);
    uint8_t state = wanted_state(params[2]);
    if (state != PENG_OT_STATE_NONE)
        ctx->state = state;
    uint32_t known = 0;
    if (peng_async_search_track_name(ctx->name, &known) != 0)
        return 0;
    // A name already known is inserted for this request without a callback. Otherwise the callback
    // goes in with it and the name is registered, insertion first.
    if (known == 1) {
        peng_async_insert_track_name(ctx->name, request, state, nullptr);
    } else {
        peng_async_insert_track_name(ctx->name, request, state, oraa_async_object_track_callback);
        peng_async_ot_register(ctx->name);
    }
    return 0;
}

// A missing context is an error code, but a context without a name returns 0 and leaves *result
// untouched.
extern "C" ekkono shared_oraa_track_is_run(const void *, int, void **, void *context, uint32_t *result)
{
    auto ctx = static_cast<is_ctx *>(context);
    if (ctx == nullptr)
        return ORAA_PLAIN_NO_ANSWER;
    if (ctx->name == nullptr || result == nullptr)
        return 0;
    *result = peng_aysnc_ot_compute_state(ctx->name, ctx->state);
    return 0;
}

extern "C" char *shared_oraa_track_is_print(void *, int count, char **params, void **, const char *)
{
    // Zero-filled, so parameters that don't fit give an empty string instead of NULL. A
    // 32-character name with "down" takes 44 characters, well within the buffer.
    auto text = static_cast<char *>(calloc(1, print_size));
    if (text == nullptr)
        return nullptr;
    if (count == is_params && params != nullptr && params[1] != nullptr && params[2] != nullptr)
        snprintf(text, print_size, "<<%s is %s>>", params[1], params[2]);
    return text;
}

extern "C" void oraa_async_object_track_callback(const char *name, uint32_t state, void *request)
{
    pengi_async_object_track_callback(name, state, request);
}

namespace {

const oraa::op_spec track_cmps[] = {
    {"is", shared_oraa_track_is_veri, shared_oraa_track_is_cons, shared_oraa_track_is_free, one_to_three, __LINE__},
};
// The two trailing nulls mean that the attribute has no "assign" and no retriever; "is" is its
// single operator.
const oraa::family_spec track_family = {source, nullptr, shared_oraa_track_base_print, shared_oraa_track_base_cmp,
                                        track_cmps, nullptr, nullptr};

}  // namespace

extern "C" ekkono shared_oraa_track_base_init(rpat_fw_t *fw, char *err, int errlen, void *d, oraa_locations_t cmp,
                                              oraa_locations_t set, oraa_locations_t retr, oraa_locations_t extra)
{
    // The descriptor d is what the constructor later receives as data, since the "is" row names no
    // data of its own. There is no base data.
    return oraa::register_attribute(track_family, attr_name, d, nullptr, fw, err, errlen, {cmp, set, retr, extra});
}
