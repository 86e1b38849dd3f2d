/*
 * Copies a network held in C++ arrays into a new R S4 object, slot by slot. Both full writers
 * check the class name, the model and the categorical base before they allocate anything, then
 * create the object, set their own slots and leave the common ones to write_structure. Probability
 * tables become nested lists through hv_prob_list, which recurses one parent per level. The object
 * stays protected from its creation until the writer returns; the slot builders return unprotected
 * values that set_slot protects, whereas new_network_object and hv_prob_list hand back a protected
 * result that the caller must balance.
 */
#include "host/rnet_writer.h"

#include <cstdio>
#include <cstring>

#include "host/model_table.h"
#include "host/symbols.h"
#include "models/mixnet.h"

namespace {

// Gives 0 when either array or the node's own parent row is absent, so a positive count means that
// m_parents[i] can be read without another null check.
int parent_count(const KOVNET<char, double>& net, int i)
{
    return net.m_numParents && net.m_parents && net.m_parents[i] ? net.m_numParents[i] : 0;
}

int category_count(const KOVNET<char, double>& net, int i)
{
    return net.m_numCategories ? net.m_numCategories[i] : 0;
}

// The node's table holds a row of K(node) entries for every configuration
// of the node's parents.
bool table_fits(const KOVNET<char, double>& net, int node)
{
    // The range test stands before m_probLists[node], so an index outside the network is refused
    // without being used.
    if (!net.m_probLists || node < 0 || node >= net.m_numNodes || !net.m_probLists[node])
        return false;
    const PROB_LIST<double>& table = *net.m_probLists[node];
    int count = parent_count(net, node);
    if (!table.m_probs || table.m_numCats != category_count(net, node) || table.m_numPars != count)
        return false;
    // Each parent's category count in the table must equal the network's count for that parent.
    // hv_prob_list runs its indices up to the network's counts and passes them to getRow, so a
    // mismatch here would ask the table for rows it does not have. A node without parents skips
    // the loop.
    for (int k = 0; k < count; k++) {
        int p = net.m_parents[node][k];
        if (p < 0 || p >= net.m_numNodes || table.m_parCats[k] != category_count(net, p))
            return false;
    }
    return true;
}

// `value` is protected while it is assigned.
void set_slot(SEXP obj, SEXP symbol, SEXP value)
{
    // Callers pass freshly allocated values straight in, and the assignment may allocate, so an
    // unprotected value could be collected halfway. `obj` must already be protected by the caller.
    PROTECT(value);
    R_do_slot_assign(obj, symbol, value);
    UNPROTECT(1);
}

SEXP node_labels(const KOVNET<char, double>& net)
{
    int n = net.m_numNodes;
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
    char buffer[32];
    for (int i = 0; i < n; i++) {
        if (net.m_nodeNames && net.m_nodeNames[i]) {
            SET_STRING_ELT(labels, i, Rf_mkChar(net.m_nodeNames[i]));
        } else {
            // Nodes without a stored name are numbered from 1 by position: the node at index 0
            // becomes "N1".
            std::snprintf(buffer, sizeof buffer, "N%d", i + 1);
            SET_STRING_ELT(labels, i, Rf_mkChar(buffer));
        }
    }
    UNPROTECT(1);
    return labels;
}

SEXP parent_lists(const KOVNET<char, double>& net)
{
    int n = net.m_numNodes;
    // Elements of a new list start as R's NULL, which is what a node without parents keeps.
    SEXP parents = PROTECT(Rf_allocVector(VECSXP, n));
    for (int i = 0; i < n; i++) {
        int count = parent_count(net, i);
        if (count < 1)
            continue;
        // Needs no protection of its own: it is stored in the protected list before anything else
        // is allocated. The same pattern serves the other list builders.
        SEXP element = Rf_allocVector(INTSXP, count);
        SET_VECTOR_ELT(parents, i, element);
        // Parent indices are 0-based in the network and 1-based in R, so parents {0, 2} are
        // written as 1, 3.
        for (int k = 0; k < count; k++)
            INTEGER(element)[k] = net.m_parents[i][k] + 1;
    }
    UNPROTECT(1);
    return parents;
}

// Labels "C1", "C2", ... (or the node's integer labels), node by node until
// the first node with more categories than m_maxCategories; that node and
// every later one keep NULL.
SEXP category_lists(const KOVNET<char, double>& net)
{
    int n = net.m_numNodes;
    SEXP categories = PROTECT(Rf_allocVector(VECSXP, n));
    char buffer[32];
    for (int i = 0; i < n; i++) {
        int k = category_count(net, i);
        // With m_maxCategories 3 and category counts 2, 4, 3, the first node alone gets labels:
        // the loop stops at the second and does not reach the third, although that one would fit.
        if (k > net.m_maxCategories)
            break;
        if (k < 0)
            k = 0;
        SEXP labels = Rf_allocVector(STRSXP, k);
        SET_VECTOR_ELT(categories, i, labels);
        const int* own = net.m_categoryLabels ? net.m_categoryLabels[i] : nullptr;
        for (int c = 0; c < k; c++) {
            // Own labels {0, 5} give "0" and "5"; without them two categories give "C1" and "C2".
            std::snprintf(buffer, sizeof buffer, own ? "%d" : "C%d", own ? own[c] : c + 1);
            SET_STRING_ELT(labels, c, Rf_mkChar(buffer));
        }
    }
    UNPROTECT(1);
    return categories;
}

SEXP probability_lists(const KOVNET<char, double>& net)
{
    int n = net.m_numNodes;
    // Starts at 1 so that the scratch array has at least one entry even when no node has parents.
    // It is sized for the node with the most parents and shared by all nodes.
    int most = 1;
    for (int i = 0; i < n; i++)
        if (parent_count(net, i) > most)
            most = parent_count(net, i);
    // Freed by R when the call ends, also when an R error ends it.
    int* work = reinterpret_cast<int*>(R_alloc(most, sizeof(int)));
    SEXP lists = PROTECT(Rf_allocVector(VECSXP, n));
    for (int i = 0; i < n; i++) {
        std::memset(work, 0, most * sizeof(int));
        SEXP element = hv_prob_list(net, i, 0, work);
        SET_VECTOR_ELT(lists, i, element);
        // hv_prob_list leaves its result protected except when it is R's NULL; unprotecting in
        // that case too would pop `lists` off the protection stack.
        if (element != R_NilValue)
            UNPROTECT(1);
    }
    UNPROTECT(1);
    return lists;
}

SEXP parameter_lists(const KOVNET<char, double>& net, I_NETPARAMS<double>& params)
{
    int n = net.m_numNodes;
    double** betas = params.betas();
    SEXP lists = PROTECT(Rf_allocVector(VECSXP, n));
    for (int i = 0; i < n; i++) {
        int k = category_count(net, i);
        if (k < 1 || !betas || !betas[i])
            continue;
        SEXP row = Rf_allocVector(REALSXP, k);
        SET_VECTOR_ELT(lists, i, row);
        // Copies the first K entries of the node's row, its means; in the model with a variance
        // per category the variances follow them in the same row.
        std::memcpy(REAL(row), betas[i], k * sizeof(double));
    }
    UNPROTECT(1);
    return lists;
}

// The "variances" slot of the model with a variance per category: per
// node NULL for a node with no categories, else its K variances.
SEXP category_variances(const KOVNET<char, double>& net, I_NETPARAMS<double>& params)
{
    int n = net.m_numNodes;
    double** betas = params.betas();
    SEXP lists = PROTECT(Rf_allocVector(VECSXP, n));
    for (int i = 0; i < n; i++) {
        int k = category_count(net, i);
        if (k < 1 || !betas || !betas[i])
            continue;
        SEXP row = Rf_allocVector(REALSXP, k);
        SET_VECTOR_ELT(lists, i, row);
        // The variances start right after the K means: with K = 3, entries 0 to 2 are means and 3
        // to 5 are copied here.
        std::memcpy(REAL(row), betas[i] + net.m_numCategories[i], k * sizeof(double));
    }
    UNPROTECT(1);
    return lists;
}

SEXP variances(const KOVNET<char, double>& net, I_NETPARAMS<double>& params, const HvModelRow& row)
{
    int n = net.m_numNodes;
    // A model without variances takes the same path as missing ones, so the slot still has one
    // number per node, all zero.
    const double* sigmas = row.hasVariance ? params.sigmas() : nullptr;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    for (int i = 0; i < n; i++)
        REAL(out)[i] = sigmas ? sigmas[i] : 0.0;
    UNPROTECT(1);
    return out;
}

// Creates the object of class `name` and fills the slots shared by both
// writers up to "meta"; returns it protected once.
SEXP new_network_object(const char* name)
{
    SEXP cls = PROTECT(R_do_MAKE_CLASS(name));
    SEXP obj = R_do_new_object(cls);
    // Nothing is allocated between releasing the class and protecting the object, so `obj` cannot
    // be collected in between. The writer's final UNPROTECT(1) balances the protection returned
    // here.
    UNPROTECT(1);
    return PROTECT(obj);
}

// `obj` must be protected on entry, since each slot value is allocated while it is being filled.
// The likelihood is passed in because the two writers obtain it by opposite rules.
void write_structure(SEXP obj, const KOVNET<char, double>& net, I_NETPARAMS<double>& params,
                     double likelihood)
{
    set_slot(obj, hv_sym_maxParents, Rf_ScalarInteger(net.m_maxParents));
    set_slot(obj, hv_sym_parents, parent_lists(net));
    set_slot(obj, hv_sym_maxCategories, Rf_ScalarInteger(net.m_maxCategories));
    set_slot(obj, hv_sym_categories, category_lists(net));
    set_slot(obj, hv_sym_probabilities, probability_lists(net));
    set_slot(obj, hv_sym_complexity, Rf_ScalarInteger(params.complexity()));
    set_slot(obj, hv_sym_likelihood, Rf_ScalarReal(likelihood));
}

}  // namespace

