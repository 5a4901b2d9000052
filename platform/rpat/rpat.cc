// The route-policy attribute framework (see rpat.h).
//
// It keeps, per framework, the attributes in registration order, each with
// its record (rpat_record.h), and the statements the engine opened. Argument
// lists and instances are made without a framework handle, so the calls
// record, the injected failures and the set of live argument lists are
// process-wide, under one lock.
//
// A statement's life:
//   NEW --construct ok--> LIVE --rpat_stmt_free / rpat_fw_free--> gone
//   NEW --construct fails--> gone (nothing kept; an instance left behind is released)
#include "rpat.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rpat_record.h"

// Holds route-policy attributes with their operators, and opens and runs statements made from
// them. An attribute library describes itself through the rpat_oraa_ and rpat_args_ calls; these
// go through traced, apart from rpat_args_free, which records itself. To open a statement, the
// engine side finds the operator offered at a location, copies the parameters, builds typed values
// and calls the operator's construct function, which makes an instance and attaches functions to
// it. The rpat_stmt_ calls then dispatch to whichever of those functions the instance carries.
struct rpat_args {
    std::vector<rpat::arg_decl> decls;
};

// The handle an attribute library holds. The framework owns it through a unique_ptr, so its
// address stays the same while more attributes are added.
struct rpat_oraa {
    rpat_fw *fw = nullptr;
    rpat::attribute_record rec;
};

// Borrows the parameter arrays and the context it is given, so deleting an instance frees none of
// them.
struct rpat_instance {
    // Decides which functions may be attached; add_function refuses those of another kind.
    rpat_op_kind_t kind;
    int count = 0;
    char **params = nullptr;
    void **built = nullptr;
    void *context = nullptr;
    rpat_cmp_run_fn cmp = nullptr;
    rpat_cmp_print_fn print = nullptr;
    // Kept as a pointer, not a copy, so the text must outlive the instance.
    const char *print_text = nullptr;
    rpat_update_fn update = nullptr;
    rpat_cmp_async_fn cmp_async = nullptr;
    rpat_set_run_fn set = nullptr;
    rpat_set_print_fn set_print = nullptr;
    rpat_retrieve_fn retrieve = nullptr;
};

// One value per parameter, built by declared type and kept with the strings.
struct rpat_stmt {
    rpat_fw *fw = nullptr;
    rpat_op_kind_t kind = RPAT_OP_CMP;
    // Copied from the operator; release_stmt runs it on the instance's context.
    rpat_free_fn free_fn = nullptr;
    std::vector<char *> params;  // count + 1, NULL-terminated; heap copies
    // Owns the values that built points to. Each has its own heap block, so its address holds when
    // this vector grows.
    std::vector<std::unique_ptr<unsigned char[]>> storage;
    std::vector<void *> built;  // count + 1, NULL-terminated
    rpat_instance *instance = nullptr;

    ~rpat_stmt()
    {
        // The strings come from strdup, hence free; the NULL slots pass through it harmlessly.
        for (char *p : params)
            free(p);
    }
    // Leaves out the terminating NULL, so it is right only once copy_params has sized the vector;
    // before that it would give -1.
    int count() const { return static_cast<int>(params.size()) - 1; }
};

struct rpat_fw {
    std::vector<std::unique_ptr<rpat_oraa>> attrs;
    // The statements still open, kept so that rpat_fw_free can end them.
    std::set<rpat_stmt *> stmts;
};

