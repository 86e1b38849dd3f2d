/*
 * Fills a network and its parameters from an R network object. hv_read_network first coerces and
 * checks the slots and gathers them in an ObjectView; only R memory is allocated up to then, so a
 * bad slot raises its error before the network is touched. build_network then runs under
 * hv_unwind_protect, with its scratch buffers in Build. It reads all nodes, next the tables, which
 * need the category counts of the parents, and last the parameters. hv_check_network examines the
 * finished network.
 */
#include "host/rnet_reader.h"

#include <cstring>
#include <new>

#include "host/network_check.h"
#include "host/prob_vector.h"
#include "host/symbols.h"
#include "host/unwind.h"

namespace {

// The values index kRead in hv_read_network, so both must keep the same order.
enum TableForm { TABLES_NONE, TABLES_NESTED, TABLES_FLAT };

// What the object holds, read and checked before the network gets memory.
struct ObjectView {
    SEXP parents;        // list, the object's own 1-based numbers
    SEXP categories;     // list; only the lengths are used
    SEXP probabilities;  // list
    SEXP names;          // character; NA_STRING for a node without a name
    SEXP betaRows;       // list of double vectors, or R_NilValue: no parameters
    SEXP sigmas;         // double vector, or R_NilValue
    int numNodes;
    int maxParents;
    int maxCategories;
    int complexity;
    double loglik;
    TableForm form;
};

// An NA comes back as NA_INTEGER without an error; hv_read_network tests "numnodes" for it.
int int_slot(SEXP rNet, SEXP sym, const char* slot)
{
    SEXP v = R_do_slot(rNet, sym);
    if (TYPEOF(v) != INTSXP || XLENGTH(v) < 1)
        Rf_error("network slot \"%s\" must be an integer vector of length at least 1", slot);
    return INTEGER(v)[0];
}

double double_slot(SEXP rNet, SEXP sym, const char* slot)
{
    SEXP v = R_do_slot(rNet, sym);
    if (TYPEOF(v) == REALSXP && XLENGTH(v) >= 1)
        return REAL(v)[0];
    // The test keeps a missing integer from turning into the number -2147483648.
    if (TYPEOF(v) == INTSXP && XLENGTH(v) >= 1)
        return INTEGER(v)[0] == NA_INTEGER ? R_NaReal : INTEGER(v)[0];
    Rf_error("network slot \"%s\" must be a numeric vector of length at least 1", slot);
    // Not reached, because Rf_error does not return; it only gives this path a value.
    return 0;
}

// The first string of "objectName" decides how the tables are stored. With TABLES_NONE the nodes
// and parameters are still read and only the tables are skipped.
TableForm table_form(SEXP objectName)
{
    if (XLENGTH(objectName) < 1 || STRING_ELT(objectName, 0) == NA_STRING)
        return TABLES_NONE;
    const char* name = CHAR(STRING_ELT(objectName, 0));
    if (std::strcmp(name, "hvNetwork") == 0 || std::strcmp(name, "kovNetwork") == 0)
        return TABLES_NESTED;
    if (std::strcmp(name, "kovNetworkC") == 0)
        return TABLES_FLAT;
    return TABLES_NONE;
}

// Extra elements are allowed and not read. The check has to come before the loops that index these
// lists up to n.
void check_length(SEXP list, const char* slot, int n)
{
    if (XLENGTH(list) < n)
        Rf_error("network slot \"%s\" has %lld elements, fewer than \"numnodes\" (%d)", slot,
                 static_cast<long long>(XLENGTH(list)), n);
}

bool is_node_number(double p, int n)
{
    // The range test comes first so that the cast to int is defined. NaN fails it, and 2.5 fails
    // the last comparison because the cast gives 2.
    return p >= 1 && p <= n && p == static_cast<double>(static_cast<int>(p));
}

// Element i of "parents": NULL (or anything that is not a vector) for a
// root, else numbers of existing nodes.
void check_parents(SEXP element, int i, int n)
{
    if (!Rf_isVector(element))
        return;
    // The length limit lets vector_length narrow the count of an accepted element to int later on.
    bool ok = (TYPEOF(element) == INTSXP || TYPEOF(element) == REALSXP) &&
              XLENGTH(element) <= 0x7fffffff;
    for (R_xlen_t k = 0; ok && k < XLENGTH(element); k++) {
        if (TYPEOF(element) == INTSXP) {
            int p = INTEGER(element)[k];
            ok = p != NA_INTEGER && p >= 1 && p <= n;
        } else {
            ok = is_node_number(REAL(element)[k], n);
        }
    }
    if (!ok)
        Rf_error("network slot \"parents\": element %d must be NULL or hold node numbers in "
                 "1..%d",
                 i + 1, n);
}

// Anything that is not a vector, NULL included, counts as empty. The cast relies on
// hv_read_network having rejected longer parents and categories elements.
int vector_length(SEXP v)
{
    return Rf_isVector(v) ? static_cast<int>(XLENGTH(v)) : 0;
}

// Node names as text; a node without a usable name gets NA_STRING.
SEXP node_names(SEXP nodes, int n)
{
    SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; i++) {
        SEXP element = VECTOR_ELT(nodes, i);
        // The default is set first, so an element that is empty or not atomic keeps NA_STRING.
        // Otherwise Rf_asChar turns the first value into text, for example the integer 3 into "3".
        SET_STRING_ELT(names, i, NA_STRING);
        if (Rf_isVectorAtomic(element) && XLENGTH(element) > 0)
            SET_STRING_ELT(names, i, Rf_asChar(element));
    }
    UNPROTECT(1);
    return names;
}