SEXP hv_prob_list(const KOVNET<char, double>& net, int node, int depth, int* categoriesSoFar)
{
    if (depth < 0 || !table_fits(net, node))
        return R_NilValue;
    int count = parent_count(net, node);
    if (count > 0 && !categoriesSoFar)
        return R_NilValue;
    // One list level per parent, the first parent outermost. A node with 2 categories whose
    // parents have 2 and 3 gives a list of 2 lists, each holding 3 vectors of 2 probabilities.
    if (depth < count) {
        int p = net.m_parents[node][depth];
        int k = category_count(net, p);
        SEXP list = PROTECT(Rf_allocVector(VECSXP, k));
        for (int a = 0; a < k; a++) {
            // Must be set before the recursion: the deepest call reads the whole configuration
            // from this array to choose its row. Later passes overwrite the entry, so the array
            // needs no restoring.
            categoriesSoFar[depth] = a;
            SEXP element = hv_prob_list(net, node, depth + 1, categoriesSoFar);
            SET_VECTOR_ELT(list, a, element);
            if (element != R_NilValue)
                UNPROTECT(1);
        }
        return list;
    }
    // All parents now have a category, so the configuration names one row of the table; a node
    // without parents arrives here directly at depth 0.
    const double* row = net.m_probLists[node]->getRow(categoriesSoFar);
    int k = category_count(net, node);
    SEXP values = PROTECT(Rf_allocVector(REALSXP, k));
    std::memcpy(REAL(values), row, k * sizeof(double));
    return values;
}