namespace {

// The 16 address bytes start at offset 4, which makes 4 + 16 = 20.
constexpr size_t ip_addr_size = 20;
constexpr size_t ip_addr_family_at = 0;
constexpr size_t ip_addr_length_at = 1;
constexpr size_t ip_addr_address_at = 4;
// Retrievers have no name of their own. Storing them under this fixed one lets them share the
// operator code, and its check for duplicates limits an attribute to one retriever.
constexpr const char *builtin_retriever = "(built-in)";

// Indexed by rpat_call_t in rpat_call_name, so the order must follow that enumeration.
const char *const call_names[RPAT_CALL_KINDS] = {
    "rpat_oraa_new",
    "rpat_oraa_add_location",
    "rpat_oraa_add_base_function_print",
    "rpat_oraa_add_base_function_cmp",
    "rpat_oraa_add_cmp",
    "rpat_oraa_add_cmp_location",
    "rpat_oraa_add_cmp_args",
    "rpat_oraa_add_set",
    "rpat_oraa_add_set_location",
    "rpat_oraa_add_set_args",
    "rpat_oraa_add_retriever",
    "rpat_oraa_add_retriever_location",
    "rpat_oraa_add_retriever_args",
    "rpat_args_new",
    "rpat_args_single_add",
    "rpat_args_infinite_add",
    "rpat_args_n_add",
    "rpat_args_free",
    "rpat_new_cmp_instance",
    "rpat_new_set_instance",
    "rpat_new_retriever_instance",
    "rpat_oraa_add_cmp_instance_function_cmp",
    "rpat_oraa_add_cmp_instance_function_print",
    "rpat_oraa_add_cmp_instance_function_print_ctx",
    "rpat_oraa_add_cmp_instance_function_update",
    "rpat_oraa_add_cmp_instance_function_cmp_async",
    "rpat_oraa_add_set_instance_function_set",
    "rpat_oraa_add_set_instance_function_print",
    "rpat_oraa_add_retriever_instance_function_retrieve",
    "rpat_free_instance",
};

// Owns its detail text, so the caller's string need not last beyond the call.
struct call_entry {
    rpat_call_t kind;
    std::string detail;
    ekkono result;
};

// The skip field counts the calls of this kind still to be let through before one fails.
struct pending_failure {
    rpat_call_t kind;
    unsigned skip;
    ekkono code;
};

struct call_control {
    std::mutex lock;
    std::vector<call_entry> calls;
    std::vector<pending_failure> failures;
    // Lists made and neither freed nor taken over by an operator. Looking a pointer up here tells
    // whether it may be used without reading through it.
    std::set<rpat_args *> live_args;
    // Counts rpat_args_free calls given a pointer that is not a live list.
    size_t bad_frees = 0;
};

call_control &control()
{
    static call_control c;
    return c;
}

// The injected code for this call of the kind, or 0.
ekkono injected_locked(call_control &c, rpat_call_t kind)
{
    // Only the oldest pending failure of the kind is considered, so later ones wait until it has
    // been used up.
    for (auto it = c.failures.begin(); it != c.failures.end(); ++it) {
        if (it->kind != kind)
            continue;
        // With skip 2, the first two calls pass and bring it to 0; the third gets the code and the
        // entry is removed, so a failure strikes once.
        if (it->skip > 0) {
            it->skip--;
            return 0;
        }
        ekkono code = it->code;
        c.failures.erase(it);
        return code;
    }
    return 0;
}

// Runs one call of an attribute library: an injected failure replaces the
// body; either way the call is recorded with its result.
template <typename Body>
ekkono traced(rpat_call_t kind, const char *detail, Body &&body)
{
    call_control &c = control();
    ekkono rc;
    {
        // Released before the body runs, because some bodies, such as that of rpat_args_new, take
        // the same non-recursive lock.
        std::lock_guard<std::mutex> hold(c.lock);
        rc = injected_locked(c, kind);
    }
    if (rc == 0)
        rc = body();
    std::lock_guard<std::mutex> hold(c.lock);
    c.calls.push_back({kind, detail != nullptr ? detail : "", rc});
    return rc;
}

std::string str_or_empty(const char *s)
{
    return s != nullptr ? s : "";
}

bool contains(const std::vector<std::string> &v, const std::string &s)
{
    for (const std::string &x : v)
        if (x == s)
            return true;
    return false;
}

std::vector<rpat::op_record> &ops_of(rpat_oraa *attr, rpat_op_kind_t kind)
{
    if (kind == RPAT_OP_CMP)
        return attr->rec.cmps;
    // A kind that is neither compare nor set is treated as a retriever.
    return kind == RPAT_OP_SET ? attr->rec.sets : attr->rec.retrievers;
}

// The result points into a vector, so adding another operator of the same kind to the attribute
// may invalidate it.
rpat::op_record *find_op(rpat_oraa *attr, rpat_op_kind_t kind, const std::string &name)
{
    for (rpat::op_record &op : ops_of(attr, kind))
        if (op.name == name)
            return &op;
    return nullptr;
}

ekkono add_op(rpat_oraa *attr, rpat_op_kind_t kind, const char *name, rpat_verify_fn verify,
              rpat_construct_fn construct, rpat_free_fn free_fn, void *data)
{
    // Verify and construct are required; free_fn and data may be null.
    if (attr == nullptr || name == nullptr || verify == nullptr || construct == nullptr)
        return RPAT_ERR_INVALID_ARG;
    // Names are unique within a kind only, so one attribute may have a compare and a set operator
    // of the same name.
    if (find_op(attr, kind, name) != nullptr)
        return RPAT_ERR_EXISTS;
    rpat::op_record op;
    op.kind = kind;
    op.name = name;
    op.verify = verify;
    op.construct = construct;
    op.free_fn = free_fn;
    op.data = data;
    ops_of(attr, kind).push_back(std::move(op));
    return 0;
}

// An operator is offered only at locations of its attribute.
ekkono add_op_location(rpat_oraa *attr, rpat_op_kind_t kind, const char *name, const char *location)
{
    if (attr == nullptr || name == nullptr || location == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat::op_record *op = find_op(attr, kind, name);
    // The attribute must have been given the location first, so rpat_oraa_add_location has to come
    // before this call.
    if (op == nullptr || !contains(attr->rec.locations, location))
        return RPAT_ERR_NOT_FOUND;
    if (contains(op->locations, location))
        return RPAT_ERR_EXISTS;
    op->locations.push_back(location);
    return 0;
}

// Takes the list over on success: its declarations move into the operator.
ekkono add_op_args(rpat_oraa *attr, rpat_op_kind_t kind, const char *name, rpat_args_t *args)
{
    if (attr == nullptr || name == nullptr || args == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat::op_record *op = find_op(attr, kind, name);
    if (op == nullptr)
        return RPAT_ERR_NOT_FOUND;
    // An operator takes one list. On this and every other refusal the list remains the caller's to
    // free.
    if (op->has_args)
        return RPAT_ERR_EXISTS;
    call_control &c = control();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // Erasing both checks the pointer and claims the list in one step under the lock, so a
        // list can go to one operator only.
        if (c.live_args.erase(args) == 0)
            return RPAT_ERR_INVALID_ARG;
    }
    op->has_args = true;
    op->args = std::move(args->decls);
    // The caller's pointer is dead from here on; passing it to rpat_args_free later counts as a
    // bad free.
    delete args;
    return 0;
}

ekkono args_add(rpat_args_t *args, const char *type, const char *version, int min, int max)
{
    if (args == nullptr || type == nullptr || version == nullptr)
        return RPAT_ERR_INVALID_ARG;
    {
        call_control &c = control();
        std::lock_guard<std::mutex> hold(c.lock);
        // Catches lists that were freed or already taken over before their memory is touched.
        if (c.live_args.count(args) == 0)
            return RPAT_ERR_INVALID_ARG;
    }
    // A negative max means no upper limit, which is how decl_of reads it.
    args->decls.push_back({type, version, min, max});
    return 0;
}

ekkono new_instance(rpat_op_kind_t kind, rpat_instance_t **instance, int count, char **params, void **built,
                    void *context)
{
    if (instance == nullptr)
        return RPAT_ERR_INVALID_ARG;
    // Only the kind is set here; the function slots stay null until add_function fills them.
    auto *inst = new (std::nothrow) rpat_instance{kind};
    if (inst == nullptr)
        return RPAT_ERR_NO_MEMORY;
    inst->count = count;
    inst->params = params;
    inst->built = built;
    inst->context = context;
    *instance = inst;
    return 0;
}

// Sets one member of the instance, chosen by a member pointer. Fn is deduced from both slot and
// value, so a function of the wrong type does not compile. Attaching to the same slot again
// replaces the earlier function.
template <typename Fn>
ekkono add_function(rpat_instance_t *instance, rpat_op_kind_t kind, Fn rpat_instance::*slot, Fn fn)
{
    if (instance == nullptr || instance->kind != kind || fn == nullptr)
        return RPAT_ERR_INVALID_ARG;
    instance->*slot = fn;
    return 0;
}

// Deletes the instance alone; its context is left to the statement's free_fn. A null instance is
// accepted and still recorded as a call.
void free_instance(rpat_instance_t *instance)
{
    traced(RPAT_CALL_FREE_INSTANCE, nullptr, [&] {
        delete instance;
        return EKKO_OK;
    });
}

rpat_oraa *find_attr(rpat_fw *fw, const char *name)
{
    if (fw == nullptr || name == nullptr)
        return nullptr;
    for (auto &a : fw->attrs)
        if (a->rec.name == name)
            return a.get();
    return nullptr;
}

std::string op_name_of(rpat_op_kind_t kind, const char *op)
{
    // For a retriever the given operator name is ignored, which is why offered_op lets it be null
    // for that kind.
    return kind == RPAT_OP_RETRIEVER ? builtin_retriever : str_or_empty(op);
}

// The operator offered at the location, or nullptr.
const rpat::op_record *offered_op(rpat_fw *fw, const char *attr, rpat_op_kind_t kind, const char *op,
                                  const char *location)
{
    rpat_oraa *a = find_attr(fw, attr);
    if (a == nullptr || location == nullptr || (kind != RPAT_OP_RETRIEVER && op == nullptr))
        return nullptr;
    const rpat::op_record *rec = find_op(a, kind, op_name_of(kind, op));
    // An operator that was added but not given this location is reported just like one that does
    // not exist.
    if (rec == nullptr || !contains(rec->locations, location))
        return nullptr;
    return rec;
}

// The declared type of parameter i.
const rpat::arg_decl *decl_of(const std::vector<rpat::arg_decl> &decls, int i)
{
    // Index of the first parameter the current declaration covers. With maxima 1, 3 and unlimited,
    // parameter 0 belongs to the first, 1 to 3 to the second, and 4 onwards to the third. The
    // minimum plays no part, so a declaration covers its full maximum before the next one begins.
    int first = 0;
    for (const rpat::arg_decl &d : decls) {
        if (d.max < 0 || i < first + d.max)
            return &d;
        first += d.max;
    }
    // Parameters beyond all declarations have no type, and so get no built value.
    return nullptr;
}

bool read_u32(const char *text, uint32_t *value)
{
    // strtoul would accept leading blanks and a sign, so "-1" or " 5" must be turned away before
    // it is called.
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long v = strtoul(text, &end, 10);
    // Trailing characters refuse the text, so "12x" is not 12. Where long has 64 bits, 4294967296
    // converts without error and only the UINT32_MAX test stops it.
    if (errno != 0 || *end != '\0' || v > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Storage of the declared type holding the parameter's value (zero where the
// text does not read as one), or nullptr for type none.
std::unique_ptr<unsigned char[]> build_value(const rpat::arg_decl *decl, const char *text)
{
    if (decl == nullptr || decl->type.empty())
        return nullptr;
    if (decl->type == "ip_addr_t") {
        // make_unique zeroes the block, so a variable or unreadable text leaves family and length
        // at 0.
        auto v = std::make_unique<unsigned char[]>(ip_addr_size);
        unsigned char *addr = v.get() + ip_addr_address_at;
        // IPv6 is tried first, then IPv4, which fills only the first 4 of the 16 address bytes.
        if (text != nullptr && inet_pton(AF_INET6, text, addr) == 1) {
            v[ip_addr_family_at] = AF_INET6;
            v[ip_addr_length_at] = 16;
        } else if (text != nullptr && inet_pton(AF_INET, text, addr) == 1) {
            v[ip_addr_family_at] = AF_INET;
            v[ip_addr_length_at] = 4;
        }
        return v;
    }
    // All remaining types get one 32-bit word: ipv4_addr_t in network byte order as inet_pton
    // writes it, the others as a decimal number in host order.
    auto v = std::make_unique<unsigned char[]>(sizeof(uint32_t));
    uint32_t word = 0;
    if (decl->type == "ipv4_addr_t") {
        if (text == nullptr || inet_pton(AF_INET, text, &word) != 1)
            word = 0;
    } else if (!read_u32(text, &word)) {
        word = 0;
    }
    memcpy(v.get(), &word, sizeof(word));
    return v;
}

// Copies the parameters into the statement, NULL-terminated (a NULL
// parameter, a variable, stays NULL).
bool copy_params(rpat_stmt *stmt, int count, const char *const *params)
{
    // Two parameters take three slots, the last one staying NULL as the terminator.
    stmt->params.assign(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; i++) {
        if (params[i] == nullptr)
            continue;
        stmt->params[i] = strdup(params[i]);
        // The copies made so far are freed by the statement's destructor.
        if (stmt->params[i] == nullptr)
            return false;
    }
    return true;
}

// Must run after copy_params, which fixes the count and supplies the texts.
void build_values(rpat_stmt *stmt, const rpat::op_record &op)
{
    int count = stmt->count();
    // Sized in full before construct sees it, because an instance may keep the array's address.
    stmt->built.assign(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; i++) {
        stmt->storage.push_back(build_value(decl_of(op.args, i), stmt->params[i]));
        // Null for a parameter without a type, so a null entry here does not by itself mark the
        // end; the count does.
        stmt->built[i] = stmt->storage.back().get();
    }
}

bool params_valid(int count, const char *const *params)
{
    // No parameters at all may come with a null array.
    return count >= 0 && (count == 0 || params != nullptr);
}

// The context pointer is read from the instance, so free_fn has to run before the instance is
// deleted. The statement goes last, since the instance borrows its arrays.
void release_stmt(rpat_stmt *stmt)
{
    if (stmt->instance != nullptr) {
        if (stmt->free_fn != nullptr)
            stmt->free_fn(stmt->instance->context);
        free_instance(stmt->instance);
    }
    delete stmt;
}

ekkono construct_stmt(rpat_stmt *stmt, const rpat::op_record &op)
{
    rpat_instance_t *inst = nullptr;
    // The function receives the statement's own arrays, which live as long as the statement, so
    // the instance may keep pointing to them.
    ekkono rc = op.construct(stmt->count(), stmt->params.data(), stmt->built.data(), op.data, &inst);
    if (rc != 0) {
        // A construct function can fail after making its instance. It is released here without
        // running free_fn, so the context is not freed on this path.
        if (inst != nullptr)
            free_instance(inst);
        return rc;
    }
    // Success without an instance, or with one of another kind, is turned into an error, so a
    // statement's instance matches its operator.
    if (inst == nullptr || inst->kind != op.kind) {
        if (inst != nullptr)
            free_instance(inst);
        return RPAT_ERR_NO_INSTANCE;
    }
    stmt->instance = inst;
    return 0;
}

}  // namespace

// ---- registration ----

extern "C" ekkono rpat_oraa_new(const char *name, rpat_fw_t *fw, const char *value_type, const char *version,
                                rpat_oraa_t **attr)
{
    return traced(RPAT_CALL_ORAA_NEW, name, [&]() -> ekkono {
        if (name == nullptr || fw == nullptr || version == nullptr || attr == nullptr)
            return RPAT_ERR_INVALID_ARG;
        // Attribute names are unique within one framework; another framework may use the same
        // name.
        if (find_attr(fw, name) != nullptr)
            return RPAT_ERR_EXISTS;
        auto a = std::make_unique<rpat_oraa>();
        a->fw = fw;
        a->rec.name = name;
        a->rec.value_type = str_or_empty(value_type);
        a->rec.version = version;
        *attr = a.get();
        // Moving the unique_ptr leaves the object where it is, so the handle just written to the
        // caller stays valid.
        fw->attrs.push_back(std::move(a));
        return 0;
    });
}

extern "C" ekkono rpat_oraa_add_location(const char *location, rpat_oraa_t *attr)
{
    return traced(RPAT_CALL_ADD_LOCATION, location, [&]() -> ekkono {
        if (location == nullptr || attr == nullptr)
            return RPAT_ERR_INVALID_ARG;
        if (contains(attr->rec.locations, location))
            return RPAT_ERR_EXISTS;
        attr->rec.locations.push_back(location);
        return 0;
    });
}

extern "C" ekkono rpat_oraa_add_base_function_print(rpat_oraa_t *attr, rpat_base_print_fn fn, void *data)
{
    return traced(RPAT_CALL_ADD_BASE_PRINT, nullptr, [&]() -> ekkono {
        if (attr == nullptr || fn == nullptr)
            return RPAT_ERR_INVALID_ARG;
        // Registering again replaces the earlier function, unlike an operator, whose second
        // registration is refused.
        attr->rec.base_print = fn;
        attr->rec.base_print_data = data;
        return 0;
    });
}

extern "C" ekkono rpat_oraa_add_base_function_cmp(rpat_oraa_t *attr, rpat_base_cmp_fn fn, void *data)
{
    return traced(RPAT_CALL_ADD_BASE_CMP, nullptr, [&]() -> ekkono {
        if (attr == nullptr || fn == nullptr)
            return RPAT_ERR_INVALID_ARG;
        attr->rec.base_cmp = fn;
        attr->rec.base_cmp_data = data;
        return 0;
    });
}

extern "C" ekkono rpat_oraa_add_cmp(const char *op, rpat_oraa_t *attr, rpat_verify_fn verify,
                                    rpat_construct_fn construct, rpat_free_fn free_fn, void *data)
{
    return traced(RPAT_CALL_ADD_CMP, op,
                  [&] { return add_op(attr, RPAT_OP_CMP, op, verify, construct, free_fn, data); });
}

extern "C" ekkono rpat_oraa_add_cmp_location(const char *op, rpat_oraa_t *attr, const char *location)
{
    // Recorded as operator@location, with a null part left empty: a null operator at "in" gives
    // "@in".
    std::string detail = str_or_empty(op) + "@" + str_or_empty(location);
    return traced(RPAT_CALL_ADD_CMP_LOCATION, detail.c_str(),
                  [&] { return add_op_location(attr, RPAT_OP_CMP, op, location); });
}

extern "C" ekkono rpat_oraa_add_cmp_args(const char *op, rpat_oraa_t *attr, rpat_args_t *args)
{
    return traced(RPAT_CALL_ADD_CMP_ARGS, op, [&] { return add_op_args(attr, RPAT_OP_CMP, op, args); });
}

extern "C" ekkono rpat_oraa_add_set(const char *op, rpat_oraa_t *attr, rpat_verify_fn verify,
                                    rpat_construct_fn construct, rpat_free_fn free_fn, void *data)
{
    return traced(RPAT_CALL_ADD_SET, op,
                  [&] { return add_op(attr, RPAT_OP_SET, op, verify, construct, free_fn, data); });
}

extern "C" ekkono rpat_oraa_add_set_location(const char *op, rpat_oraa_t *attr, const char *location)
{
    std::string detail = str_or_empty(op) + "@" + str_or_empty(location);
    return traced(RPAT_CALL_ADD_SET_LOCATION, detail.c_str(),
                  [&] { return add_op_location(attr, RPAT_OP_SET, op, location); });
}

extern "C" ekkono rpat_oraa_add_set_args(const char *op, rpat_oraa_t *attr, rpat_args_t *args)
{
    return traced(RPAT_CALL_ADD_SET_ARGS, op, [&] { return add_op_args(attr, RPAT_OP_SET, op, args); });
}

extern "C" ekkono rpat_oraa_add_retriever(const char *name, rpat_oraa_t *attr, const char *value_type,
                                          const char *version, rpat_verify_fn verify, rpat_construct_fn construct,
                                          rpat_free_fn free_fn, void *data)
{
    return traced(RPAT_CALL_ADD_RETRIEVER, builtin_retriever, [&]() -> ekkono {
        // A retriever is registered without a name, so a non-null one is refused.
        if (name != nullptr || value_type == nullptr || version == nullptr)
            return RPAT_ERR_INVALID_ARG;
        ekkono rc = add_op(attr, RPAT_OP_RETRIEVER, builtin_retriever, verify, construct, free_fn, data);
        if (rc == 0) {
            // add_op puts the new record last, so back() is the one just added.
            attr->rec.retrievers.back().value_type = value_type;
            attr->rec.retrievers.back().version = version;
        }
        return rc;
    });
}

extern "C" ekkono rpat_oraa_add_retriever_location(const char *name, rpat_oraa_t *attr, const char *location)
{
    std::string detail = std::string(builtin_retriever) + "@" + str_or_empty(location);
    return traced(RPAT_CALL_ADD_RETRIEVER_LOCATION, detail.c_str(), [&]() -> ekkono {
        if (name != nullptr)
            return RPAT_ERR_INVALID_ARG;
        // The fixed name stands in for the operator name, so the location rules are the same as
        // for compare and set operators.
        return add_op_location(attr, RPAT_OP_RETRIEVER, builtin_retriever, location);
    });
}

extern "C" ekkono rpat_oraa_add_retriever_args(const char *name, rpat_oraa_t *attr, rpat_args_t *args)
{
    return traced(RPAT_CALL_ADD_RETRIEVER_ARGS, builtin_retriever, [&]() -> ekkono {
        if (name != nullptr)
            return RPAT_ERR_INVALID_ARG;
        return add_op_args(attr, RPAT_OP_RETRIEVER, builtin_retriever, args);
    });
}

// ---- argument lists ----

extern "C" ekkono rpat_args_new(rpat_args_t **args)
{
    return traced(RPAT_CALL_ARGS_NEW, nullptr, [&]() -> ekkono {
        if (args == nullptr)
            return RPAT_ERR_INVALID_ARG;
        auto *list = new (std::nothrow) rpat_args;
        if (list == nullptr)
            return RPAT_ERR_NO_MEMORY;
        call_control &c = control();
        // Can be taken here because traced lets go of the lock while the body runs.
        std::lock_guard<std::mutex> hold(c.lock);
        c.live_args.insert(list);
        *args = list;
        return 0;
    });
}

extern "C" ekkono rpat_args_single_add(rpat_args_t *args, const char *type, const char *version)
{
    // Exactly one parameter: minimum and maximum are both 1.
    return traced(RPAT_CALL_ARGS_SINGLE_ADD, type, [&] { return args_add(args, type, version, 1, 1); });
}

extern "C" ekkono rpat_args_infinite_add(rpat_args_t *args, const char *type, const char *version, int min)
{
    return traced(RPAT_CALL_ARGS_INFINITE_ADD, type, [&] { return args_add(args, type, version, min, -1); });
}

extern "C" ekkono rpat_args_n_add(rpat_args_t *args, const char *type, const char *version, int min, int max)
{
    return traced(RPAT_CALL_ARGS_N_ADD, type, [&]() -> ekkono {
        // Refusing a negative minimum and a maximum below it also keeps out a negative maximum,
        // which would mean unlimited.
        if (min < 0 || max < min)
            return RPAT_ERR_INVALID_ARG;
        return args_add(args, type, version, min, max);
    });
}

extern "C" void rpat_args_free(rpat_args_t *args)
{
    // Freeing null does nothing and is not recorded.
    if (args == nullptr)
        return;
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // Recorded directly rather than through traced, so no failure can be injected into this call,
    // and the record and the check below share one hold of the lock.
    c.calls.push_back({RPAT_CALL_ARGS_FREE, "", 0});
    // The pointer is only compared until it proves live, so freeing a list twice, or after an
    // operator took it over, is counted and deletes nothing.
    if (c.live_args.erase(args) == 0) {
        c.bad_frees++;
        return;
    }
    delete args;
}

// ---- instances ----

extern "C" ekkono rpat_new_cmp_instance(rpat_instance_t **instance, int count, char **params, void **built,
                                        void *context)
{
    return traced(RPAT_CALL_NEW_CMP_INSTANCE, nullptr,
                  [&] { return new_instance(RPAT_OP_CMP, instance, count, params, built, context); });
}

extern "C" ekkono rpat_new_set_instance(rpat_instance_t **instance, int count, char **params, void **built,
                                        void *context)
{
    return traced(RPAT_CALL_NEW_SET_INSTANCE, nullptr,
                  [&] { return new_instance(RPAT_OP_SET, instance, count, params, built, context); });
}

extern "C" ekkono rpat_new_retriever_instance(rpat_instance_t **instance, int count, char **params, void **built,
                                              void *context)
{
    return traced(RPAT_CALL_NEW_RETRIEVER_INSTANCE, nullptr,
                  [&] { return new_instance(RPAT_OP_RETRIEVER, instance, count, params, built, context); });
}

extern "C" ekkono rpat_oraa_add_cmp_instance_function_cmp(rpat_instance_t *instance, rpat_cmp_run_fn fn)
{
    return traced(RPAT_CALL_CMP_INSTANCE_CMP, nullptr,
                  [&] { return add_function(instance, RPAT_OP_CMP, &rpat_instance::cmp, fn); });
}

extern "C" ekkono rpat_oraa_add_cmp_instance_function_print(rpat_instance_t *instance, rpat_cmp_print_fn fn)
{
    return traced(RPAT_CALL_CMP_INSTANCE_PRINT, nullptr,
                  [&] { return add_function(instance, RPAT_OP_CMP, &rpat_instance::print, fn); });
}

extern "C" ekkono rpat_oraa_add_cmp_instance_function_print_ctx(rpat_instance_t *instance, const char *print_text)
{
    // The text goes through the same slot check as a function, so a null text is refused.
    return traced(RPAT_CALL_CMP_INSTANCE_PRINT_CTX, print_text,
                  [&] { return add_function(instance, RPAT_OP_CMP, &rpat_instance::print_text, print_text); });
}

extern "C" ekkono rpat_oraa_add_cmp_instance_function_update(rpat_instance_t *instance, rpat_update_fn fn)
{
    return traced(RPAT_CALL_CMP_INSTANCE_UPDATE, nullptr,
                  [&] { return add_function(instance, RPAT_OP_CMP, &rpat_instance::update, fn); });
}

extern "C" ekkono rpat_oraa_add_cmp_instance_function_cmp_async(rpat_instance_t *instance, rpat_cmp_async_fn fn)
{
    return traced(RPAT_CALL_CMP_INSTANCE_CMP_ASYNC, nullptr,
                  [&] { return add_function(instance, RPAT_OP_CMP, &rpat_instance::cmp_async, fn); });
}

extern "C" ekkono rpat_oraa_add_set_instance_function_set(rpat_instance_t *instance, rpat_set_run_fn fn)
{
    return traced(RPAT_CALL_SET_INSTANCE_SET, nullptr,
                  [&] { return add_function(instance, RPAT_OP_SET, &rpat_instance::set, fn); });
}

extern "C" ekkono rpat_oraa_add_set_instance_function_print(rpat_instance_t *instance, rpat_set_print_fn fn)
{
    return traced(RPAT_CALL_SET_INSTANCE_PRINT, nullptr,
                  [&] { return add_function(instance, RPAT_OP_SET, &rpat_instance::set_print, fn); });
}

extern "C" ekkono rpat_oraa_add_retriever_instance_function_retrieve(rpat_instance_t *instance,
                                                                     rpat_retrieve_fn fn)
{
    return traced(RPAT_CALL_RETRIEVER_INSTANCE_RETRIEVE, nullptr,
                  [&] { return add_function(instance, RPAT_OP_RETRIEVER, &rpat_instance::retrieve, fn); });
}

extern "C" void rpat_free_cmp_instance(rpat_instance_t *instance)
{
    // The kind is not checked: the three free calls do the same and are recorded as the same call.
    free_instance(instance);
}

extern "C" void rpat_free_set_instance(rpat_instance_t *instance)
{
    free_instance(instance);
}

extern "C" void rpat_free_retriever_instance(rpat_instance_t *instance)
{
    free_instance(instance);
}

// ---- the engine's side ----

extern "C" ekkono rpat_fw_new(rpat_fw_t **fw)
{
    if (fw == nullptr)
        return RPAT_ERR_INVALID_ARG;
    *fw = new (std::nothrow) rpat_fw;
    return *fw != nullptr ? 0 : RPAT_ERR_NO_MEMORY;
}

extern "C" void rpat_fw_free(rpat_fw_t *fw)
{
    if (fw == nullptr)
        return;
    // rpat_stmt_free erases the statement from this set, so taking the first element afresh each
    // time avoids a stale iterator and the loop ends when the set is empty.
    while (!fw->stmts.empty())
        rpat_stmt_free(*fw->stmts.begin());
    delete fw;
}

extern "C" char *rpat_fw_base_print(rpat_fw_t *fw, const char *attr, const void *record)
{
    rpat_oraa *a = find_attr(fw, attr);
    // An unknown attribute and one without a print function both give null.
    if (a == nullptr || a->rec.base_print == nullptr)
        return nullptr;
    return a->rec.base_print(nullptr, record, a->rec.base_print_data);
}

extern "C" ekkono rpat_fw_base_cmp(rpat_fw_t *fw, const char *attr, const void *record_a, const void *record_b,
                                   uint32_t *equal)
{
    rpat_oraa *a = find_attr(fw, attr);
    // Here the two cases differ: an unknown attribute is not found, while a known one without a
    // compare function reports that it has none.
    if (a == nullptr)
        return RPAT_ERR_NOT_FOUND;
    if (a->rec.base_cmp == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    return a->rec.base_cmp(record_a, record_b, a->rec.base_cmp_data, equal);
}

extern "C" ekkono rpat_fw_verify(rpat_fw_t *fw, const char *attr, rpat_op_kind_t kind, const char *op,
                                 const char *location, int count, const char *const *params, char **errtext)
{
    // Cleared before any return, so the caller can look at it after every outcome.
    if (errtext != nullptr)
        *errtext = nullptr;
    if (!params_valid(count, params))
        return RPAT_ERR_INVALID_ARG;
    const rpat::op_record *rec = offered_op(fw, attr, kind, op, location);
    if (rec == nullptr)
        return RPAT_ERR_NOT_FOUND;
    // A temporary statement that only owns the parameter copies and frees them on return. It gets
    // no instance and does not join the framework's set.
    rpat_stmt scratch;
    if (!copy_params(&scratch, count, params))
        return RPAT_ERR_NO_MEMORY;
    char *text = nullptr;
    ekkono rc = rec->verify(count, scratch.params.data(), rec->data, &text);
    // With errtext given, the text passes to the caller; otherwise it is freed here, so a verify
    // function must allocate it with malloc or leave it null.
    if (errtext != nullptr)
        *errtext = text;
    else
        free(text);
    return rc;
}

extern "C" ekkono rpat_fw_construct(rpat_fw_t *fw, const char *attr, rpat_op_kind_t kind, const char *op,
                                    const char *location, int count, const char *const *params, rpat_stmt_t **stmt)
{
    if (stmt == nullptr || !params_valid(count, params))
        return RPAT_ERR_INVALID_ARG;
    *stmt = nullptr;
    const rpat::op_record *rec = offered_op(fw, attr, kind, op, location);
    if (rec == nullptr)
        return RPAT_ERR_NOT_FOUND;
    // Held by a unique_ptr, so each early return below frees the strings and values built so far.
    auto s = std::make_unique<rpat_stmt>();
    s->fw = fw;
    s->kind = kind;
    // Copied because the operator's record can move when more operators are added, while the
    // statement lives on.
    s->free_fn = rec->free_fn;
    if (!copy_params(s.get(), count, params))
        return RPAT_ERR_NO_MEMORY;
    // The order is fixed: values are built from the copied parameters, and construct receives
    // both.
    build_values(s.get(), *rec);
    ekkono rc = construct_stmt(s.get(), *rec);
    if (rc != 0)
        return rc;
    // Joins the set only after construct has succeeded, so rpat_fw_free meets no half-made
    // statement. Ownership passes to the caller after that.
    fw->stmts.insert(s.get());
    *stmt = s.release();
    return 0;
}

extern "C" ekkono rpat_stmt_eval(rpat_stmt_t *stmt, const void *record, uint32_t *result)
{
    if (stmt == nullptr || result == nullptr)
        return RPAT_ERR_INVALID_ARG;
    // Not checked for null: rpat_fw_construct hands out a statement only once it has an instance.
    rpat_instance *inst = stmt->instance;
    // Also the answer for a set or retriever statement, since a compare function attaches only to
    // a compare instance.
    if (inst->cmp == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    *result = 0;
    // The result was set to 0 just above, so a function that leaves it alone yields 0.
    return inst->cmp(record, stmt->count(), stmt->built.data(), inst->context, result);
}

extern "C" ekkono rpat_stmt_eval_async(rpat_stmt_t *stmt, const void *record, uint64_t request_key,
                                       uint32_t *result)
{
    if (stmt == nullptr || result == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat_instance *inst = stmt->instance;
    if (inst->cmp_async == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    *result = 0;
    // The request key is passed through unchanged and nothing is stored here about the request.
    return inst->cmp_async(record, stmt->count(), stmt->built.data(), inst->context, result, 0, request_key);
}

extern "C" ekkono rpat_stmt_update(rpat_stmt_t *stmt, void *request)
{
    if (stmt == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat_instance *inst = stmt->instance;
    if (inst->update == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    // An update gets the parameter texts, unlike evaluation, which gets the built values.
    return inst->update(request, inst->context, stmt->count(), stmt->params.data());
}

extern "C" ekkono rpat_stmt_set(rpat_stmt_t *stmt, void *record)
{
    if (stmt == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat_instance *inst = stmt->instance;
    if (inst->set == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    return inst->set(record, stmt->count(), stmt->built.data(), inst->context);
}

extern "C" ekkono rpat_stmt_retrieve(rpat_stmt_t *stmt, const void *record, uint32_t *value)
{
    if (stmt == nullptr || value == nullptr)
        return RPAT_ERR_INVALID_ARG;
    rpat_instance *inst = stmt->instance;
    if (inst->retrieve == nullptr)
        return RPAT_ERR_NO_FUNCTION;
    *value = 0;
    return inst->retrieve(record, 0, 0, value, inst->context);
}

extern "C" char *rpat_stmt_print(rpat_stmt_t *stmt)
{
    if (stmt == nullptr)
        return nullptr;
    rpat_instance *inst = stmt->instance;
    // add_function's check of the kind means an instance carries at most one of the two print
    // functions. The compare one receives print_text, the set one the context.
    if (inst->print != nullptr)
        return inst->print(nullptr, stmt->count(), stmt->params.data(), stmt->built.data(), inst->print_text);
    if (inst->set_print != nullptr)
        return inst->set_print(nullptr, stmt->count(), stmt->params.data(), stmt->built.data(), inst->context);
    // Reached by retriever statements, which have no print function, and by others that attached
    // none.
    return nullptr;
}

extern "C" void **rpat_stmt_built(rpat_stmt_t *stmt)
{
    // The array belongs to the statement and is gone once that is freed.
    return stmt != nullptr ? stmt->built.data() : nullptr;
}

extern "C" void rpat_stmt_free(rpat_stmt_t *stmt)
{
    if (stmt == nullptr)
        return;
    // Reads the framework, so a statement must not be freed after its framework; rpat_fw_free has
    // freed it by then.
    stmt->fw->stmts.erase(stmt);
    release_stmt(stmt);
}

// ---- calls record and failures ----

extern "C" const char *rpat_call_name(rpat_call_t call)
{
    // Checked at both ends because the value indexes a table.
    return call >= 0 && call < RPAT_CALL_KINDS ? call_names[call] : "?";
}

extern "C" void rpat_fail_call(rpat_call_t call, unsigned skip, ekkono code)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // Code 0 would read as no failure in injected_locked, so it becomes RPAT_ERR_INJECTED.
    c.failures.push_back({call, skip, code != 0 ? code : RPAT_ERR_INJECTED});
}

extern "C" void rpat_calls_reset(void)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    c.calls.clear();
    c.failures.clear();
    // Live argument lists are kept, because they still exist and must remain usable and freeable
    // after a reset.
    c.bad_frees = 0;
}

extern "C" size_t rpat_calls_count(void)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.calls.size();
}

extern "C" rpat_call_t rpat_calls_kind(size_t i)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // Past the end it gives RPAT_CALL_KINDS, which is one beyond the last index of the name table.
    return i < c.calls.size() ? c.calls[i].kind : RPAT_CALL_KINDS;
}

extern "C" const char *rpat_calls_detail(size_t i)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // Points into the record itself, so it holds only until the next recorded call or a reset,
    // either of which may move or free the text.
    return i < c.calls.size() ? c.calls[i].detail.c_str() : nullptr;
}

extern "C" ekkono rpat_calls_result(size_t i)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // An index past the end gives 0, the same as a successful call, so check it against
    // rpat_calls_count first.
    return i < c.calls.size() ? c.calls[i].result : 0;
}

extern "C" size_t rpat_args_live(void)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    // A count above 0 after registration means lists that were neither freed nor taken over by an
    // operator.
    return c.live_args.size();
}

extern "C" size_t rpat_args_bad_frees(void)
{
    call_control &c = control();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.bad_frees;
}

// ---- the record ----

namespace rpat {

const attribute_record *find_attribute(const rpat_fw_t *fw, const std::string &name)
{
    // The cast only suits find_attr's signature; nothing is changed. The record returned lives
    // inside the framework and ends with it.
    rpat_oraa *a = find_attr(const_cast<rpat_fw_t *>(fw), name.c_str());
    return a != nullptr ? &a->rec : nullptr;
}

std::vector<std::string> attribute_names(const rpat_fw_t *fw)
{
    std::vector<std::string> names;
    // A null framework gives an empty list.
    if (fw != nullptr)
        for (const auto &a : fw->attrs)
            names.push_back(a->rec.name);
    return names;
}

}  // namespace rpat