// NULL passes, and build_table then treats it as a table with no values.
void check_flat_tables(SEXP probabilities, int n)
{
    for (int i = 0; i < n; i++) {
        SEXP element = VECTOR_ELT(probabilities, i);
        if (element != R_NilValue && TYPEOF(element) != REALSXP && TYPEOF(element) != INTSXP)
            Rf_error("network slot \"probabilities\": element %d must be a numeric vector", i + 1);
    }
}

// Element k of a per-category slot ("betas", "variances") as a double
// vector of at least numCats values.
SEXP category_row(SEXP list, int k, int numCats, const char* slot)
{
    SEXP row = VECTOR_ELT(list, k);
    if ((TYPEOF(row) != REALSXP && TYPEOF(row) != INTSXP) || XLENGTH(row) < numCats)
        Rf_error("network slot \"%s\": element %d must be a numeric vector with at least "
                 "%d values, one per category",
                 slot, k + 1, numCats);
    // A row that is already double is returned as it is, not copied. An integer row gives a new,
    // unprotected vector, so the caller must protect or store it before allocating again.
    return Rf_coerceVector(row, REALSXP);
}

// Node k's means followed by its category variances, as the model with a
// variance per category holds its parameters.
SEXP joined_row(SEXP betas, SEXP variances, int k, int numCats)
{
    // Both rows stay protected because the allocation below may trigger a collection. With two
    // categories, means 1 and 2 and variances 0.5 and 0.7 give the row 1, 2, 0.5, 0.7; values
    // beyond numCats are left out.
    SEXP means = PROTECT(category_row(betas, k, numCats, "betas"));
    SEXP vars = PROTECT(category_row(variances, k, numCats, "variances"));
    SEXP row = Rf_allocVector(REALSXP, 2 * static_cast<R_xlen_t>(numCats));
    std::memcpy(REAL(row), REAL(means), numCats * sizeof(double));
    std::memcpy(REAL(row) + numCats, REAL(vars), numCats * sizeof(double));
    UNPROTECT(2);
    return row;
}