SEXP hv_write_hvnetwork(I_NETPARAMS<double>* params, HvModel model, const char* name)
{
    const KOVNET<char, double>* base = kovnet_of(params);
    if (!name || std::strcmp(name, "hvNetwork") != 0 || model == HV_MODEL_NONE || !base)
        return R_NilValue;
    const KOVNET<char, double>& net = *base;
    const HvModelRow& row = hv_model_row(model);
    SEXP obj = new_network_object(name);
    set_slot(obj, hv_sym_objectName, Rf_mkString("hvNetwork"));
    set_slot(obj, hv_sym_model, Rf_mkString(row.word));
    set_slot(obj, hv_sym_numnodes, Rf_ScalarInteger(net.m_numNodes));
    set_slot(obj, hv_sym_nodes, node_labels(net));
    set_slot(obj, hv_sym_meta, Rf_mkString("hvNetwork object"));
    double likelihood = row.hvNetworkStoredLoglik ? params->getLoglik() : params->loglik();
    write_structure(obj, net, *params, likelihood);
    set_slot(obj, hv_sym_betas, parameter_lists(net, *params));
    set_slot(obj, hv_sym_sigmas, variances(net, *params, row));
    // The other models leave the slot at the class's empty default.
    if (params->categoryParameters() > 1)
        set_slot(obj, hv_sym_variances, category_variances(net, *params));
    // From here the object is unprotected, so the caller must protect it before its next
    // allocation.
    UNPROTECT(1);
    return obj;
}

SEXP hv_write_network(I_NETPARAMS<double>* net, HvModel model)
{
    return hv_write_hvnetwork(net, model, "hvNetwork");
}

SEXP hv_write_kovnetwork(I_NETPARAMS<double>* params, HvModel model, const char* name)
{
    const KOVNET<char, double>* base = kovnet_of(params);
    if (!name || std::strcmp(name, "kovNetwork") != 0 || model == HV_MODEL_NONE || !base)
        return R_NilValue;
    const KOVNET<char, double>& net = *base;
    const HvModelRow& row = hv_model_row(model);
    int n = net.m_numNodes;
    SEXP obj = new_network_object(name);
    set_slot(obj, hv_sym_objectName, Rf_mkString("kovNetwork"));
    set_slot(obj, hv_sym_numnodes, Rf_ScalarInteger(n));
    set_slot(obj, hv_sym_nodes, node_labels(net));
    // One blank string per node. The vector's own protection is released right after the slot is
    // set, which leaves just the object's for the end.
    SEXP color = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; i++)
        SET_STRING_ELT(color, i, R_BlankString);
    set_slot(obj, hv_sym_color, color);
    UNPROTECT(1);
    set_slot(obj, hv_sym_meta, Rf_mkString("kovNetwork object"));
    double likelihood = row.hvNetworkStoredLoglik ? params->loglik() : params->getLoglik();
    write_structure(obj, net, *params, likelihood);
    UNPROTECT(1);
    return obj;
}