// The parameter rows as double vectors, or R_NilValue when "betas" or
// "sigmas" (with a variance per category: "betas" or "variances") has
// another length than numnodes (the network then gets no parameters).
// Sets view.sigmas.
SEXP beta_rows(SEXP rNet, ObjectView& view, int perCategory)
{
    int nprot = 0;
    int n = view.numNodes;
    SEXP betas = PROTECT(Rf_coerceVector(R_do_slot(rNet, hv_sym_betas), VECSXP));
    nprot++;
    SEXP sigmas = PROTECT(Rf_coerceVector(R_do_slot(rNet, hv_sym_sigmas), REALSXP));
    nprot++;
    // Only networks of the model with a variance per category carry (and
    // are asked for) the "variances" slot; an object without it (a
    // categorical network, or one made before the slot existed) reads
    // without parameters.
    SEXP variances = R_NilValue;
    if (perCategory > 1 && R_has_slot(rNet, hv_sym_variances)) {
        variances = PROTECT(Rf_coerceVector(R_do_slot(rNet, hv_sym_variances), VECSXP));
        nprot++;
    }
    view.sigmas = R_NilValue;
    // The lengths must match exactly here, unlike in check_length. With a variance per category
    // the length of "sigmas" is not tested, and a missing "variances" slot counts as length 0.
    bool fits = XLENGTH(betas) == n &&
                (perCategory > 1 ? Rf_xlength(variances) == n : XLENGTH(sigmas) == n);
    if (!fits) {
        UNPROTECT(nprot);
        return R_NilValue;
    }
    SEXP rows = PROTECT(Rf_allocVector(VECSXP, n));
    nprot++;
    for (int k = 0; k < n; k++) {
        int numCats = vector_length(VECTOR_ELT(view.categories, k));
        // The row of a node without categories stays NULL; read_parameters skips the same nodes,
        // so REAL is not called on it.
        if (numCats < 1)
            continue;
        SET_VECTOR_ELT(rows, k,
                       perCategory > 1 ? joined_row(betas, variances, k, numCats)
                                       : category_row(betas, k, numCats, "betas"));
    }
    // `rows` and `sigmas` stay reachable from the caller's protected list.
    SEXP keep = PROTECT(Rf_allocVector(VECSXP, 2));
    nprot++;
    SET_VECTOR_ELT(keep, 0, rows);
    SET_VECTOR_ELT(keep, 1, sigmas);
    UNPROTECT(nprot);
    // The list is returned unprotected, so the caller has to protect it before anything else
    // allocates.
    return keep;
}

// Module-owned blocks of an unfinished read, freed if memory runs out.
struct Build {
    const ObjectView* view;
    KOVNET<char, double>* net;
    I_NETPARAMS<double>* params;
    // Values of the node being built; null between nodes, and also when a table is read straight
    // from a double vector.
    double* flat;
    // Category counts of the current node's parents, sized for the node with the most parents and
    // reused for each node.
    int* parentCats;
};

void allocate_nodes(KOVNET<char, double>& net, int n)
{
    // Each array is cleared as soon as it is allocated, so a node that has not been read yet shows
    // null pointers and zero counts.
    net.m_nodeNames = kovnet_alloc<char*>(n);
    for (int i = 0; i < n; i++)
        net.m_nodeNames[i] = nullptr;
    net.m_numParents = kovnet_alloc<int>(n);
    for (int i = 0; i < n; i++)
        net.m_numParents[i] = 0;
    net.m_parents = kovnet_alloc<int*>(n);
    for (int i = 0; i < n; i++)
        net.m_parents[i] = nullptr;
    net.m_numCategories = kovnet_alloc<int>(n);
    for (int i = 0; i < n; i++)
        net.m_numCategories[i] = 0;
    net.m_probLists = kovnet_alloc<PROB_LIST<double>*>(n);
    for (int i = 0; i < n; i++)
        net.m_probLists[i] = nullptr;
    // Only now do the per-node arrays exist for _release to walk.
    net.m_numNodes = n;
}

void read_node(KOVNET<char, double>& net, const ObjectView& view, int i)
{
    SEXP name = STRING_ELT(view.names, i);
    // A node without a name keeps the null pointer set by allocate_nodes.
    if (name != NA_STRING) {
        size_t len = std::strlen(CHAR(name));
        net.m_nodeNames[i] = kovnet_alloc<char>(len + 1);
        std::memcpy(net.m_nodeNames[i], CHAR(name), len + 1);
    }
    SEXP parents = VECTOR_ELT(view.parents, i);
    int count = vector_length(parents);
    net.m_numParents[i] = count;
    if (count > 0) {
        // The object counts nodes from 1 and the network from 0, so parent 3 is stored as 2.
        // check_parents has already ensured whole numbers in 1..n, which makes the cast exact.
        net.m_parents[i] = kovnet_alloc<int>(count);
        for (int k = 0; k < count; k++)
            net.m_parents[i][k] = (TYPEOF(parents) == INTSXP ? INTEGER(parents)[k]
                                                             : static_cast<int>(REAL(parents)[k])) -
                                  1;
    }
    // The slot's value is only a lower bound: if it says 2 and a node has 3 parents, the network's
    // maximum becomes 3.
    if (count > net.m_maxParents)
        net.m_maxParents = count;
    net.m_numCategories[i] = vector_length(VECTOR_ELT(view.categories, i));
}

void build_table(Build& b, int i)
{
    KOVNET<char, double>& net = *b.net;
    const ObjectView& view = *b.view;
    int count = net.m_numParents[i];
    // A parent may have a higher number than node i, so read_node must have run for all nodes
    // before the first table is built.
    for (int k = 0; k < count; k++)
        b.parentCats[k] = net.m_numCategories[net.m_parents[i][k]];
    // Gives the table constructor a pointer to something real when the node has no values.
    static const double none = 0;
    const double* values = &none;
    long long size = 0;
    int mismatches = 0;
    SEXP element = VECTOR_ELT(view.probabilities, i);
    if (view.form == TABLES_NESTED) {
        int flatCount = 0;
        // b.flat is passed by reference and may be replaced as it grows. Build therefore holds the
        // current block if an allocation fails midway, and the pointer is picked up only after the
        // call.
        mismatches = gen_prob_vector(i, VECTOR_ELT(view.parents, i), 0, view.categories, element,
                                     b.flat, flatCount);
        values = b.flat;
        size = flatCount;
    } else if (TYPEOF(element) == REALSXP) {
        values = REAL(element);
        size = XLENGTH(element);
    } else if (TYPEOF(element) == INTSXP && XLENGTH(element) <= 0x7fffffff) {
        size = XLENGTH(element);
        b.flat = kovnet_alloc<double>(size);
        for (long long k = 0; k < size; k++)
            b.flat[k] = INTEGER(element)[k] == NA_INTEGER ? R_NaReal : INTEGER(element)[k];
        values = b.flat;
    }
    // A size too large for int is passed as -1; the comparison further down still uses the full
    // size.
    int probsSize = size > 0x7fffffffLL ? -1 : static_cast<int>(size);
    PROB_LIST<double>* table = new (std::nothrow)
        PROB_LIST<double>(net.m_numCategories[i], net.m_maxCategories, count, b.parentCats, values,
                          probsSize);
    // The build's buffers are released on the way out of the error.
    if (!table)
        KOVNET_MEM_ERR();
    KOVNET_FREE(b.flat);
    // The reset makes gen_prob_vector allocate afresh for the next node and keeps drop_scratch
    // from freeing the block twice.
    b.flat = nullptr;
    // A list or vector that does not match the table leaves the node without
    // one, which the network check reports.
    if (mismatches > 0 || (table->m_probsSize > 0 && table->m_probsSize != size)) {
        // A table with an m_probsSize of 6 is dropped when only 5 values were read. If m_probsSize
        // is not positive, the sizes are not compared and only mismatches count.
        delete table;
        table = nullptr;
    }
    net.m_probLists[i] = table;
}

void read_parameters(Build& b)
{
    const ObjectView& view = *b.view;
    // Without usable rows the network's parameters are left as they were.
    if (view.betaRows == R_NilValue)
        return;
    int n = view.numNodes;
    for (int k = 0; k < n; k++)
        if (b.net->m_numCategories[k] > 0)
            b.params->setNodeBetas(k, REAL(VECTOR_ELT(view.betaRows, k)));
    // With a variance per category, "sigmas" may have any length, so it is applied only when it
    // holds one value per node.
    if (XLENGTH(view.sigmas) == n)
        b.params->setSigmas(REAL(view.sigmas), n);
}

void build_network(Build& b)
{
    KOVNET<char, double>& net = *b.net;
    const ObjectView& view = *b.view;
    int n = view.numNodes;
    net.m_maxParents = view.maxParents;
    net.m_maxCategories = view.maxCategories;
    net.m_complexity = view.complexity;
    net.m_loglik = view.loglik;
    allocate_nodes(net, n);
    for (int i = 0; i < n; i++)
        read_node(net, view, i);
    if (view.form != TABLES_NONE) {
        // One buffer serves all nodes, so it must hold the longest parent list.
        int most = 0;
        for (int i = 0; i < n; i++)
            if (net.m_numParents[i] > most)
                most = net.m_numParents[i];
        b.parentCats = kovnet_alloc<int>(most);
        for (int i = 0; i < n; i++)
            if (net.m_numParents[i] >= 0 && net.m_numParents[i] <= net.m_maxParents)
                build_table(b, i);
        KOVNET_FREE(b.parentCats);
        b.parentCats = nullptr;
    }
    read_parameters(b);
}

// Runs after a normal finish as well as after an R error. The pointers are null by then in the
// normal case, and are reset here after an error.
void drop_scratch(Build& b)
{
    KOVNET_FREE(b.flat);
    b.flat = nullptr;
    KOVNET_FREE(b.parentCats);
    b.parentCats = nullptr;
}

}  // namespace

void hv_read_network(SEXP rNet, KOVNET<char, double>& net, I_NETPARAMS<double>& params)
{
    // The early returns leave the network as it was passed in and skip hv_check_network.
    if (!IS_S4_OBJECT(rNet))
        return;
    int nprot = 0;
    SEXP objectName = R_do_slot(rNet, hv_sym_objectName);
    SEXP nodes = R_do_slot(rNet, hv_sym_nodes);
    SEXP parents = R_do_slot(rNet, hv_sym_parents);
    SEXP categories = R_do_slot(rNet, hv_sym_categories);
    SEXP probabilities = R_do_slot(rNet, hv_sym_probabilities);
    if (nodes == R_NilValue || parents == R_NilValue || categories == R_NilValue ||
        probabilities == R_NilValue)
        return;
    ObjectView view;
    // Coercion may create new objects that nothing else refers to, so each result is protected
    // until the network is built.
    objectName = PROTECT(Rf_coerceVector(objectName, STRSXP));
    nprot++;
    nodes = PROTECT(Rf_coerceVector(nodes, VECSXP));
    nprot++;
    view.parents = PROTECT(Rf_coerceVector(parents, VECSXP));
    nprot++;
    view.categories = PROTECT(Rf_coerceVector(categories, VECSXP));
    nprot++;
    view.probabilities = PROTECT(Rf_coerceVector(probabilities, VECSXP));
    nprot++;
    view.numNodes = int_slot(rNet, hv_sym_numnodes, "numnodes");
    view.maxParents = int_slot(rNet, hv_sym_maxParents, "maxParents");
    view.maxCategories = int_slot(rNet, hv_sym_maxCategories, "maxCategories");
    view.complexity = int_slot(rNet, hv_sym_complexity, "complexity");
    view.loglik = double_slot(rNet, hv_sym_likelihood, "likelihood");
    int n = view.numNodes;
    if (n == NA_INTEGER || n < 0)
        Rf_error("network slot \"numnodes\" must be a non-negative number, not %s",
                 n == NA_INTEGER ? "NA" : "negative");
    // A wrong number of probability elements is only a warning, and the network stays unread; the
    // other lists raise an error when they are too short.
    if (XLENGTH(view.probabilities) != n) {
        UNPROTECT(nprot);
        Rf_warning("length(rproblist) != m_numNodes");
        return;
    }
    check_length(nodes, "nodes", n);
    check_length(view.parents, "parents", n);
    check_length(view.categories, "categories", n);
    for (int i = 0; i < n; i++) {
        check_parents(VECTOR_ELT(view.parents, i), i, n);
        if (Rf_isVector(VECTOR_ELT(view.categories, i)) &&
            XLENGTH(VECTOR_ELT(view.categories, i)) > 0x7fffffff)
            Rf_error("network slot \"categories\": element %d is too long", i + 1);
    }
    view.names = PROTECT(node_names(nodes, n));
    nprot++;
    view.form = table_form(objectName);
    if (view.form == TABLES_FLAT)
        check_flat_tables(view.probabilities, n);
    // Must follow the checks above, because beta_rows indexes the categories up to n and narrows
    // their lengths to int.
    SEXP kept = PROTECT(beta_rows(rNet, view, params.categoryParameters()));
    nprot++;
    view.betaRows = kept == R_NilValue ? R_NilValue : VECTOR_ELT(kept, 0);
    view.sigmas = kept == R_NilValue ? R_NilValue : VECTOR_ELT(kept, 1);

    Build b = {&view, &net, &params, nullptr, nullptr};
    // From here on, memory outside R's control is allocated, so an R error must pass through the
    // cleanup. Only the scratch buffers are released here; the network itself is left to the
    // caller.
    hv_unwind_protect(
        [&] {
            build_network(b);
            return R_NilValue;
        },
        [&](bool) { drop_scratch(b); });
    UNPROTECT(nprot);
    static const HvTablesRead kRead[] = {HV_TABLES_NOT_READ, HV_TABLES_NESTED, HV_TABLES_FLAT};
    hv_check_network(net, params, kRead[view.form]);
}
